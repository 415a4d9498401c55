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

// The one token scan: what the text ends with just before in[at]. It scans
// back through this chunk, which begins at `begin`, to the last white space
// or operator; a token that began in an earlier chunk is known from the
// filter's state.
// Inlined at each use: where only a name matters, as at every "+" and "-",
// the cases that cannot give one fold away.
[[gnu::always_inline]] inline TokenState token_state_at(const PortableFilter& filter,
                                                        const char* in, std::size_t begin,
                                                        std::size_t at) {
  std::size_t k = at;
  while (k > begin && !is_space(in[k - 1]) && !is_operator(in[k - 1])) --k;
  if (k == at) {
    if (at == begin) return filter.last;
    return is_space(in[at - 1]) ? TokenState::kSpace : TokenState::kOperator;
  }
  if (k > begin)
    return is_space(in[k - 1]) && is_letter(in[k]) ? TokenState::kName : TokenState::kOther;
  // The token runs on from the chunk before.
  if (filter.last == TokenState::kSpace) {
    return is_letter(in[begin]) ? TokenState::kName : TokenState::kOther;
  }
  return filter.last == TokenState::kOperator ? TokenState::kOther : filter.last;
}

// Keeps the text's last five bytes.
void keep_tail(PortableFilter& filter, const char* in, std::size_t size) {
  constexpr std::size_t kTail = sizeof filter.tail;
  char joined[2 * kTail];
  std::size_t taken = size < kTail ? size : kTail;
  std::memcpy(joined, filter.tail, filter.tail_size);
  std::memcpy(joined + filter.tail_size, in + size - taken, taken);
  std::size_t total = filter.tail_size + taken;
  std::size_t kept = total < kTail ? total : kTail;
  std::memcpy(filter.tail, joined + total - kept, kept);
  filter.tail_size = static_cast<unsigned char>(kept);
}

// Settles the bytes held back at the end of the chunk before, now that this
// chunk's first bytes are known; returns how many of them it used.
std::size_t settle_held(PortableFilter& filter, const char* in, std::size_t size, char*& at) {
  if (filter.held == 1) {
    if (in[0] != '<') {
      *at++ = '=';
      filter.held = 0;
      return 0;
    }
    if (size == 1) {
      filter.held = 2;
      filter.last = TokenState::kOther;  // the text now ends with "=<"
      return 1;
    }
    filter.held = 0;
    bool turned = is_space(in[1]);
    std::memcpy(at, turned ? "<=" : "=<", 2);
    at += 2;
    filter.last = TokenState::kOther;
    return 1;
  }
  filter.held = 0;
  std::memcpy(at, is_space(in[0]) ? "<=" : "=<", 2);
  at += 2;
  return 0;
}

}  // namespace

std::size_t make_portable(PortableFilter& filter, const char* in, std::size_t size, char* out) {
  if (size == 0) return 0;
  char* at = out;
  std::size_t begin = filter.held > 0 ? settle_held(filter, in, size, at) : 0;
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
    if (in[next] != '=') {
      if (token_state_at(filter, in, begin, next) == TokenState::kName) {
        copy_run(next);
        *at++ = ' ';
        run = next;
      }
      continue;
    }
    // "=<" standing alone: white space or the text's start before it, white
    // space or the text's end after it. Bytes that the chunk's end leaves
    // undecided are held back.
    if (token_state_at(filter, in, begin, next) != TokenState::kSpace) continue;
    if (i < size && in[i] != '<') continue;
    if (i + 1 < size && !is_space(in[i + 1])) continue;
    copy_run(next);
    if (i + 1 < size) {
      std::memcpy(at, "<=", 2);
      at += 2;
      run = ++i;
      continue;
    }
    filter.held = static_cast<unsigned char>(size - next);
    run = size;
    break;
  }
  copy_run(size);
  if (begin < size) filter.last = token_state_at(filter, in, begin, size);
  keep_tail(filter, in, size);
  return static_cast<std::size_t>(at - out);
}

std::size_t finish_portable(PortableFilter& filter, char* out) {
  std::size_t size = filter.held;
  if (filter.held == 1) *out = '=';
  if (filter.held == 2) std::memcpy(out, "<=", 2);  // the text's end bounds the relation
  filter.held = 0;
  return size;
}

bool ends_with_end_line(const PortableFilter& filter) {
  std::size_t size = filter.tail_size;
  if (size < 4 || std::memcmp(filter.tail + size - 4, "End\n", 4) != 0) return false;
  return size == 4 || filter.tail[0] == '\n';
}

}  // namespace partsel
