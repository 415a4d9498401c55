// SIGINT, SIGTERM and SIGHUP during a run of partsel_solve: held back in
// every thread and taken by one of its own, which notes the signal for the
// solves to poll and then ends the run as the signal would have.
#pragma once

#include <atomic>

namespace partsel {

// The number of the signal that came, 0 until one does; the solves poll it.
extern std::atomic<int> stop_signal;
// Pictures being written now, which the end of the run waits for.
extern std::atomic<int> pictures_being_written;

// Holds the signals back in this thread and every thread it starts, and
// starts the one that takes them. A signal that the run was started with
// ignored (as by nohup) stays ignored. Without a thread to spare, the
// signals keep their default action.
void watch_stop_signals();

// Ends the run by the default action of the signal that came.
[[noreturn]] void end_by_stop_signal();

}  // namespace partsel
