/*
 * Runs a thread that wakes at fixed intervals and writes the progress to standard error until it
 * is told to stop. The thread holds the mutex through each write, so a caller that keeps the lock
 * from hold_progress_line can print without being interrupted. The thread uses the ProgressLine by
 * reference, so the object must outlive it; stop_progress_line sets the flag, wakes the thread and
 * joins it.
 */
#include "apps/progress_line.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace partsel {
namespace {

// "42 s", "3 min 05 s", "2 h 03 min".
std::string duration_text(double seconds) {
  // Rounding comes before the choice of units, so 59.6 becomes "1 min 00 s" and not "60 s".
  long whole = std::lround(seconds);
  char text[48];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%ld s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
  }
  return text;
}

// Erases the line the cursor is on (a carriage return, then the ANSI erase
// to the end of the line).
const char kClearLine[] = "\r\033[K";

}  // namespace

std::string progress_text(int done, int scenes, double seconds) {
  if (scenes <= 1) return "solving, " + duration_text(seconds);
  std::string text = std::to_string(done) + " of " + std::to_string(scenes) + " scenes done, " +
                     duration_text(seconds);
  // The test keeps done = 0 out of the division. With 2 of 10 done after 30 s, 30 / 2 * 8 gives
  // 120, shown as "2 min 00 s".
  if (done > 0 && done < scenes) {
    text += ", about " + duration_text(seconds / done * (scenes - done)) + " left";
  }
  return text;
}

void start_progress_line(ProgressLine& progress) {
  progress.thread = std::thread([&progress] {
    const auto started = std::chrono::steady_clock::now();
    const auto interval = std::chrono::milliseconds(progress.on_terminal ? 500 : 2000);
    std::unique_lock<std::mutex> lock(progress.mutex);
    // Each deadline is counted from the one before, not from the present, so the time spent
    // writing does not add up.
    for (auto next = started + interval;; next += interval) {
      // The wait releases the mutex and takes it back before returning. The flag is tested before
      // sleeping too, so a stop made before the thread gets here is not lost.
      if (progress.wake.wait_until(lock, next, [&] { return progress.stopping; })) return;
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::string text = progress_text(progress.done, progress.scenes, seconds);
      if (progress.on_terminal) {
        std::fprintf(stderr, "%s%s: %s", kClearLine, progress.program, text.c_str());
        progress.shown = true;
      } else {
        std::fprintf(stderr, "%s: %s\n", progress.program, text.c_str());
      }
      std::fflush(stderr);
    }
  });
}

void stop_progress_line(ProgressLine& progress) {
  {
    std::lock_guard<std::mutex> lock(progress.mutex);
    progress.stopping = true;
  }
  progress.wake.notify_all();
  // A progress line that was never started has no thread to join. After the join shown can be read
  // without the lock.
  if (progress.thread.joinable()) progress.thread.join();
  if (progress.shown) std::fputs(kClearLine, stderr);
  progress.shown = false;
}

std::unique_lock<std::mutex> hold_progress_line(ProgressLine& progress) {
  std::unique_lock<std::mutex> lock(progress.mutex);
  if (progress.shown) {
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
  }
  progress.shown = false;
  // The mutex passes to the caller, who must release it before calling print_beside_progress or
  // stop_progress_line, since both lock it again.
  return lock;
}

void print_beside_progress(ProgressLine& progress, const std::string& line) {
  auto held = hold_progress_line(progress);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace partsel
