// The one place where the model's text takes its form and leaves the
// program. The writer collects bytes in its own fixed buffer and hands them
// to write(2) when the buffer is full and at every flushed end of line; it
// takes the place of the C library's output buffer, so each byte is copied
// once. After a failed write it keeps the error and drops all further text.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "lp_writer/cost_text.h"
#include "model/part_model.h"

namespace partsel {

struct LpWriter {
  static constexpr std::size_t kBufferSize = 1 << 20;
  // Room past the end, so that short pieces may be copied in whole words.
  static constexpr std::size_t kSlack = 64;

  int fd = 1;
  int error = 0;  // errno of the first failed write, 0 while all went well
  std::size_t used = 0;
  char buffer[kBufferSize + kSlack];
};

void flush_output(LpWriter& writer);

// Sends everything collected so far in `count` writes, each ending at one of
// `line_ends` (offsets into the buffer, rising, the last one where the text
// ends): lines composed together, flushed one by one.
void flush_lines(LpWriter& writer, const std::size_t* line_ends, int count);

// Writes all of `data` to `fd`, resuming short and interrupted writes.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, const char* data, std::size_t size);

// Makes room for `size` more bytes.
inline void reserve_output(LpWriter& writer, std::size_t size) {
  if (writer.used + size > LpWriter::kBufferSize) flush_output(writer);
}

void write_long_text(LpWriter& writer, std::string_view piece);

inline void write_text(LpWriter& writer, std::string_view piece) {
  if (piece.size() > LpWriter::kSlack) {
    write_long_text(writer, piece);
    return;
  }
  reserve_output(writer, piece.size());
  std::memcpy(writer.buffer + writer.used, piece.data(), piece.size());
  writer.used += piece.size();
}

// Decimal forms of the indices the model uses (candidates, cells, parts).
struct IndexText {
  char digits[4];
  unsigned size;
};
constexpr int kIndexTableSize = 1000;

constexpr std::array<IndexText, kIndexTableSize> make_index_texts() {
  std::array<IndexText, kIndexTableSize> texts{};
  for (int i = 0; i < kIndexTableSize; ++i) {
    char reversed[4] = {};
    unsigned size = 0;
    for (int rest = i; size == 0 || rest > 0; rest /= 10) reversed[size++] = char('0' + rest % 10);
    for (unsigned k = 0; k < size; ++k) texts[i].digits[k] = reversed[size - 1 - k];
    texts[i].size = size;
  }
  return texts;
}

inline constexpr std::array<IndexText, kIndexTableSize> kIndexTexts = make_index_texts();

void write_large_index(LpWriter& writer, int index);

// A non-negative index in plain decimal.
inline void write_index(LpWriter& writer, int index) {
  if (index < 0 || index >= kIndexTableSize) {
    write_large_index(writer, index);
    return;
  }
  reserve_output(writer, 4);
  const IndexText& text = kIndexTexts[index];
  std::memcpy(writer.buffer + writer.used, text.digits, 4);
  writer.used += text.size;
}

// A cost in general notation with 6 significant digits, as "%.6g" gives it.
inline void write_cost(LpWriter& writer, double cost) {
  reserve_output(writer, 32);
  writer.used += format_cost(writer.buffer + writer.used, cost);
}

// xx<part>,<candidate>
inline void write_selection_name(LpWriter& writer, int part, int candidate) {
  write_text(writer, "xx");
  write_index(writer, part);
  write_text(writer, ",");
  write_index(writer, candidate);
}

// w<first part>,<first candidate>,<second part>,<second candidate>
inline void write_link_name(LpWriter& writer, int first_part, int first_candidate, int second_part,
                            int second_candidate) {
  write_text(writer, "w");
  write_index(writer, first_part);
  write_text(writer, ",");
  write_index(writer, first_candidate);
  write_text(writer, ",");
  write_index(writer, second_part);
  write_text(writer, ",");
  write_index(writer, second_candidate);
}

// <column>,<row>; the letter y comes with the piece before.
inline void write_cell_indices(LpWriter& writer, int column, int row) {
  write_index(writer, column);
  write_text(writer, ",");
  write_index(writer, row);
}

// A short piece composed at run time, such as the part of a row's link names
// that stays the same from term to term. It holds up to 16 bytes, more than
// any link name without one of its indices needs.
struct ShortText {
  char bytes[16] = {};
  unsigned size = 0;
};

constexpr void append_text(ShortText& text, std::string_view piece) {
  for (char c : piece) {
    if (text.size < sizeof text.bytes) text.bytes[text.size++] = c;
  }
}

constexpr ShortText short_text(std::string_view piece) {
  ShortText text;
  append_text(text, piece);
  return text;
}

inline void append_index(ShortText& text, int index) {
  char digits[16];
  std::size_t size = 0;
  for (unsigned rest = static_cast<unsigned>(index); size == 0 || rest > 0; rest /= 10) {
    digits[size++] = char('0' + rest % 10);
  }
  while (size > 0) append_text(text, std::string_view(&digits[--size], 1));
}

// The hot loops write through a cursor, a pointer into the buffer that stays
// in a register, and make room for a whole run of lines (each at most
// kLineRoom bytes) at once.
// The pieces are copied in whole words; the buffer's slack takes the excess.
constexpr std::size_t kLineRoom = 64;
static_assert(LpWriter::kSlack >= 16, "a short text is copied in whole");
static_assert(kMaxCandidates <= kIndexTableSize, "every candidate index has a table entry");

inline char* open_cursor(LpWriter& writer) { return writer.buffer + writer.used; }

inline void close_cursor(LpWriter& writer, char* at) {
  writer.used = static_cast<std::size_t>(at - writer.buffer);
}

// Makes room for `size` bytes (at most the buffer's size) at the cursor.
inline char* reserve_room(LpWriter& writer, char* at, std::size_t size) {
  if (at + size <= writer.buffer + LpWriter::kBufferSize) return at;
  close_cursor(writer, at);
  flush_output(writer);
  return open_cursor(writer);
}

// Room for a run of lines, one per candidate of a part, made at once.
constexpr std::size_t kCandidateLinesRoom = (kMaxCandidates + 1) * kLineRoom;
static_assert(kCandidateLinesRoom <= LpWriter::kBufferSize);

inline char* put_short_text(char* at, const ShortText& text) {
  std::memcpy(at, text.bytes, sizeof text.bytes);
  return at + text.size;
}

// `index` is a candidate, part, row or column number, so it has a table entry.
inline char* put_index(char* at, int index) {
  const IndexText& text = kIndexTexts[index];
  std::memcpy(at, text.digits, 4);
  return at + text.size;
}

// Link names wP,A,Q,B with one candidate index left to be written: the head
// "wP," with the tail ",Q,B", or the head "wP,A,Q," with no tail.
inline ShortText link_name_head(int first_part) {
  ShortText head;
  append_text(head, "w");
  append_index(head, first_part);
  append_text(head, ",");
  return head;
}

inline void append_link_name_head(ShortText& text, int first_part, int first_candidate,
                                  int second_part) {
  append_text(text, "w");
  append_index(text, first_part);
  append_text(text, ",");
  append_index(text, first_candidate);
  append_text(text, ",");
  append_index(text, second_part);
  append_text(text, ",");
}

inline ShortText link_name_head(int first_part, int first_candidate, int second_part) {
  ShortText head;
  append_link_name_head(head, first_part, first_candidate, second_part);
  return head;
}

inline ShortText link_name_tail(int second_part, int second_candidate) {
  ShortText tail;
  append_text(tail, ",");
  append_index(tail, second_part);
  append_text(tail, ",");
  append_index(tail, second_candidate);
  return tail;
}

// A line feed, then everything collected so far goes out.
inline void end_line(LpWriter& writer) {
  write_text(writer, "\n");
  flush_output(writer);
}

}  // namespace partsel
