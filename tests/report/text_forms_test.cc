// The forms text takes in the reports: JSON strings give every byte of a
// name back and no two names the same text; messages stay on one line.
#include "report/text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace partsel {
namespace {

// Reads a JSON string as json_string writes it, \udcNN back to byte NN.
// Returns false on anything json_string would not write.
bool read_json_string(const std::string& text, std::string& bytes) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  bytes.clear();
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c < 0x20) return false;
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
    char next = text[++i];
    if (next == '"' || next == '\\') {
      bytes += next;
      continue;
    }
    if (next != 'u' || i + 4 >= text.size()) return false;
    unsigned code = std::stoul(text.substr(i + 1, 4), nullptr, 16);
    i += 4;
    if (code >= 0xdc80 && code <= 0xdcff) {
      bytes += static_cast<char>(code - 0xdc00);
    } else if (code < 0x20 || code == 0x7f) {
      bytes += static_cast<char>(code);
    } else {
      return false;
    }
  }
  return true;
}

bool is_valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                ? 1
                         : c >= 0xc2 && c < 0xe0 ? 2
                         : c >= 0xe0 && c < 0xf0 ? 3
                         : c >= 0xf0 && c < 0xf5 ? 4
                                                 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? c : c & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char more = static_cast<unsigned char>(text[i + k]);
      if ((more & 0xc0) != 0x80) return false;
      code = code << 6 | (more & 0x3f);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) return false;
    i += length;
  }
  return true;
}

// A real is written as a real whatever its value (0.0, not 0), in the
// shortest digits that read back, as Python's repr writes it.
TEST(JsonReal, IsAlwaysARealInItsShortestForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {373.0, "373.0"},
      {-7458.4816473, "-7458.4816473"},
      {0.1, "0.1"},
      {1e-7, "1e-07"},
      {1e22, "1e+22"},
      {123456789012.0, "123456789012.0"},
      {HUGE_VAL, "null"},
      {-HUGE_VAL, "null"},
      {NAN, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_real(c.value), c.text) << c.value;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(json_real(c.value).c_str(), nullptr), c.value);
    }
  }
}

TEST(JsonString, WritesEachKindOfByteInItsOwnForm) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"plain/name", "\"plain/name\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"t\tn\nx\x01\x7f", "\"t\\u0009n\\u000ax\\u0001\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"x\xff", "\"x\\udcff\""},
      {"x\xc3\xbf", "\"x\xc3\xbf\""},
      {"caf\xe9", "\"caf\\udce9\""},
      {"\xc3", "\"\\udcc3\""},                                   // cut short
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                        // overlong
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
      {"a\\udcff", "\"a\\\\udcff\""},                            // the escape's own text
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

// Every string of up to two bytes, and longer ones built from the bytes
// where UTF-8's rules change, read back as the bytes they came from: no
// two names share a text.
TEST(JsonString, GivesEveryNameBackByteForByte) {
  auto check = [](const std::string& text) {
    std::string json = json_string(text), back;
    ASSERT_TRUE(read_json_string(json, back)) << json;
    ASSERT_EQ(back, text) << json;
    ASSERT_TRUE(is_valid_utf8(json)) << json;
  };
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  const unsigned char edges[] = {0x00, 0x22, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0,
                                 0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  for (unsigned char a : edges)
    for (unsigned char b : edges)
      for (unsigned char c : edges)
        for (unsigned char d : edges) {
          check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
          check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                 static_cast<char>(d)});
        }
}

TEST(PrintableText, ShowsControlBytesAndBytesOutsideUtf8AsEscapes) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"scenes/7/part3.txt", "scenes/7/part3.txt"},
      {"new\nline\ttab\r\x01\x1b[31m\x7f", "new\\x0aline\\x09tab\\x0d\\x01\\x1b[31m\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"x\xff \xc3 \xed\xa0\x80", "x\\xff \\xc3 \\xed\\xa0\\x80"},
      {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_text(c.text), c.shown) << c.text;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string shown = printable_text({'>', static_cast<char>(a), static_cast<char>(b), '<'});
      ASSERT_TRUE(is_valid_utf8(shown)) << a << " " << b;
      for (char c : shown)
        ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace partsel
