#include "lp_writer/portable_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace partsel {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_operator(char c) { return c == '+' || c == '-' || c == '='; }

// The first operator byte at or after `from`, or `size`. Most of the text has
// none, so it is searched sixteen bytes at a time.
std::size_t find_operator(const char* in, std::size_t from, std::size_t size) {
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i plus = _mm_set1_epi8('+'), minus = _mm_set1_epi8('-'), equals = _mm_set1_epi8('=');
  for (; at + 16 <= size; at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, plus), _mm_cmpeq_epi8(bytes, minus)),
                     _mm_cmpeq_epi8(bytes, equals));
    int mask = _mm_movemask_epi8(found);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (at < size && !is_operator(in[at])) ++at;
  return at;
}

// Whether the bytes before in[at] end a variable name: a token that began
// with a letter, right after white space. `begin` is where this chunk begins;
// a token that began in an earlier chunk is known from the filter's state.
bool name_ends_at(const PortableFilter& filter, const char* in, std::size_t begin, std::size_t at) {
  std::size_t k = at;
  while (k > begin && !is_space(in[k - 1]) && !is_operator(in[k - 1])) --k;
  if (k == at) return at == begin && !filter.at_token_start && filter.in_name;
  if (k > begin) return is_space(in[k - 1]) && is_letter(in[k]);
  return filter.at_token_start ? is_letter(in[begin]) : filter.in_name;
}

// Carries the token state to the next chunk.
void follow_chunk(PortableFilter& filter, const char* in, std::size_t begin, std::size_t size) {
  if (size == begin) return;
  std::size_t k = size;
  while (k > begin && !is_space(in[k - 1]) && !is_operator(in[k - 1])) --k;
  if (k == size) {
    filter.at_token_start = is_space(in[size - 1]);
    filter.in_name = false;
    return;
  }
  if (k > begin) {
    filter.in_name = is_space(in[k - 1]) && is_letter(in[k]);
  } else if (filter.at_token_start) {
    filter.in_name = is_letter(in[begin]);
  }
  filter.at_token_start = false;
}

}  // namespace

std::size_t make_portable(PortableFilter& filter, const char* in, std::size_t size, char* out) {
  char* at = out;
  std::size_t begin = 0;
  if (filter.pending_equals && size > 0) {
    filter.pending_equals = false;
    if (in[0] == '<') {
      std::memcpy(at, "<=", 2);
      at += 2;
      begin = 1;
      filter.in_name = false;
      filter.at_token_start = false;
    } else {
      *at++ = '=';
    }
  }
  // Unchanged text is copied in runs; a run ends only where a byte is added
  // or turned.
  std::size_t run = begin;
  auto copy_run = [&](std::size_t end) {
    std::memcpy(at, in + run, end - run);
    at += end - run;
  };
  for (std::size_t i = begin;;) {
    std::size_t next = find_operator(in, i, size);
    if (next == size) break;
    i = next + 1;
    if (in[next] == '=') {
      if (i == size) {
        copy_run(next);
        run = size;
        filter.pending_equals = true;
        break;
      }
      if (in[i] == '<') {
        copy_run(next);
        std::memcpy(at, "<=", 2);
        at += 2;
        run = ++i;
      }
      continue;
    }
    if (name_ends_at(filter, in, begin, next)) {
      copy_run(next);
      *at++ = ' ';
      run = next;
    }
  }
  copy_run(size);
  follow_chunk(filter, in, begin, size);
  return static_cast<std::size_t>(at - out);
}

std::size_t finish_portable(PortableFilter& filter, char* out) {
  if (!filter.pending_equals) return 0;
  filter.pending_equals = false;
  *out = '=';
  return 1;
}

}  // namespace partsel
