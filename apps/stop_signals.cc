#include "apps/stop_signals.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace partsel {

// SIGINT, SIGTERM and SIGHUP are held back in every thread and taken by one
// that notes which came in `stop_signal`, which the solves poll. (A handler
// would not do: CBC's driver and its simplex point SIGINT at handlers of
// their own while they run, and those swallow it.) No report is printed
// after the signal, and the run ends as the signal would have ended it, at
// the latest half a second later, whatever it is doing (CBC reading a large
// model or presolving it, say, polls nothing). That leaves nothing behind:
// the solves' scratch files have no names, and a picture being written is
// waited for (a few seconds at most), so that none is left cut.
std::atomic<int> stop_signal{0};
std::atomic<int> pictures_being_written{0};

namespace {

sigset_t stop_signals;

}  // namespace

[[noreturn]] void end_by_stop_signal() {
  int number = stop_signal;
  std::signal(number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, number);
  raise(number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  std::_Exit(128 + number);
}

void watch_stop_signals() {
  sigemptyset(&stop_signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&stop_signals, number);
  }
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    std::thread([] {
      int number = 0;
      if (sigwait(&stop_signals, &number) != 0) return;
      stop_signal = number;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (int wait = 0; pictures_being_written > 0 && wait < 500; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      end_by_stop_signal();
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  }
}

}  // namespace partsel
