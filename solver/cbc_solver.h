// The route through the model's text: the scene's model is written as the
// generators write it, made portable, read by CBC's library and solved.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// Checks that CBC read every row, column and integer variable of the model,
// then solves it with dual simplex and no preprocessing. `options.engine`
// is not looked at.
bool solve_with_cbc(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                    SceneSolution& solution, std::string& error);

}  // namespace partsel
