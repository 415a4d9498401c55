#include "model/input_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace partsel {
namespace {

TEST(ParseInt32, AcceptsSignedDecimalWithin32Bits) {
  struct Case {
    const char* text;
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
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(*value)) << text;
    } else {
      EXPECT_EQ(*value, expected) << text;
    }
  }
  const char* refused[] = {"",    ".",     "e5",   "1e",   "1e+",    "0x10", "1,5",   "--1",
                           "+-1", "1.2.3", "infx", "nanq", "nan(1)", "1 ",   "1e5.5", "\xff"};
  for (const char* text : refused) EXPECT_FALSE(parse_real(text).has_value()) << text;
}

TEST(ParseReal, PlainDecimalsGiveTheBitsStrtodGives) {
  // Up to 15 digits take a short path; longer ones must agree as well.
  std::mt19937_64 bits(11);
  auto bits_of = [](double value) {
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text = i % 3 == 0 ? "-" : i % 3 == 1 ? "+" : "";
    int digits = 1 + static_cast<int>(bits() % 18);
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

}  // namespace
}  // namespace partsel
