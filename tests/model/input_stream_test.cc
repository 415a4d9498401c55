/*
 * Checks number parsing on bare strings and token reading on real files. The parsing tests hand
 * text straight to the parsers and take the C library's strtod as the judge of every accepted
 * real. The token tests open a file through a stream, call next_token once for each token, and
 * then look at the text, length, line and column that the stream holds for the current one. That
 * state is overwritten by the next call, so the checks on a token come before it.
 */
#include "model/input_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::TempDir;

TEST(ParseInt32, AcceptsSignedDecimalWithin32Bits) {
  struct Case {
    const char* text;
    // No value means the text must be refused. The lowest value is written as -2147483647 - 1
    // because the literal 2147483648 does not fit a 32-bit int.
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+17", 17},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"12a", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int32(c.text), c.value) << c.text;
}

TEST(ParseReal, AcceptsDecimalNotationAndTheSpecialWords) {
  const char* accepted[] = {"0",
                            "-0",
                            "+1.5",
                            "1.",
                            ".5",
                            "-.5e-3",
                            "2.5e-1",
                            "1E+2",
                            "1e400",
                            "1e-400",
                            "4.9e-324",
                            "inf",
                            "-INF",
                            "+Infinity",
                            "nan",
                            "-NaN",
                            "123456789012345678901234567890"};
  for (const char* text : accepted) {
    auto value = parse_real(text);
    ASSERT_TRUE(value.has_value()) << text;
    double expected = std::strtod(text, nullptr);
    // A NaN is unequal even to itself, so it needs its own check. Out-of-range text is still
    // accepted: 1e400 must give infinity and 1e-400 zero, as strtod does.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(*value)) << text;
    } else {
      EXPECT_EQ(*value, expected) << text;
    }
  }
  // strtod alone would not refuse most of these, since it stops at the first byte it cannot use:
  // it reads 1.2.3 as 1.2 and 0x10 as 16. parse_real must account for the whole text.
  const char* refused[] = {"",    ".",     "e5",   "1e",   "1e+",    "0x10", "1,5",   "--1",
                           "+-1", "1.2.3", "infx", "nanq", "nan(1)", "1 ",   "1e5.5", "\xff"};
  for (const char* text : refused) EXPECT_FALSE(parse_real(text).has_value()) << text;
}

TEST(ParseReal, PlainDecimalsGiveTheBitsStrtodGives) {
  // Up to 15 digits take a short path; longer ones must agree as well.
  std::mt19937_64 bits(11);
  // Comparing bit patterns tells -0.0 from 0.0, which == treats as equal.
  auto bits_of = [](double value) {
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text = i % 3 == 0 ? "-" : i % 3 == 1 ? "+" : "";
    int digits = 1 + static_cast<int>(bits() % 18);
    // The point falls anywhere from -1 to digits: with 3 digits, 0 gives ".123", 2 gives "12.3"
    // and 3 gives "123.".
    int point = static_cast<int>(bits() % (digits + 2)) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += char('0' + bits() % 10);
    }
    if (point == digits) text += '.';
    auto value = parse_real(text);
    ASSERT_TRUE(value.has_value()) << text;
    ASSERT_EQ(bits_of(*value), bits_of(std::strtod(text.c_str(), nullptr))) << text;
  }
  EXPECT_TRUE(std::signbit(*parse_real("-0.000")));
}

// An input stream opened on a file "f.txt" that holds `text`.
struct OpenedText {
  TempDir dir;
  std::unique_ptr<InputStream> in = std::make_unique<InputStream>();
  ReadError error{};
  explicit OpenedText(const std::string& text) {
    testing::write_file(dir.path + "/f.txt", text);
    // The directory must be set before open_input, which is given only the bare name "f.txt".
    in->directory_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_TRUE(open_input(*in, "f.txt", error)) << error.message;
  }
  ~OpenedText() {
    close_input(*in);
    close(in->directory_fd);
  }
};

TEST(NextToken, PositionsGoPast32Bits) {
  // The counters start as if 2^32 - 1 lines, and 2^32 - 2 bytes of the last
  // of them, had gone by; reading that much through the stream would take
  // the test many seconds, and the arithmetic is the same.
  OpenedText file("a\n\n  7 x");
  // Two line ends take the line from 4294967295 to 4294967297 and start the column again at 1, so
  // the 7 after two blanks is at column 3.
  file.in->line = 4294967295;
  file.in->column = 4294967294;
  struct Expected {
    const char* text;
    std::uint64_t line, column;
  } expected[] = {{"a", 4294967295, 4294967294}, {"7", 4294967297, 3}, {"x", 4294967297, 5}};
  for (const Expected& e : expected) {
    ASSERT_EQ(next_token(*file.in, file.error), TokenResult::kToken);
    EXPECT_EQ(token_text(*file.in), e.text);
    EXPECT_EQ(file.in->token_line, e.line) << e.text;
    EXPECT_EQ(file.in->token_column, e.column) << e.text;
  }

  OpenedText wide("  x y");
  wide.in->line = 2147483648;
  wide.in->column = 4294967294;
  ASSERT_EQ(next_token(*wide.in, wide.error), TokenResult::kToken);
  ASSERT_EQ(next_token(*wide.in, wide.error), TokenResult::kToken);
  // The second call made y the current token, and the report describes that one. It lies four
  // bytes past the starting column: 4294967294 + 4 = 4294967298.
  report_bad_token(*wide.in, "a real", wide.error);
  EXPECT_STREQ(wide.error.message, "f.txt:2147483648:4294967298: expected a real, found \"y\"");
}

TEST(NextToken, StopsReadingATokenOnceItIsTooLong) {
  // A token of 4096 bytes is whole; one of a mebibyte is given up after
  // 4097 bytes, without reading the rest of it (a file like /dev/zero never
  // ends its first token).
  std::string longest(InputStream::kMaxTokenLength, '7');
  OpenedText file(longest + " " + std::string(1 << 20, '8') + " 9");
  ASSERT_EQ(next_token(*file.in, file.error), TokenResult::kToken);
  EXPECT_EQ(file.in->token_length, InputStream::kMaxTokenLength);
  EXPECT_EQ(token_text(*file.in), longest);
  ASSERT_EQ(next_token(*file.in, file.error), TokenResult::kToken);
  ASSERT_EQ(file.in->token_length, InputStream::kMaxTokenLength + 1);
  EXPECT_EQ(token_text(*file.in), std::string(InputStream::kMaxTokenLength, '8'));
  // The descriptor's offset tells how much was read from the file, which is over a mebibyte long.
  EXPECT_LE(lseek(file.in->fd, 0, SEEK_CUR), static_cast<off_t>(2 * InputStream::kBufferSize));
  // The long token starts at column 4098, after 4096 sevens and a blank. The message quotes its
  // first 40 bytes only.
  report_bad_token(*file.in, "a real", file.error);
  EXPECT_EQ(std::string(file.error.message),
            "f.txt:1:4098: expected a real, found a token over 4096 bytes long, \"" +
                std::string(40, '8') + "...\"");

  auto zero = std::make_unique<InputStream>();
  ReadError error{};
  // An absolute path needs no directory_fd. Zero bytes are not blanks, so they form one endless
  // token.
  ASSERT_TRUE(open_input(*zero, "/dev/zero", error)) << error.message;
  ASSERT_EQ(next_token(*zero, error), TokenResult::kToken);
  EXPECT_EQ(zero->token_length, InputStream::kMaxTokenLength + 1);
  close_input(*zero);
}

}  // namespace
}  // namespace partsel
