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

void refuse_exit_from_driver() {
  if (!in_driver) return;
  std::fflush(stdout);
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
  _exit(1);
}

}  // namespace

QuietStandardOutput::QuietStandardOutput() {
  std::fflush(stdout);
  if (log.fd >= 0) saved = fcntl(1, F_DUPFD_CLOEXEC, 0);
  if (log.fd < 0 || saved < 0 || dup2(log.fd, 1) < 0) failed = errno;
}

QuietStandardOutput::~QuietStandardOutput() {
  std::fflush(stdout);
  if (saved >= 0 && failed == 0) dup2(saved, 1);
  if (saved >= 0) close(saved);
}

std::string QuietStandardOutput::text() {
  std::fflush(stdout);
  std::string result;
  char chunk[4096];
  lseek(log.fd, 0, SEEK_SET);
  ssize_t got;
  while ((got = read(log.fd, chunk, sizeof chunk)) > 0) result.append(chunk, static_cast<std::size_t>(got));
  return result;
}

ExitGuard::ExitGuard(const QuietStandardOutput& log) {
  static bool guarded = std::atexit(refuse_exit_from_driver) == 0;
  (void)guarded;
  driver_log_fd = log.log.fd;
  in_driver = true;
}

ExitGuard::~ExitGuard() { in_driver = false; }

KeepInterruptHandler::KeepInterruptHandler() { sigaction(SIGINT, nullptr, &saved); }
KeepInterruptHandler::~KeepInterruptHandler() { sigaction(SIGINT, &saved, nullptr); }

void make_sure_of_reader_room(std::size_t text_size) {
  void* room = std::malloc(12 * text_size + (1 << 20));
  if (room == nullptr) throw std::bad_alloc();
  std::free(room);
}

}  // namespace partsel
