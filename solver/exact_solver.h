// The engine built for the scene's own structure: the model as its text
// states it, solved exactly by branch and bound over the tree of parts.
#pragma once

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// Solves the integer model (`options.kind` and `options.engine` are not
// looked at); it cannot fail.
void solve_exactly(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                   SceneSolution& solution);

}  // namespace partsel
