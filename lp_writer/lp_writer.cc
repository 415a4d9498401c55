#include "lp_writer/lp_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>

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

// The general path: any exponent, digits found by scaling with an exact
// power of ten. The one rounding of that product or quotient is far smaller
// than the distance to the next rounding boundary, except near a tie, which
// goes to the exact (slower) conversion, as do magnitudes outside the range.
std::size_t format_cost_by_scaling(char* out, double cost) {
  double magnitude = std::fabs(cost);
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

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = char('0' + i / 10);
    pairs[2 * i + 1] = char('0' + i % 10);
  }
  return pairs;
}

constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();

// 10^(5 - e) for e = 0 .. 5: scales a value with leading exponent e to six digits.
constexpr double kSixDigitScales[6] = {1e5, 1e4, 1e3, 1e2, 1e1, 1e0};

}  // namespace

std::size_t format_cost(char* out, double cost) {
  // The common case, 1 <= |cost| < 999999.5 in plain notation, on a short
  // path with few branches; everything else by the general one. Both find
  // the same digits.
  double magnitude = std::fabs(cost);
  if (!(magnitude >= 1 && magnitude < 999999.5)) return format_cost_by_scaling(out, cost);
  int exponent = (magnitude >= 1e1) + (magnitude >= 1e2) + (magnitude >= 1e3) +
                 (magnitude >= 1e4) + (magnitude >= 1e5);
  double scaled = magnitude * kSixDigitScales[exponent];
  auto whole = static_cast<std::uint32_t>(scaled);
  double fraction = scaled - static_cast<double>(whole);
  if (std::fabs(fraction - 0.5) < 1e-6) return format_cost_exactly(out, cost);
  std::uint32_t digits = whole + (fraction > 0.5);
  if (digits == 1000000) return format_cost_by_scaling(out, cost);

  // The six digits as bytes 0 to 5 of one word, kept in a register rather
  // than a small array so that no store has to be read back in pieces.
  auto pair = [](std::uint32_t two_digits) {
    std::uint16_t bytes;
    std::memcpy(&bytes, &kDigitPairs[2 * two_digits], 2);
    return static_cast<std::uint64_t>(bytes);
  };
  std::uint64_t text =
      pair(digits / 10000) | pair(digits / 100 % 100) << 16 | pair(digits % 100) << 32;
  int kept = 6;
  for (std::uint32_t rest = digits; rest % 10 == 0 && kept > 1; rest /= 10) --kept;

  char* at = out;
  *at = '-';
  at += std::signbit(cost);
  int point = exponent + 1;  // digits before the decimal point
  std::memcpy(at, &text, 8);
  at[point] = '.';
  std::uint64_t fraction_digits = text >> (8 * point);
  std::memcpy(at + point + 1, &fraction_digits, 8);
  return static_cast<std::size_t>(at - out) + (kept > point ? kept + 1 : point);
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t wrote = write(fd, data, size);
    if (wrote > 0) {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void flush_output(LpWriter& writer) {
  if (writer.error == 0) writer.error = write_all(writer.fd, writer.buffer, writer.used);
  writer.used = 0;
}

void write_long_text(LpWriter& writer, std::string_view piece) {
  while (!piece.empty()) {
    reserve_output(writer, 1);
    std::size_t room = LpWriter::kBufferSize - writer.used;
    std::size_t part = piece.size() < room ? piece.size() : room;
    std::memcpy(writer.buffer + writer.used, piece.data(), part);
    writer.used += part;
    piece.remove_prefix(part);
  }
}

void write_large_index(LpWriter& writer, int index) {
  reserve_output(writer, 16);
  writer.used += static_cast<std::size_t>(
      std::to_chars(writer.buffer + writer.used, writer.buffer + writer.used + 16, index).ptr -
      (writer.buffer + writer.used));
}

}  // namespace partsel
