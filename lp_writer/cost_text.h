// Costs in the model's text: general notation with six significant digits,
// exactly as "%.6g" writes them. Most costs lie between 1 and 999999: their
// six digits are found by one finder, for a single cost or for a run of
// them, and written on a short inline path. All others, and the rare
// product that ends in exactly one half, go out of line to the general
// route. Both give the same text.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace partsel {

// Any cost, as "%.6g" writes it, into `out` (at least 32 bytes); returns the
// number of bytes.
std::size_t format_cost_general(char* out, double cost);

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = char('0' + i / 10);
    pairs[2 * i + 1] = char('0' + i % 10);
  }
  return pairs;
}

inline constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();

// 10^(5 - e) for e = 0 .. 5: scales a value whose leading digit has exponent
// e to six digits before the point.
inline constexpr double kSixDigitScales[6] = {1e5, 1e4, 1e3, 1e2, 1e1, 1e0};

inline constexpr double kPowersOfTen[7] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// The decade of a magnitude from 1 to 999999, found by a chain of choices
// in place of table lookups, with no branch, so that loops over many
// magnitudes run as vector code: the leading digit's exponent e, 10^e and
// the scale 10^(5 - e).
struct Decade {
  double exponent, power, scale;
};

inline Decade decade_of(double magnitude) {
  Decade decade{0, 1, 1e5};
  for (int e = 1; e <= 5; ++e) {
    bool reached = magnitude >= kPowersOfTen[e];
    decade.exponent = reached ? e : decade.exponent;
    decade.power = reached ? kPowersOfTen[e] : decade.power;
    decade.scale = reached ? kSixDigitScales[e] : decade.scale;
  }
  return decade;
}

// Writes six digits 100000 to 999999, the first `exponent` + 1 of them
// before the decimal point, with the trailing zeros of the fraction and a
// point with no digit after it left out; returns the cursor after them.
inline char* put_six_digits(char* at, std::uint32_t digits, int exponent) {
  // The six digits as bytes 0 to 5 of one word, kept in a register rather
  // than a small array so that no store has to be read back in pieces.
  auto pair = [](std::uint32_t two_digits) {
    std::uint16_t bytes;
    std::memcpy(&bytes, &kDigitPairs[2 * two_digits], 2);
    return static_cast<std::uint64_t>(bytes);
  };
  std::uint32_t hundreds = digits / 100;
  std::uint32_t ten_thousands = hundreds / 100;
  std::uint64_t text = pair(ten_thousands) | pair(hundreds - ten_thousands * 100) << 16 |
                       pair(digits - hundreds * 100) << 32;
  int kept = 6;
  for (std::uint32_t rest = digits; rest % 10 == 0 && kept > 1; rest /= 10) --kept;

  int point = exponent + 1;  // digits before the decimal point
  std::memcpy(at, &text, 8);
  at[point] = '.';
  std::uint64_t fraction_digits = text >> (8 * point);
  std::memcpy(at + point + 1, &fraction_digits, 8);
  return at + (kept > point ? kept + 1 : point);
}

// Adding 2^52 rounds a product below 2^52 to the nearest whole number (the
// sum has no bits below one), which then stands in the low bits of the sum.
constexpr double kRoundingShift = 0x1p52;

// The six digits of a cost's magnitude, found with no branch so that loops
// over many costs run as vector code, and held as doubles so that every
// lane of that code has one width.
struct SixDigits {
  double shifted;   // the six digits plus 2^52; its low bits are the digits
  double exponent;  // of the leading digit, 0 to 5
  bool general;     // the magnitude must take the general route instead
};

// The one six-digit finder. A magnitude from 1 to 999999 times the power of
// ten that scales it to six digits before the point is rounded once, by
// less than half a unit in its last place; a fraction other than one half
// is a whole unit or more away from one half, so rounding the product to a
// whole number gives the digits "%.6g" finds unless the product ends in
// exactly one half, where the true product may lie on either side. That
// case, magnitudes outside the range, and those that round up to a seventh
// digit are marked general.
inline SixDigits find_six_digits(double magnitude) {
  Decade decade = decade_of(magnitude);
  double scaled = magnitude * decade.scale;
  double shifted = scaled + kRoundingShift;
  bool general = !(magnitude >= 1) | !(magnitude < 999999.5) |
                 (std::fabs((shifted - kRoundingShift) - scaled) == 0.5) |
                 (shifted >= kRoundingShift + 1000000);
  return {shifted, decade.exponent, general};
}

inline std::uint32_t six_digits_of(double shifted) {
  std::uint64_t shifted_bits;
  std::memcpy(&shifted_bits, &shifted, sizeof shifted_bits);
  return static_cast<std::uint32_t>(shifted_bits);
}

// Writes `cost` into `out` (at least 32 bytes) as "%.6g" gives it, and
// returns the number of bytes.
inline std::size_t format_cost(char* out, double cost) {
  SixDigits six = find_six_digits(std::fabs(cost));
  if (six.general) return format_cost_general(out, cost);
  char* at = out;
  *at = '-';
  at += std::signbit(cost);
  return static_cast<std::size_t>(
      put_six_digits(at, six_digits_of(six.shifted), static_cast<int>(six.exponent)) - out);
}

// The six digits of a run of up to kMaxCostRun costs, found for all of them
// in one loop before any is written.
constexpr int kMaxCostRun = 512;

struct CostDigitRun {
  double shifted[kMaxCostRun];   // as in SixDigits
  double exponent[kMaxCostRun];  // as in SixDigits
  double general[kMaxCostRun];   // 1 where the cost must take format_cost instead
};

inline void find_cost_digits(const double* costs, int count, CostDigitRun& run) {
  for (int i = 0; i < count; ++i) {
    SixDigits six = find_six_digits(std::fabs(costs[i]));
    run.shifted[i] = six.shifted;
    run.exponent[i] = six.exponent;
    run.general[i] = six.general ? 1 : 0;
  }
}

// Writes |costs[i]|, whose figures `run` holds, as format_cost writes it.
inline char* put_cost_magnitude(char* at, const CostDigitRun& run, int i, double cost) {
  if (run.general[i] != 0) return at + format_cost_general(at, std::fabs(cost));
  return put_six_digits(at, six_digits_of(run.shifted[i]), static_cast<int>(run.exponent[i]));
}

// Whether every real within `max_error` of `estimate` has the text that
// format_cost gives `estimate`, so that a cost known only to within that
// error can be written from the estimate. Answers false when in doubt, and
// for any estimate outside 1 to 999999 in magnitude, or not a number.
inline bool six_digits_settled(double estimate, double max_error) {
  double magnitude = std::fabs(estimate);
  // The widening covers the few roundings of the computation below, which
  // therefore finds a range reaching past both ends of the true one.
  double reach = max_error + magnitude * 0x1p-50;
  double low = magnitude - reach;
  double high = magnitude + reach;
  Decade decade = decade_of(magnitude);
  // Both ends within 1 to 999999 and in the estimate's decade, and both
  // rounding to one whole number, so no half lies between them.
  return (low >= 1) & (high < 999999) & (low >= decade.power) & (high < 10 * decade.power) &
         (low * decade.scale + kRoundingShift == high * decade.scale + kRoundingShift);
}

}  // namespace partsel
