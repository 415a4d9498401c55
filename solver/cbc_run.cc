#include "solver/cbc_run.h"

#include <CbcEventHandler.hpp>
#include <CbcSolver.hpp>
#include <ClpEventHandler.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "solver/cbc_process_guards.h"

namespace partsel {
namespace {

// CBC's search and CLP's simplex stop soon after *flag is set (on a signal,
// say): the search at its next event, the simplex at the end of an
// iteration. The library's own classes for this are subclassed because that
// is how it takes them.
struct StopSearchOnFlag : CbcEventHandler {
  const std::atomic<int>* flag;
  explicit StopSearchOnFlag(const std::atomic<int>* stop_flag) : flag(stop_flag) {}
  CbcAction event(CbcEvent) override { return *flag != 0 ? CbcAction::stop : CbcAction::noAction; }
  CbcEventHandler* clone() const override { return new StopSearchOnFlag(*this); }
};

struct StopSimplexOnFlag : ClpEventHandler {
  const std::atomic<int>* flag;
  explicit StopSimplexOnFlag(const std::atomic<int>* stop_flag) : flag(stop_flag) {}
  int event(Event which) override { return which == endOfIteration && *flag != 0 ? 0 : -1; }
  ClpEventHandler* clone() const override { return new StopSimplexOnFlag(*this); }
};

}  // namespace

void stop_simplex_on_flag(OsiClpSolverInterface& solver, const std::atomic<int>* stop) {
  StopSimplexOnFlag handler(stop);
  solver.getModelPtr()->passInEventHandler(&handler);  // which keeps a copy
}

void run_cbc(CbcModel& model, const SolveOptions& options, const CbcMessageLog& messages,
             double& seconds) {
  if (options.stop != nullptr) {
    StopSearchOnFlag stop_search(options.stop);
    model.passInEventHandler(&stop_search);  // which keeps a copy
  }
  CbcMain0(model);
  // Dual simplex for the root LP and no preprocessing reach the same
  // optimum several times sooner on these models than the defaults.
  // All of the limit's digits (std::to_string keeps six decimals: 1e-7 would
  // be 0, and 1e300 three hundred digits), read back by CBC as the same double.
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.17g", options.time_limit_seconds);
  std::vector<const char*> arguments = {"partsel_solve", "-log",        "0",
                                        "-dualSimplex",  "-preprocess", "off"};
  if (std::isfinite(options.time_limit_seconds)) {
    arguments.push_back("-seconds");
    arguments.push_back(limit);
  }
  arguments.push_back("-solve");
  arguments.push_back("-quit");
  auto started = std::chrono::steady_clock::now();
  {
    ExitGuard exit_guard(messages);
    KeepInterruptHandler keep_interrupt_handler;
    CbcMain1(static_cast<int>(arguments.size()), arguments.data(), model);
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace partsel
