// Running CBC's driver on a loaded model: dual simplex for the root LP and
// no preprocessing, the time limit, and the stop flag looked at by the
// search and the simplex.
#pragma once

#include <CbcModel.hpp>
#include <OsiClpSolverInterface.hpp>
#include <atomic>
#include <string>

#include "solver/scene_solution.h"

namespace partsel {

// Has the simplex of `solver` stop at the end of an iteration once *stop is
// set. Called before the CbcModel is made from `solver`, which copies it
// (a presolved copy would not report its iterations).
void stop_simplex_on_flag(OsiClpSolverInterface& solver, const std::atomic<int>* stop);

// Solves `model` with the time limit and the stop flag of `options`, CBC's
// messages kept off standard output; `seconds` is the time the driver took.
// Returns false with the reason in `error` when they cannot be kept apart.
bool run_cbc(CbcModel& model, const SolveOptions& options, double& seconds, std::string& error);

}  // namespace partsel
