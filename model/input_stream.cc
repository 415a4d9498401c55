/*
 * Splits a file, read in blocks from a POSIX descriptor, into tokens and converts tokens to
 * numbers independently of the process locale. open_input resets the stream, then each next_token
 * call takes bytes from the buffer, which fill_buffer reloads once it is used up. The token is
 * copied out of the buffer, so it may span two blocks. token_text and report_bad_token describe
 * the latest token and must be used before the next call replaces it. The two parsers depend only
 * on the text they are given.
 */
#include "model/input_stream.h"

#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace partsel {
namespace {

static_assert(InputStream::kMaxTokenLength == 4096, "the messages name the limit");

// Powers of ten that doubles hold exactly, as far as a 15-digit number needs.
constexpr double kExactPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Compares directly instead of calling isdigit, which is undefined for negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `word` must be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_lower(text[i]) != word[i]) return false;
  }
  return true;
}

// Refills the buffer; false at the end of the file or on a read fault.
bool fill_buffer(InputStream& in, ReadError& error, bool& failed) {
  failed = false;
  // Once read has returned 0 it is not called again for this file, so the end stays the end even
  // if the file grows.
  if (in.at_end) return false;
  for (;;) {
    ssize_t got = read(in.fd, in.buffer, InputStream::kBufferSize);
    // Callers refill only when begin equals end, so overwriting the buffer loses nothing. A short
    // read is fine, as `end` records what arrived.
    if (got > 0) {
      in.begin = 0;
      in.end = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      in.at_end = true;
      return false;
    }
    // A signal interrupted the read before any data came, which is no fault, so it is tried again.
    if (errno == EINTR) continue;
    std::snprintf(error.message, sizeof error.message, "cannot read %s: %s", in.name,
                  std::strerror(errno));
    failed = true;
    return false;
  }
}

// Copies a token for a message: cut to a readable length, with every byte
// that is not printable ASCII written as \xNN so the message stays one line.
void quote_token(std::string_view text, bool cut, char* out, std::size_t size) {
  constexpr std::size_t kShown = 40;
  std::size_t used = 0;
  // An escaped byte takes four characters and snprintf adds a zero, hence the room for five. Forty
  // escaped bytes need 160 characters, well within the caller's 256.
  for (std::size_t i = 0; i < text.size() && i < kShown && used + 5 < size; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The quote and the backslash are escaped too, since the message puts the token in quotes and
    // a backslash marks an escape: a quote shows as \x22.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out[used++] = static_cast<char>(c);
    } else {
      used += static_cast<std::size_t>(std::snprintf(out + used, size - used, "\\x%02x", c));
    }
  }
  if ((cut || text.size() > kShown) && used + 4 < size) {
    std::memcpy(out + used, "...", 3);
    used += 3;
  }
  out[used] = '\0';
}

// The locale is created at the first call and shared by later ones.
locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

