/*
 * Turns the state CBC is left in into a SceneSolution, or into an error text and false. A run ends
 * as optimal, as stopped with the pose found so far, or as stopped without one, which still counts
 * as an answer. Each part then gets the candidate whose selection column has the largest value.
 * Credited cells are added to what the solution already holds, so it has to arrive with zero
 * there.
 */
#include "solver/cbc_answer.h"

#include <cmath>
#include <limits>

#include "model/objective_terms.h"

namespace partsel {

// Infinite costs make any real pose compare better; -1 stands for no candidate.
void mark_stopped_without_pose(SceneSolution& solution, double bound) {
  for (int p = 0; p < kPartCount; ++p) {
    solution.picked[p] = -1;
    solution.picked_value[p] = 0;
  }
  solution.status = SolveStatus::kStopped;
  solution.objective = std::numeric_limits<double>::infinity();
  solution.bound = bound;
  solution.gap = std::numeric_limits<double>::infinity();
  solution.link_costs = std::numeric_limits<double>::infinity();
  solution.credited_cells = 0;
}

bool read_cbc_answer(const CbcModel& model, const CbcColumns& columns, const SolveOptions& options,
                     SceneSolution& solution, std::string& error) {
  // A raised stop flag outranks CBC's own verdict: neither infeasible nor optimal is then
  // accepted.
  const bool flagged = options.stop != nullptr && *options.stop != 0;
  if (model.isProvenInfeasible() && !flagged) {
    error = "the model is infeasible";
    return false;
  }
  const bool integer = options.kind == ModelKind::kInteger;
  const double* values = integer ? model.bestSolution() : model.solver()->getColSolution();
  if (model.isProvenOptimal() && values != nullptr && !flagged) {
    solution.status = SolveStatus::kOptimal;
  } else if (integer && (model.isSecondsLimitReached() || flagged) && values != nullptr) {
    // Only an integer run can stop with a pose; a stopped relaxation's column values are not used.
    solution.status = SolveStatus::kStopped;
  } else if (flagged || model.isSecondsLimitReached()) {
    // CBC's bound is a proven one only once its root LP is solved.
    double bound = model.getBestPossibleObjValue();
    const bool proven = integer && std::fabs(bound) < 1e300;
    mark_stopped_without_pose(solution, proven ? bound : -std::numeric_limits<double>::infinity());
    return true;
  } else {
    error = "CBC stopped without " + std::string(values == nullptr ? "a solution" : "an optimum") +
            " (status " + std::to_string(model.status()) + ", secondary status " +
            std::to_string(model.secondaryStatus()) + ")";
    return false;
  }
  solution.objective = integer ? model.getObjValue() : model.solver()->getObjValue();
  solution.bound = solution.status == SolveStatus::kOptimal ? solution.objective
                                                            : model.getBestPossibleObjValue();
  solution.gap = relative_gap(solution.objective, solution.bound);
  for (int p = 0; p < kPartCount; ++p) {
    solution.picked[p] = -1;
    solution.picked_value[p] = 0;
  }
  // Without preprocessing the solver keeps the columns in the order read.
  for (int j : columns.cell_columns) solution.credited_cells += values[j];
  for (std::size_t k = 0; k < columns.selection_columns.size(); ++k) {
    int part = columns.selection_parts[k];
    double value = values[columns.selection_columns[k]];
    // The first column is taken even at 0, and ties keep the earlier one: 0.2, 0.4, 0.4 picks the
    // second.
    if (solution.picked[part] < 0 || value > solution.picked_value[part]) {
      solution.picked[part] = columns.selection_candidates[k];
      solution.picked_value[part] = value;
    }
  }
  // The objective is link costs less the credit, so adding the credit back leaves the link costs.
  solution.link_costs = solution.objective + kCellCredit * solution.credited_cells;
  return true;
}

}  // namespace partsel
