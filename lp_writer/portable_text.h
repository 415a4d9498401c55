// Rewrites the generators' model text into a form that every common LP
// reader takes as the same model: "<=" in place of the bound lines' "=<",
// and a space before every "+" or "-" that follows a variable name directly
// (some readers split terms at white space only). Every other byte stays as
// it is. It works on a stream of chunks with a few bytes of state.
#pragma once

#include <cstddef>

namespace partsel {

struct PortableFilter {
  bool in_name = false;         // inside a token that began with a letter
  bool at_token_start = true;   // the last byte was white space, or none came yet
  bool pending_equals = false;  // an "=" whose next byte decides its form
};

// Converts `size` bytes of `in` into `out`, which must have room for
// 2 * size + 1 bytes, and returns the number of bytes written.
std::size_t make_portable(PortableFilter& filter, const char* in, std::size_t size, char* out);

// Writes what the filter still holds at the end of the text (at most 1 byte).
std::size_t finish_portable(PortableFilter& filter, char* out);

}  // namespace partsel
