#include "lp_writer/portable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace partsel {
namespace {

// Converts the text in pieces of `chunk` bytes.
std::string portable(const std::string& text, std::size_t chunk) {
  PortableFilter filter;
  std::string result;
  std::vector<char> out(2 * chunk + 1);
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    std::size_t size = std::min(chunk, text.size() - at);
    result.append(out.data(), make_portable(filter, text.data() + at, size, out.data()));
  }
  result.append(out.data(), finish_portable(filter, out.data()));
  return result;
}

TEST(MakePortable, SpacesOperatorsAfterNamesAndTurnsTheLowerBound) {
  struct Case {
    const char* text;
    const char* portable;
  } cases[] = {
      {"- 20 y1,2+\n", "- 20 y1,2 +\n"},
      {"- 20 y1,2-\n", "- 20 y1,2 -\n"},
      {"xx0,0+\nxx2,0 - y14,14 >= 0\n", "xx0,0 +\nxx2,0 - y14,14 >= 0\n"},
      {"2e+06 w0,0,2,0 +\n1e-05 w0,1,2,0 -\n7 w0,2,2,0\n", "2e+06 w0,0,2,0 +\n1e-05 w0,1,2,0 -\n7 w0,2,2,0\n"},
      {"0 =<  y3,1 <=  1\n", "0 <=  y3,1 <=  1\n"},
      {"xx0,0 + \nxx0,1 = 1\nw0,0,2,0 - xx0,0 = 0\n", "xx0,0 + \nxx0,1 = 1\nw0,0,2,0 - xx0,0 = 0\n"},
      {"none = 0\n", "none = 0\n"},
      {"a=", "a="},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 2, 3, 1000}) EXPECT_EQ(portable(c.text, chunk), c.portable) << c.text;
  }
}

TEST(MakePortable, SampleModelChangesInThreeLinesWhateverTheChunks) {
  std::string model = testing::read_file(std::string(PARTSEL_SOURCE_DIR) +
                                         "/tests/fixtures/sample/partsel_mip.lp");
  std::string expected = model;
  for (auto [from, to] : {std::pair<std::string, std::string>{"y1,2+\n", "y1,2 +\n"},
                          {"0 =<  y3,1", "0 <=  y3,1"},
                          {"0 =<  y1,2", "0 <=  y1,2"}}) {
    std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  }
  for (std::size_t chunk : {1, 7, 64, 65536}) {
    EXPECT_EQ(testing::first_difference(portable(model, chunk), expected), "") << chunk;
  }
}

}  // namespace
}  // namespace partsel
