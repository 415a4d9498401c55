#include "lp_writer/cost_text.h"

#include <charconv>
#include <limits>

namespace partsel {
namespace {

// Powers of ten that doubles hold exactly.
constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::size_t format_cost_exactly(char* out, double cost) {
  return static_cast<std::size_t>(
      std::to_chars(out, out + 32, cost, std::chars_format::general, 6).ptr - out);
}

// The product's error, found exactly, settles a product of a magnitude and
// its six-digit scale that ends in exactly one half; with no error, the
// product is a true tie and goes to the even neighbour.
std::uint32_t round_half_product(double magnitude, double scale, double scaled) {
  auto whole = static_cast<std::uint32_t>(scaled);
  double error = std::fma(magnitude, scale, -scaled);
  return whole + (error > 0 || (error == 0 && whole % 2 == 1));
}

}  // namespace

// Long decimal fractions of four or so places often give a product that
// ends in exactly one half, so those are settled here at little cost and
// written on the short path. Other magnitudes from 1e-5 to 1e15 are scaled
// with an exact power of ten where that is exact enough: the one rounding of
// the product or quotient is far smaller than the distance to the next
// rounding boundary, except near a tie, which goes to the library's exact
// conversion, as do magnitudes outside that range.
std::size_t format_cost_general(char* out, double cost) {
  double magnitude = std::fabs(cost);
  if (magnitude >= 1 && magnitude < 999999.5) {
    Decade decade = decade_of(magnitude);
    double scaled = magnitude * decade.scale;
    std::uint32_t digits = std::numeric_limits<std::uint32_t>::max();
    if (std::fabs((scaled + kRoundingShift - kRoundingShift) - scaled) == 0.5) {
      digits = round_half_product(magnitude, decade.scale, scaled);
    }
    if (digits < 1000000) {
      char* at = out;
      *at = '-';
      at += std::signbit(cost);
      return static_cast<std::size_t>(
          put_six_digits(at, digits, static_cast<int>(decade.exponent)) - out);
    }
  }
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return format_cost_exactly(out, cost);
  // The decimal exponent of the leading digit. Below 1 the powers are not
  // exact; a value that lands on the wrong side of one is so close to it that
  // both sides round to the same six digits.
  int exponent = 0;
  if (magnitude >= 1) {
    while (exponent < 14 && magnitude >= kExactPowers[exponent + 1]) ++exponent;
  } else {
    exponent = -1;
    while (exponent > -5 && magnitude < 1 / kExactPowers[-exponent]) --exponent;
  }
  double scaled = exponent <= 5 ? magnitude * kExactPowers[5 - exponent]
                                : magnitude / kExactPowers[exponent - 5];
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return format_cost_exactly(out, cost);
  std::int64_t digits = static_cast<std::int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits >= 1000000) {
    digits /= 10;
    ++exponent;
  }
  if (digits < 100000 || digits >= 1000000) return format_cost_exactly(out, cost);

  char text[6];
  for (int i = 5; i >= 0; --i, digits /= 10) text[i] = char('0' + digits % 10);
  int kept = 6;
  while (kept > 1 && text[kept - 1] == '0') --kept;

  char* at = out;
  if (std::signbit(cost)) *at++ = '-';
  if (exponent < -4 || exponent >= 6) {
    *at++ = text[0];
    if (kept > 1) {
      *at++ = '.';
      for (int i = 1; i < kept; ++i) *at++ = text[i];
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    int shown = exponent < 0 ? -exponent : exponent;
    if (shown >= 100) *at++ = char('0' + shown / 100);
    *at++ = char('0' + shown / 10 % 10);
    *at++ = char('0' + shown % 10);
  } else if (exponent >= 0) {
    int integer_digits = exponent + 1;
    for (int i = 0; i < integer_digits; ++i) *at++ = text[i];
    if (kept > integer_digits) {
      *at++ = '.';
      for (int i = integer_digits; i < kept; ++i) *at++ = text[i];
    }
  } else {
    *at++ = '0';
    *at++ = '.';
    for (int i = -1; i > exponent; --i) *at++ = '0';
    for (int i = 0; i < kept; ++i) *at++ = text[i];
  }
  return static_cast<std::size_t>(at - out);
}

}  // namespace partsel
