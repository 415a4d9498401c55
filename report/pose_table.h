// The chosen pose of a solved scene as a plain-text table.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "solver/scene_solution.h"

namespace partsel {

// One line per part, then the figures of the solution.
std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store);

}  // namespace partsel
