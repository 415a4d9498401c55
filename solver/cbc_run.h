// Running CBC's driver on a loaded model: dual simplex for the root LP and
// no preprocessing, the time limit, and the stop flag looked at by the
// search and the simplex.
#pragma once

#include <CbcModel.hpp>
#include <OsiClpSolverInterface.hpp>
#include <atomic>
#include <string>

#include "solver/cbc_process_guards.h"
#include "solver/scene_solution.h"

namespace partsel {

// Has the simplex of `solver` stop at the end of an iteration once *stop is
// set. Called before the CbcModel is made from `solver`, which copies it
// (a presolved copy would not report its iterations).
void stop_simplex_on_flag(OsiClpSolverInterface& solver, const std::atomic<int>* stop);

// Solves `model` with the time limit and the stop flag of `options`, CBC's
// messages (already handed to the model) in `messages`; `seconds` is the
// time the driver took.
void run_cbc(CbcModel& model, const SolveOptions& options, const CbcMessageLog& messages,
             double& seconds);

}  // namespace partsel
