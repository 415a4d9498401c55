// Work run on a thread of its own while the calling thread waits with the
// GIL released and looks for signals, so that Ctrl-C reaches Python during
// a long solve or a blocked open.
//
// A thread that the module starts gets its C++ runtime's thread-local data
// (the exception state) on first use, from malloc. The runtime is loaded
// with the module, so that data is allocated lazily, and a failed
// allocation there ends the process. start_worker_thread makes the
// allocation happen first, at a point where a failure is still only a
// refusal.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace partsel {

// Touches the C++ runtime's thread-local data of the calling thread after a
// trial allocation larger than that data has been made and freed, so that
// the runtime's allocation is served from memory just given back. False when
// even the trial allocation fails: no memory is left to start the work.
bool prepare_thread_local_data();

// The state a worker and its caller share; the worker keeps its own
// reference, so a caller that gives up waiting (after an interrupt) leaves
// the worker to finish and free it.
struct WorkerState {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool out_of_memory = false;  // the worker could not prepare and did no work
  std::exception_ptr failure;  // what work() threw, if anything
  std::function<void()> work;  // holds what it needs by value or shared pointer
};

enum class WorkerStart { kStarted, kNoThread, kOutOfMemory };

// Starts `state->work()` on a detached thread. kNoThread when no thread could
// be made (the caller may run the work itself).
WorkerStart start_worker_thread(const std::shared_ptr<WorkerState>& state);

// Waits at most `milliseconds` for the worker to finish; true once it has.
bool wait_for_worker(WorkerState& state, int milliseconds);

}  // namespace partsel
