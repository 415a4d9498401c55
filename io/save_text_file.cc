/*
 * Creates or empties the file, passes the whole text to write_all, and reports success only if
 * both the write and the close succeed.
 */
#include "io/save_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lp_writer/lp_writer.h"

namespace partsel {

bool save_text_file(const std::string& path, const std::string& text, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  int failed = write_all(fd, text.data(), text.size());
  // Asked while fd is still open, so that a failed write to a device or pipe does not unlink it.
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // An earlier write error keeps its own reason over one from close.
  if (close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) {
    // A cut picture is worse than none.
    if (regular) unlink(path.c_str());
    error = "cannot write " + path + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace partsel
