// The engine built for the scene's own structure: the model as its text
// states it, solved exactly by branch and bound over the tree of parts.
#pragma once

#include <string>

#include "solver/scene_solution.h"

namespace partsel {

// Solves the integer model. `options.kind` must be the integer model and
// `options.engine` is not looked at.
bool solve_exactly(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                   SceneSolution& solution, std::string& error);

}  // namespace partsel
