// Rewrites the generators' model text into a form that every common LP
// reader takes as the same model: "<=" in place of the bound lines' "=<",
// and a space before every "+" or "-" that follows a variable name directly
// (some readers split terms at white space only). Every other byte stays as
// it is. It works on a stream of chunks with a few bytes of state, and gives
// the same text however the stream is cut into chunks; its output is its
// own fixed point.
//
// The rules, on the whole text: a variable name is a token (a run of bytes
// that are neither white space nor "+", "-" or "=") that begins with a
// letter and follows white space or the start of the text; a "+" or "-"
// right after one gets a space before it. The relation "=<" is turned where
// it stands as a token of its own: after white space or the start of the
// text, and before white space or the end of the text.
#pragma once

#include <cstddef>

namespace partsel {

// What the text seen so far ends with.
enum class TokenState : unsigned char {
  kSpace,     // white space, or nothing yet
  kOperator,  // "+", "-" or "="
  kName,      // a token that is a variable name so far
  kOther,     // any other token
};

struct PortableFilter {
  TokenState last = TokenState::kSpace;
  // Held back at the end of a chunk, until the next byte decides its form:
  // 1 for an "=" after white space, 2 for such an "=" and a "<".
  unsigned char held = 0;
  // The text's last bytes, up to five, for the End line.
  unsigned char tail_size = 0;
  char tail[5] = {};
};

// Converts `size` bytes of `in` into `out`, which must have room for
// 2 * size + 1 bytes, and returns the number of bytes written.
std::size_t make_portable(PortableFilter& filter, const char* in, std::size_t size, char* out);

// Writes what the filter still holds at the end of the text (at most 2 bytes).
std::size_t finish_portable(PortableFilter& filter, char* out);

// Whether the text seen so far ends with the generators' last line, "End":
// a text without it was cut short, for instance when the program writing
// it was stopped.
bool ends_with_end_line(const PortableFilter& filter);

}  // namespace partsel
