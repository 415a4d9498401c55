// The progress of a run on standard error, from a thread of its own (so no
// signal handler is involved): on a terminal one line rewritten in place
// and cleared at the end, elsewhere a line every two seconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace partsel {

struct ProgressLine {
  const char* program = "";
  int scenes = 1;            // how many scenes the run solves
  bool on_terminal = false;  // rewritten in place, or one line per report
  std::atomic<int> done{0};  // how many of them are finished
  std::mutex mutex;          // held while anything is written to standard error
  std::condition_variable wake;
  bool stopping = false;
  bool shown = false;  // the line stands on the terminal now
  std::thread thread;
};

// "3 of 12 scenes done, 6 s, about 18 s left" (the time left estimated from
// the scenes done so far; none before the first), or "solving, 4 s" for a
// run of one scene.
std::string progress_text(int done, int scenes, double seconds);

// Reports every half second on a terminal (every two seconds elsewhere)
// until stopped; stopping clears the line from the terminal.
void start_progress_line(ProgressLine& progress);
void stop_progress_line(ProgressLine& progress);

// Clears the progress line from the terminal and keeps it off while the
// returned lock is held, so that a report on standard output (the same
// terminal, often) starts on a line of its own; it is drawn again at its
// next report.
std::unique_lock<std::mutex> hold_progress_line(ProgressLine& progress);

// Writes `line` (with its line end) to standard error under
// hold_progress_line.
void print_beside_progress(ProgressLine& progress, const std::string& line);

}  // namespace partsel
