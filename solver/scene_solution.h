// What solving a scene gives: the value of every selection variable, the
// pick of each part, and the figures of the solution.
#pragma once

#include <string>

#include "lp_writer/sections.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"

namespace partsel {

struct SceneSolution {
  ModelKind kind = ModelKind::kInteger;
  // Per part, the candidate with the largest selection value (-1 for a part
  // without candidates), and that value (1 in an integer solution).
  int picked[kPartCount] = {};
  double picked_value[kPartCount] = {};
  double objective = 0;
  double link_costs = 0;      // objective + 20 for every credited cell
  double credited_cells = 0;  // the sum of the cell variables
  std::string status;         // "optimal"
  double solve_seconds = 0;
  int columns = 0, rows = 0;  // the size of the model the solver read
};

// Builds the model of the scene as the generators write it, hands its
// portable text to CBC, checks that CBC read every row and column, and
// solves it. Returns false with a one-line reason in `error` when the model
// cannot be written or read, is infeasible, or the solver fails.
bool solve_scene(const CandidateStore& store, const MaskGrid& mask, ModelKind kind,
                 SceneSolution& solution, std::string& error);

}  // namespace partsel
