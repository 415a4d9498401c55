// The one place where the model's text takes its form and leaves the
// program. The writer collects bytes in its own fixed buffer and hands them
// to write(2) when the buffer is full and at every flushed end of line; it
// takes the place of the C library's output buffer, so each byte is copied
// once. After a failed write it keeps the error and drops all further text.
#pragma once

#include <cstddef>
#include <string_view>

namespace partsel {

struct LpWriter {
  static constexpr std::size_t kBufferSize = 1 << 16;

  int fd = 1;
  int error = 0;  // errno of the first failed write, 0 while all went well
  std::size_t used = 0;
  char buffer[kBufferSize];
};

void flush_output(LpWriter& writer);

inline void write_text(LpWriter& writer, std::string_view piece) {
  if (writer.used + piece.size() > LpWriter::kBufferSize) flush_output(writer);
  for (char c : piece) writer.buffer[writer.used++] = c;
}

// A non-negative index in plain decimal.
void write_index(LpWriter& writer, int index);

// A cost in general notation with 6 significant digits, as "%.6g" gives it.
void write_cost(LpWriter& writer, double cost);

// xx<part>,<candidate>
void write_selection_name(LpWriter& writer, int part, int candidate);

// w<first part>,<first candidate>,<second part>,<second candidate>
void write_link_name(LpWriter& writer, int first_part, int first_candidate, int second_part,
                     int second_candidate);

// <column>,<row>; the letter y comes with the piece before.
void write_cell_indices(LpWriter& writer, int column, int row);

// A line feed, then everything collected so far goes out.
void end_line(LpWriter& writer);

}  // namespace partsel
