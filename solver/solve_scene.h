// Solving a scene: the one place that routes it to its engine. The exact
// engine keeps no state outside the call, so any number of threads may
// solve at once; the CBC route runs one call at a time, as CBC's driver
// keeps global state. CBC's messages go to a log of its own, never to the
// process's standard output.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// Solves the scene with the engine that `options` name. Returns false with
// a one-line reason in `error` when the model cannot be solved (written,
// read, or is infeasible) or the solver fails.
bool solve_scene(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                 SceneSolution& solution, std::string& error);

}  // namespace partsel
