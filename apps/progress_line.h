// A line on standard error every two seconds while a run goes on, from a
// thread of its own (so no signal handler is involved).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace partsel {

struct ProgressLine {
  const char* program = "";
  int scenes = 1;               // how many scenes the run solves
  std::atomic<int> done{0};     // how many of them are finished
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

// "partsel_solve: still solving, 4 s" (and ", 3 of 12 scenes done" when the
// run has more than one scene), every two seconds until stopped.
void start_progress_line(ProgressLine& progress);
void stop_progress_line(ProgressLine& progress);

}  // namespace partsel
