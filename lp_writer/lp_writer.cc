#include "lp_writer/lp_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace partsel {

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t wrote = write(fd, data, size);
    if (wrote > 0) {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void flush_output(LpWriter& writer) {
  if (writer.error == 0) writer.error = write_all(writer.fd, writer.buffer, writer.used);
  writer.used = 0;
}

void flush_lines(LpWriter& writer, const std::size_t* line_ends, int count) {
  std::size_t start = 0;
  for (int i = 0; i < count && writer.error == 0; ++i) {
    writer.error = write_all(writer.fd, writer.buffer + start, line_ends[i] - start);
    start = line_ends[i];
  }
  writer.used = 0;
}

void write_long_text(LpWriter& writer, std::string_view piece) {
  while (!piece.empty()) {
    reserve_output(writer, 1);
    std::size_t room = LpWriter::kBufferSize - writer.used;
    std::size_t part = piece.size() < room ? piece.size() : room;
    std::memcpy(writer.buffer + writer.used, piece.data(), part);
    writer.used += part;
    piece.remove_prefix(part);
  }
}

void write_large_index(LpWriter& writer, int index) {
  reserve_output(writer, 16);
  writer.used += static_cast<std::size_t>(
      std::to_chars(writer.buffer + writer.used, writer.buffer + writer.used + 16, index).ptr -
      (writer.buffer + writer.used));
}

}  // namespace partsel
