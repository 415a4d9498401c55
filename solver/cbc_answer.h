// Reading CBC's answer back: the status it reached, the objective and the
// bound, and the pose from the values of the selection and cell columns.
#pragma once

#include <CbcModel.hpp>
#include <string>

#include "solver/cbc_model_reading.h"
#include "solver/scene_solution.h"

namespace partsel {

// Fills `solution` from the solved `model` (its status, figures and pose).
// Returns false with the reason in `error` when CBC proved the model
// infeasible, or stopped without a pose to report.
bool read_cbc_answer(const CbcModel& model, const CbcColumns& columns, const SolveOptions& options,
                     SceneSolution& solution, std::string& error);

}  // namespace partsel
