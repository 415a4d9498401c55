// What the process needs guarded while CBC's library runs inside it: its
// messages kept off our standard output, the exit its cut generators take
// when short of memory turned into a failure, the SIGINT handler its driver
// leaves behind put back, and room for its reader made sure of first.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include "io/scratch_file.h"

namespace partsel {

// CBC writes its messages to standard output; while this lives they go to a
// scratch file instead. Nothing is redirected when that cannot be done
// whole (short of file descriptors, say); `failed` then holds the errno.
struct QuietStandardOutput {
  int saved = -1;
  int failed = 0;
  ScratchFile log;
  QuietStandardOutput();
  ~QuietStandardOutput();
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;
  // What CBC has written so far.
  std::string text();
};

// While this lives, an exit from the process (CBC's cut generators call
// exit(0) when they run short of memory, having said so in `log`) ends it
// with status 1 and CBC's last words on standard error instead.
struct ExitGuard {
  explicit ExitGuard(const QuietStandardOutput& log);
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

// CBC's driver leaves a SIGINT handler of its own behind, which refers to
// the model it solved; the handler before it is put back when this ends.
struct KeepInterruptHandler {
  struct sigaction saved {};
  KeepInterruptHandler();
  ~KeepInterruptHandler();
};

// CBC's LP reader does not check its allocations (it dies on a null pointer
// when short of memory); it takes up to about 11 times the text's size.
// Throws std::bad_alloc when that room cannot be had now.
void make_sure_of_reader_room(std::size_t text_size);

}  // namespace partsel
