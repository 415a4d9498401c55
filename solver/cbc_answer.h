// Reading CBC's answer back: the status it reached, the objective and the
// bound, and the pose from the values of the selection and cell columns.
#pragma once

#include <CbcModel.hpp>
#include <string>

#include "solver/cbc_model_reading.h"
#include "solver/scene_solution.h"

namespace partsel {

// Fills `solution` from the solved `model` (its status, figures and pose).
// A solve stopped by the time limit or the stop flag before CBC found a pose
// is stopped without one (see mark_stopped_without_pose). Returns false with
// the reason in `error` when CBC proved the model infeasible, or ended
// without a pose for any other reason.
bool read_cbc_answer(const CbcModel& model, const CbcColumns& columns, const SolveOptions& options,
                     SceneSolution& solution, std::string& error);

// A stopped solve that has no pose to show: every part unpicked, the
// objective and the link costs +inf, `bound` (-inf when nothing was proven)
// and an infinite gap.
void mark_stopped_without_pose(SceneSolution& solution, double bound);

}  // namespace partsel
