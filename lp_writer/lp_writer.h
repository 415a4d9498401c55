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
  int error = 0;             // errno of the first failed write, 0 while all went well
  bool cursor_open = false;  // a RunCursor is writing; see below
  std::size_t used = 0;
  char buffer[kBufferSize + kSlack];
};

// Stops the program: the writer was used while a RunCursor was open on it.
[[noreturn]] void fail_cursor_open();

// Every operation of the writer but the cursor's own starts here.
inline void check_no_cursor(const LpWriter& writer) {
  if (writer.cursor_open) fail_cursor_open();
}

void flush_output(LpWriter& writer);

// Writes all of `data` to `fd`, resuming short and interrupted writes.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, const char* data, std::size_t size);

// Makes room for `size` more bytes.
inline void reserve_output(LpWriter& writer, std::size_t size) {
  check_no_cursor(writer);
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

// The pieces are copied in whole words; the buffer's slack takes the excess.
static_assert(LpWriter::kSlack >= sizeof(ShortText::bytes), "a short text is copied in whole");
static_assert(kMaxCandidates <= kIndexTableSize, "every candidate index has a table entry");

// Room for a run of lines, one per candidate of a part (each at most
// kLineRoom bytes), made at once.
constexpr std::size_t kLineRoom = 64;
constexpr std::size_t kCandidateLinesRoom = (kMaxCandidates + 1) * kLineRoom;
static_assert(kCandidateLinesRoom <= LpWriter::kBufferSize);

// The only way to write inside a run of lines: a cursor into the writer's
// buffer that stays in a register, with room made for the whole run at
// once. While it is open the writer's own count of bytes lags behind it,
// so nothing else may write through the writer until the cursor closes;
// the cursor offers all that a run needs, a flushed line end among it, and
// any other use of the writer stops the program (check_no_cursor).
class RunCursor {
 public:
  explicit RunCursor(LpWriter& writer) : writer_(writer), at_(writer.buffer + writer.used) {
    check_no_cursor(writer);
    writer.cursor_open = true;
  }
  ~RunCursor() {
    writer_.used = offset();
    writer_.cursor_open = false;
  }
  RunCursor(const RunCursor&) = delete;
  RunCursor& operator=(const RunCursor&) = delete;

  // Makes room for `size` bytes (at most the buffer's size), sending what
  // waits first when they would not fit.
  void reserve(std::size_t size) {
    if (at_ + size > writer_.buffer + LpWriter::kBufferSize) at_ = send_before(writer_, at_);
  }

  void put(const ShortText& text) {
    std::memcpy(at_, text.bytes, sizeof text.bytes);
    at_ += text.size;
  }

  // The first `size` of `bytes`, which holds at least `copied` bytes; all
  // `copied` are copied, in whole words.
  void put(const char* bytes, std::size_t copied, std::size_t size) {
    std::memcpy(at_, bytes, copied);
    at_ += size;
  }

  // `index` is a candidate, part, row or column number, so it has a table entry.
  void put_index(int index) {
    const IndexText& text = kIndexTexts[index];
    std::memcpy(at_, text.digits, 4);
    at_ += text.size;
  }

  void put_cost(double cost) { at_ += format_cost(at_, cost); }

  // |cost|, whose figures `run` holds at `i`, as format_cost writes it.
  void put_cost_magnitude(const CostDigitRun& run, int i, double cost) {
    at_ = ::partsel::put_cost_magnitude(at_, run, i, cost);
  }

  // A line feed, then everything waiting goes out.
  void end_flushed_line() {
    *at_++ = '\n';
    at_ = send_before(writer_, at_);
  }

  // Where the cursor stands, counted from the buffer's start.
  std::size_t offset() const { return static_cast<std::size_t>(at_ - writer_.buffer); }

  // Sends everything before the cursor in `count` writes, each ending at one
  // of `line_ends` (offsets, rising, the last one at the cursor).
  void send_lines(const std::size_t* line_ends, int count) {
    at_ = send_lines_before(writer_, line_ends, count);
  }

 private:
  // Send everything before `at`, or before the cursor in pieces, and return
  // where the buffer starts again.
  static char* send_before(LpWriter& writer, char* at);
  static char* send_lines_before(LpWriter& writer, const std::size_t* line_ends, int count);

  LpWriter& writer_;
  char* at_;
};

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
