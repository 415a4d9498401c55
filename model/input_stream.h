// The one input stream of a run: opened on each input file in turn, it splits
// the file into white-space separated tokens and keeps the line and column of
// each token for messages. Its buffers are fixed; it never allocates.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace partsel {

// Why a load stopped; the text names the file and, where there is one, the
// line and column of the offending token.
struct ReadError {
  char message[512];
  bool open_failed = false;  // the file could not be opened at all
};

struct InputStream {
  static constexpr std::size_t kBufferSize = 1 << 16;
  static constexpr std::size_t kMaxTokenLength = 4096;

  int directory_fd = AT_FDCWD;  // input files are named relative to this
  int fd = -1;                  // -1 while no file is open
  const char* name = nullptr;
  char buffer[kBufferSize];
  std::size_t begin = 0, end = 0;
  bool at_end = false;
  // Position of buffer[begin], both counted from 1; 64 bits, so no file that
  // could be read in a lifetime makes them wrap.
  std::uint64_t line = 1, column = 1;

  char token[kMaxTokenLength + 1];
  // kMaxTokenLength + 1 for a token that is too long: its first
  // kMaxTokenLength bytes are kept and the rest of it is left unread.
  std::size_t token_length = 0;
  std::uint64_t token_line = 0, token_column = 0;
};

// Opens `name` (relative to in.directory_fd) and resets every state left by
// the previous file. On failure fills `error` and leaves the stream closed.
bool open_input(InputStream& in, const char* name, ReadError& error);
void close_input(InputStream& in);

enum class TokenResult { kToken, kEnd, kReadFailed };

// Moves to the next token. Blanks, tabs, line feeds and carriage returns
// separate tokens; every other byte belongs to one. A token longer than
// kMaxTokenLength is given up one byte past the limit (see token_length), so
// that a file which never ends its token, such as /dev/zero, stops the
// reading at once. kReadFailed fills `error`.
TokenResult next_token(InputStream& in, ReadError& error);

std::string_view token_text(const InputStream& in);

// Accepts an optional sign and decimal digits whose value fits 32 bits.
std::optional<std::int32_t> parse_int32(std::string_view text);

// Accepts an optional sign, then decimal digits with an optional fraction and
// exponent, or "inf", "infinity" or "nan" in any case. The full stop is the
// only decimal separator, whatever the locale. The value is the one strtod
// gives in the C locale (overflow to infinity, underflow towards zero).
std::optional<double> parse_real(std::string_view text);

// Fills `error` with "<file>:<line>:<column>: expected <what>, found "<token>"",
// or "..., found a token over 4096 bytes long, "<its start>..."".
void report_bad_token(const InputStream& in, const char* what, ReadError& error);

}  // namespace partsel
