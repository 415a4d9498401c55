#include "apps/progress_line.h"

#include <chrono>
#include <cstdio>

namespace partsel {

void start_progress_line(ProgressLine& progress) {
  progress.thread = std::thread([&progress] {
    auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(progress.mutex);
    for (int seconds = 2;; seconds += 2) {
      if (progress.wake.wait_until(lock, started + std::chrono::seconds(seconds),
                                   [&] { return progress.stopping; })) {
        return;
      }
      if (progress.scenes > 1) {
        std::fprintf(stderr, "%s: still solving, %d s, %d of %d scenes done\n", progress.program,
                     seconds, progress.done.load(), progress.scenes);
      } else {
        std::fprintf(stderr, "%s: still solving, %d s\n", progress.program, seconds);
      }
    }
  });
}

void stop_progress_line(ProgressLine& progress) {
  {
    std::lock_guard<std::mutex> lock(progress.mutex);
    progress.stopping = true;
  }
  progress.wake.notify_all();
  if (progress.thread.joinable()) progress.thread.join();
}

}  // namespace partsel
