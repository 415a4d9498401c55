/*
 * Shields the process from CBC's side effects. The message log gives CBC a stream onto a scratch
 * file, and ExitGuard publishes that stream and its descriptor in file-level variables for the
 * exit handler to read. Those variables hold one log, so guarded runs must not overlap.
 */
#include "solver/cbc_process_guards.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace partsel {
namespace {

bool in_driver = false;
int driver_log_fd = -1;
std::FILE* driver_log_file = nullptr;

// Once registered it runs at every normal exit, so it does nothing unless a guard is alive.
void refuse_exit_from_driver() {
  if (!in_driver) return;
  if (driver_log_file != nullptr) std::fflush(driver_log_file);
  char log[512];
  ssize_t got = driver_log_fd >= 0 ? pread(driver_log_fd, log, sizeof log - 1, 0) : -1;
  // Its words on one line, each run of white space one blank.
  std::string words;
  for (ssize_t i = 0; i < got; ++i) {
    bool blank = log[i] == ' ' || log[i] == '\n' || log[i] == '\t' || log[i] == '\r';
    if (!blank) words += log[i];
    if (blank && !words.empty() && words.back() != ' ') words += ' ';
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  std::fprintf(stderr, "%s: CBC ended the process while solving%s%s\n",
               program_invocation_short_name, words.empty() ? "" : ": ", words.c_str());
  std::fflush(stderr);
  // exit must not be called again from an atexit handler; _exit ends the process at once with
  // status 1.
  _exit(1);
}

}  // namespace

CbcMessageLog::CbcMessageLog() {
  int copy = log.fd >= 0 ? fcntl(log.fd, F_DUPFD_CLOEXEC, 0) : -1;
  file = copy >= 0 ? fdopen(copy, "w") : nullptr;
  if (file == nullptr) {
    // Saved before close, which may change errno.
    failed = errno;
    if (copy >= 0) close(copy);
  }
  // Without a file of its own the handler would write to standard output.
  handler.setFilePointer(file);
  handler.setLogLevel(0);
}

CbcMessageLog::~CbcMessageLog() {
  if (file != nullptr) std::fclose(file);
}

std::string CbcMessageLog::text() {
  std::string result;
  if (file == nullptr) return result;
  std::fflush(file);
  char chunk[4096];
  ssize_t got;
  // The stream's descriptor shares its file offset with log.fd; pread leaves that offset where the
  // next write belongs.
  for (off_t at = 0; (got = pread(log.fd, chunk, sizeof chunk, at)) > 0; at += got) {
    result.append(chunk, static_cast<std::size_t>(got));
  }
  return result;
}

ExitGuard::ExitGuard(const CbcMessageLog& log) {
  static bool guarded = std::atexit(refuse_exit_from_driver) == 0;
  (void)guarded;
  if (log.file != nullptr) std::fflush(log.file);
  driver_log_fd = log.log.fd;
  driver_log_file = log.file;
  in_driver = true;
}

ExitGuard::~ExitGuard() { in_driver = false; }

KeepInterruptHandler::KeepInterruptHandler() { sigaction(SIGINT, nullptr, &saved); }
KeepInterruptHandler::~KeepInterruptHandler() { sigaction(SIGINT, &saved, nullptr); }

void make_sure_of_reader_room(std::size_t text_size) {
  // A text of 10 MiB asks for 121 MiB, given back at once for the reader to take.
  void* room = std::malloc(12 * text_size + (1 << 20));
  if (room == nullptr) throw std::bad_alloc();
  std::free(room);
}

}  // namespace partsel
