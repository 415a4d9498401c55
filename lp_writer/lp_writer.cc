/*
 * Moves the model's text from the writer's buffer to its descriptor, for plain writer calls and an
 * open cursor alike. Both routes end in write_all and keep its first error in the writer, after
 * which the buffer is still emptied but nothing more is sent. The cursor's routes leave the
 * writer's count of used bytes alone, as the cursor sets it on closing.
 */
#include "lp_writer/lp_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>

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

void fail_cursor_open() {
  std::fputs("partsel: the model writer was used while a cursor was open on it\n", stderr);
  std::abort();
}

namespace {

void send(LpWriter& writer, std::size_t size) {
  if (writer.error == 0) writer.error = write_all(writer.fd, writer.buffer, size);
}

}  // namespace

void flush_output(LpWriter& writer) {
  check_no_cursor(writer);
  send(writer, writer.used);
  writer.used = 0;
}

char* RunCursor::send_before(LpWriter& writer, char* at) {
  send(writer, static_cast<std::size_t>(at - writer.buffer));
  return writer.buffer;
}

char* RunCursor::send_lines_before(LpWriter& writer, const std::size_t* line_ends, int count) {
  std::size_t start = 0;
  // Ends 5 and 12 give two writes, bytes 0 to 4 and 5 to 11.
  for (int i = 0; i < count && writer.error == 0; ++i) {
    writer.error = write_all(writer.fd, writer.buffer + start, line_ends[i] - start);
    start = line_ends[i];
  }
  return writer.buffer;
}

void write_long_text(LpWriter& writer, std::string_view piece) {
  while (!piece.empty()) {
    reserve_output(writer, 1);
    // At least 1, since the call above empties a full buffer: with 10 bytes free, 100 go in as 10,
    // then 90.
    std::size_t room = LpWriter::kBufferSize - writer.used;
    std::size_t part = piece.size() < room ? piece.size() : room;
    std::memcpy(writer.buffer + writer.used, piece.data(), part);
    writer.used += part;
    piece.remove_prefix(part);
  }
}

void write_large_index(LpWriter& writer, int index) {
  // A 32-bit int takes at most 11 characters, sign included, so the conversion always fits.
  reserve_output(writer, 16);
  writer.used += static_cast<std::size_t>(
      std::to_chars(writer.buffer + writer.used, writer.buffer + writer.used + 16, index).ptr -
      (writer.buffer + writer.used));
}

}  // namespace partsel
