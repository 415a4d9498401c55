// The scene's model made ready for CBC: written as the generators write it,
// made portable, read by CBC's LP reader, and checked to be the whole model
// before it is loaded into CBC's solver.
#pragma once

#include <OsiClpSolverInterface.hpp>
#include <string>
#include <vector>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/cbc_process_guards.h"
#include "solver/scene_solution.h"

namespace partsel {

// Where the pose is read back from: the selection columns with their part
// and candidate, and the cell columns.
struct CbcColumns {
  std::vector<int> selection_columns, selection_parts, selection_candidates, cell_columns;
};

// CBC's simplex stops the process on an objective coefficient of magnitude
// 1e25 or more (an assertion), and calls feasible models with coefficients
// near 1e19 infeasible; so every coefficient is checked against this limit
// before the solve. Below 2^53 a double holds every whole cost exactly.
constexpr double kMaxCbcCost = 1e15;

// Loads the model of `options.kind` into `solver`, having checked that CBC
// read every row, column and integer variable and that no cost is beyond
// kMaxCbcCost; notes the size CBC read in `solution.columns` and `rows`.
// The reader's messages go to `messages`. Returns false with the reason in
// `error`, kStoppedBeforePose when *options.stop is set between the steps.
bool read_model_into_cbc(const CandidateStore& store, const MaskGrid& mask,
                         const SolveOptions& options, CbcMessageLog& messages,
                         OsiClpSolverInterface& solver, CbcColumns& columns,
                         SceneSolution& solution, std::string& error);

inline const char kStoppedBeforePose[] = "stopped before CBC found a pose";

// True, with kStoppedBeforePose in `error`, when the stop flag is set.
bool stop_requested(const SolveOptions& options, std::string& error);

}  // namespace partsel
