#include "lp_writer/portable_text.h"

namespace partsel {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::size_t make_portable(PortableFilter& filter, const char* in, std::size_t size, char* out) {
  char* at = out;
  for (std::size_t i = 0; i < size; ++i) {
    char c = in[i];
    if (filter.pending_equals) {
      filter.pending_equals = false;
      if (c == '<') {
        *at++ = '<';
        *at++ = '=';
        continue;
      }
      *at++ = '=';
    }
    if (c == '=') {
      filter.pending_equals = true;
      filter.in_name = false;
      filter.at_token_start = false;
      continue;
    }
    if ((c == '+' || c == '-') && filter.in_name) *at++ = ' ';
    if (is_space(c)) {
      filter.in_name = false;
      filter.at_token_start = true;
    } else if (c == '+' || c == '-') {
      filter.in_name = false;
      filter.at_token_start = false;
    } else if (filter.at_token_start) {
      // Names begin with a letter; numbers such as 1e+06 do not.
      filter.in_name = is_letter(c);
      filter.at_token_start = false;
    }
    *at++ = c;
  }
  return static_cast<std::size_t>(at - out);
}

std::size_t finish_portable(PortableFilter& filter, char* out) {
  if (!filter.pending_equals) return 0;
  filter.pending_equals = false;
  *out = '=';
  return 1;
}

}  // namespace partsel
