#include "lp_writer/lp_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace partsel {

void flush_output(LpWriter& writer) {
  std::size_t done = 0;
  while (writer.error == 0 && done < writer.used) {
    ssize_t wrote = write(writer.fd, writer.buffer + done, writer.used - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      writer.error = errno;
    }
  }
  writer.used = 0;
}

void write_index(LpWriter& writer, int index) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, index);
  write_text(writer, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void write_cost(LpWriter& writer, double cost) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, cost, std::chars_format::general, 6);
  write_text(writer, std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void write_selection_name(LpWriter& writer, int part, int candidate) {
  write_text(writer, "xx");
  write_index(writer, part);
  write_text(writer, ",");
  write_index(writer, candidate);
}

void write_link_name(LpWriter& writer, int first_part, int first_candidate, int second_part,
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

void write_cell_indices(LpWriter& writer, int column, int row) {
  write_index(writer, column);
  write_text(writer, ",");
  write_index(writer, row);
}

void end_line(LpWriter& writer) {
  write_text(writer, "\n");
  flush_output(writer);
}

}  // namespace partsel
