// What the process needs guarded while CBC's library runs inside it: its
// messages kept in a log of their own, the exit its cut generators take
// when short of memory turned into a failure, the SIGINT handler its driver
// leaves behind put back, and room for its reader made sure of first.
#pragma once

#include <CoinMessageHandler.hpp>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

#include "io/scratch_file.h"

namespace partsel {

// CBC's messages, written by a message handler of their own into a scratch
// file, so that the process's standard output (and whatever other threads
// print on it) is never touched. The handler is handed to CBC's reader, its
// solver and its model, which must not outlive it. `failed` holds the errno
// when the file cannot be made; `handler` then writes nowhere.
struct CbcMessageLog {
  ScratchFile log;
  std::FILE* file = nullptr;
  int failed = 0;
  CoinMessageHandler handler;
  CbcMessageLog();
  ~CbcMessageLog();
  CbcMessageLog(const CbcMessageLog&) = delete;
  CbcMessageLog& operator=(const CbcMessageLog&) = delete;
  // What CBC has written so far.
  std::string text();
};

// While this lives, an exit from the process (CBC's cut generators call
// exit(0) when they run short of memory, having said so in `log`) ends it
// with status 1 and CBC's last words on standard error instead.
struct ExitGuard {
  explicit ExitGuard(const CbcMessageLog& log);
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