bool open_input(InputStream& in, const char* name, ReadError& error) {
  // Releases a file still open from an earlier use, whose descriptor would otherwise be lost when
  // in.fd is overwritten.
  close_input(in);
  // Only the pointer is kept, so the name must stay valid for as long as messages may use it.
  in.name = name;
  in.begin = in.end = 0;
  in.at_end = false;
  in.line = in.column = 1;
  in.token_length = 0;
  in.token_line = in.token_column = 0;
  int fd;
  do {
    fd = openat(in.directory_fd, name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    std::snprintf(error.message, sizeof error.message, "cannot open %s: %s", name,
                  std::strerror(errno));
    // Set only here, which lets a caller tell a file that would not open from one with a read
    // fault or bad content.
    error.open_failed = true;
    return false;
  }
  in.fd = fd;
  return true;
}

void close_input(InputStream& in) {
  if (in.fd >= 0) close(in.fd);
  // Makes a second close do nothing, and open_input relies on that when no file is open.
  in.fd = -1;
}

TokenResult next_token(InputStream& in, ReadError& error) {
  bool failed = false;
  // Skip separators.
  for (;;) {
    if (in.begin == in.end && !fill_buffer(in, error, failed)) {
      return failed ? TokenResult::kReadFailed : TokenResult::kEnd;
    }
    char c = in.buffer[in.begin];
    if (!is_separator(c)) break;
    ++in.begin;
    // Only a line feed starts a new line; a carriage return just advances the column, so "\r\n"
    // counts as one line break.
    if (c == '\n') {
      ++in.line;
      in.column = 1;
    } else {
      ++in.column;
    }
  }
  // Taken before the token's bytes are consumed, so that messages point at its first byte.
  in.token_line = in.line;
  in.token_column = in.column;
  in.token_length = 0;
  for (;;) {
    if (in.begin == in.end && !fill_buffer(in, error, failed)) {
      if (failed) return TokenResult::kReadFailed;
      // The end of the file also ends a token, so the last one needs no separator after it; the
      // next call then reports kEnd.
      break;
    }
    char c = in.buffer[in.begin];
    // The separator stays in the buffer for the next call's skipping loop, which does the line
    // counting.
    if (is_separator(c)) break;
    // Tested before the byte is stored, so the last index written is 4095. A token of exactly 4096
    // bytes is accepted; one more byte sets the length to 4097 as a mark.
    if (in.token_length == InputStream::kMaxTokenLength) {
      in.token_length = InputStream::kMaxTokenLength + 1;
      break;
    }
    in.token[in.token_length] = c;
    ++in.token_length;
    ++in.begin;
    ++in.column;
  }
  return TokenResult::kToken;
}

std::string_view token_text(const InputStream& in) {
  std::size_t kept = in.token_length < InputStream::kMaxTokenLength ? in.token_length
                                                                    : InputStream::kMaxTokenLength;
  // The view points into the stream's own token array, so its content changes with the next token.
  return std::string_view(in.token, kept);
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Refuses an empty text and a sign with nothing after it.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however many digits
    // follow. 2147483648 itself must pass here because "-2147483648" is valid; without the minus
    // sign it is refused below.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> parse_real(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::string_view rest = text.substr(i);
  bool special = equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") ||
                 equals_ignoring_case(rest, "nan");
  // The special words skip the digit grammar and go straight to strtod_l.
  if (!special) {
    std::size_t digits = 0;
    std::size_t fraction_digits = 0;
    std::uint64_t whole_value = 0;  // all digits, the point left out
    while (i < text.size() && is_digit(text[i])) {
      // A long run of digits may wrap this unsigned value, which does no harm: it is used only
      // when there are at most 15 digits.
      whole_value = whole_value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i, ++digits;
    }
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && is_digit(text[i])) {
        whole_value = whole_value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i, ++digits, ++fraction_digits;
      }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "-" do
    // not.
    if (digits == 0) return std::nullopt;
    // With at most 15 digits and no exponent, both the digits as a whole
    // number and the power of ten are exact doubles, and their quotient is
    // the correctly rounded value that strtod finds too.
    if (i == text.size() && digits <= 15) {
      // For "-12.50" the digits give 1250 with two after the point, so 1250 / 100 = 12.5, and the
      // sign is applied last. Negating at the end also keeps the minus of "-0".
      double magnitude = static_cast<double>(whole_value) / kExactPowersOfTen[fraction_digits];
      return text[0] == '-' ? -magnitude : magnitude;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      std::size_t exponent_digits = 0;
      while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
      // An exponent mark needs digits, so "1e" and "1e+" are refused.
      if (exponent_digits == 0) return std::nullopt;
    }
    // Refuses trailing bytes, including forms that strtod would accept, such as the hexadecimal
    // "0x10".
    if (i != text.size()) return std::nullopt;
  }
  // The token has been checked to be one complete number, so strtod reads all
  // of it; a copy gives it the terminating zero it needs.
  char copy[InputStream::kMaxTokenLength + 1];
  // Guards the copy below, since the view may come from any caller and not just from a stream.
  if (text.size() > InputStream::kMaxTokenLength) return std::nullopt;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return strtod_l(copy, nullptr, c_locale());
}

void report_bad_token(const InputStream& in, const char* what, ReadError& error) {
  char shown[256];
  // Passed on as `cut`, because the kept text alone does not show that the token went on.
  bool too_long = in.token_length > InputStream::kMaxTokenLength;
  quote_token(token_text(in), too_long, shown, sizeof shown);
  std::snprintf(error.message, sizeof error.message, "%s:%llu:%llu: expected %s, found %s\"%s\"",
                in.name, static_cast<unsigned long long>(in.token_line),
                static_cast<unsigned long long>(in.token_column), what,
                too_long ? "a token over 4096 bytes long, " : "", shown);
}

}  // namespace partsel
