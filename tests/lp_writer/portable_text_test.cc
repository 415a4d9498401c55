/*
 * Checks the filter that rewrites model text into a more widely accepted form: a space before an
 * operator that touches a name, and <= in place of a separate =<. The text goes through
 * make_portable in pieces, with the filter carrying its state from one piece to the next, and
 * finish_portable then releases what was held back. The cases are repeated with several piece
 * sizes, since a token may be cut anywhere. The filter also reports whether the text ended with a
 * complete End line.
 */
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
  // Output can be longer than its input, because spaces are added and bytes held from an earlier
  // piece may come out with this one.
  std::vector<char> out(2 * chunk + 1);
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    std::size_t size = std::min(chunk, text.size() - at);
    result.append(out.data(), make_portable(filter, text.data() + at, size, out.data()));
  }
  // In pieces of one byte, the text =< cannot be settled until something follows it or the text
  // ends, so leaving this call out would lose the last bytes.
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
      {"2e+06 w0,0,2,0 +\n1e-05 w0,1,2,0 -\n7 w0,2,2,0\n",
       "2e+06 w0,0,2,0 +\n1e-05 w0,1,2,0 -\n7 w0,2,2,0\n"},
      {"0 =<  y3,1 <=  1\n", "0 <=  y3,1 <=  1\n"},
      {"xx0,0 + \nxx0,1 = 1\nw0,0,2,0 - xx0,0 = 0\n",
       "xx0,0 + \nxx0,1 = 1\nw0,0,2,0 - xx0,0 = 0\n"},
      {"none = 0\n", "none = 0\n"},
      {"a=", "a="},
      // "=<" is turned only as a token of its own, so that the output is its
      // own fixed point: turning "==<" or "=<<" would make a new "=<".
      {"=<", "<="},
      {" =< ", " <= "},
      {"a =<\n", "a <=\n"},
      {"==<", "==<"},
      {"=<<", "=<<"},
      {"=<=< ", "=<=< "},
      {"x=< 1", "x=< 1"},
      {"y =<y", "y =<y"},
      {"0 >= 1 <= 2 =< 3", "0 >= 1 <= 2 <= 3"},
      // A token that begins after an operator or with a digit is no name.
      {"a+b+", "a +b+"},
      {"+x-", "+x-"},
      {" 2x+", " 2x+"},
      {"xx0,0+\r\n\tw1-", "xx0,0 +\r\n\tw1 -"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 2, 3, 1000}) {
      std::string once = portable(c.text, chunk);
      EXPECT_EQ(once, c.portable) << c.text << " in chunks of " << chunk;
      // Filtering the result again must change nothing, so text that is already portable can
      // safely pass through twice.
      EXPECT_EQ(portable(once, chunk), once) << c.text;
    }
  }
}

// The last line must be exactly End and closed by a newline. A blank line after it, a letter
// before it or a missing newline each make the text incomplete, which is how a model cut short can
// be told from a whole one.
TEST(MakePortable, KnowsWhetherTheTextEndsWithTheEndLine) {
  struct Case {
    const char* text;
    bool complete;
  } cases[] = {
      {"Minimize\n0 none\nSubject To\nnone = 0\n\nBounds\nEnd\n", true},
      {"End\n", true},
      {"\nEnd\n", true},
      {"", false},
      {"End", false},
      {"\nEnd", false},
      {"xEnd\n", false},
      {"End\n\n", false},
      {"Minimize\n- 20 y1,1\n", false},
      {"End\nEnd\n", true},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 2, 4, 1000}) {
      PortableFilter filter;
      std::vector<char> out(2 * chunk + 1);
      std::string text = c.text;
      for (std::size_t at = 0; at < text.size(); at += chunk) {
        // The output is overwritten each time, as only the filter's state matters here.
        make_portable(filter, text.data() + at, std::min(chunk, text.size() - at), out.data());
      }
      finish_portable(filter, out.data());
      EXPECT_EQ(ends_with_end_line(filter), c.complete) << c.text << " in chunks of " << chunk;
    }
  }
}

TEST(MakePortable, SampleModelChangesInThreeLinesWhateverTheChunks) {
  std::string model =
      testing::read_file(std::string(PARTSEL_SOURCE_DIR) + "/tests/fixtures/sample/partsel_mip.lp");
  std::string expected = model;
  for (auto [from, to] : {std::pair<std::string, std::string>{"y1,2+\n", "y1,2 +\n"},
                          {"0 =<  y3,1", "0 <=  y3,1"},
                          {"0 =<  y1,2", "0 <=  y1,2"}}) {
    std::size_t at = expected.find(from);
    // Stops the test if the sample no longer holds the line; otherwise replace would be called
    // with an invalid position.
    ASSERT_NE(at, std::string::npos) << from;
    // The first change adds one byte and the other two keep the length. The rest of the model must
    // come through unchanged.
    expected.replace(at, from.size(), to);
  }
  for (std::size_t chunk : {1, 7, 64, 65536}) {
    EXPECT_EQ(testing::first_difference(portable(model, chunk), expected), "") << chunk;
  }
}

}  // namespace
}  // namespace partsel
