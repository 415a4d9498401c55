#include "python/worker_thread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <new>

namespace partsel {
namespace {

void* run_worker(void* argument) {
  std::unique_ptr<std::shared_ptr<WorkerState>> held(
      static_cast<std::shared_ptr<WorkerState>*>(argument));
  WorkerState& state = **held;
  bool prepared = prepare_thread_local_data();
  std::exception_ptr failure;
  if (prepared) {
    try {
      state.work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  std::lock_guard<std::mutex> guard(state.lock);
  state.failure = failure;
  state.out_of_memory = !prepared;
  state.done = true;
  state.finished.notify_all();
  return nullptr;
}

}  // namespace

bool prepare_thread_local_data() {
  // The runtime's block is well under a kilobyte; 64 KiB leaves room for
  // the allocator's own bookkeeping in a fresh thread.
  void* room = std::malloc(1 << 16);
  if (room == nullptr) return false;
  std::free(room);
  // The runtime's exception state, allocated on its first use; kept in a
  // volatile so that the call is made (the function is declared pure).
  void* volatile state = abi::__cxa_get_globals();
  (void)state;
  return true;
}

WorkerStart start_worker_thread(const std::shared_ptr<WorkerState>& state) {
  if (!prepare_thread_local_data()) return WorkerStart::kOutOfMemory;
  auto* held = new (std::nothrow) std::shared_ptr<WorkerState>(state);
  if (held == nullptr) return WorkerStart::kOutOfMemory;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, run_worker, held) != 0) {
    delete held;
    return WorkerStart::kNoThread;
  }
  pthread_detach(thread);
  return WorkerStart::kStarted;
}

bool wait_for_worker(WorkerState& state, int milliseconds) {
  std::unique_lock<std::mutex> guard(state.lock);
  return state.finished.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                 [&] { return state.done; });
}

}  // namespace partsel
