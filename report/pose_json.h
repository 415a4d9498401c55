// The chosen pose of a solved scene as one JSON object on one line, and the
// object that stands in its place for a scene that failed.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "solver/scene_solution.h"

namespace partsel {

// The scene's name first, then the parts and the figures. Numbers are
// written in the shortest form that reads back as the same double (null
// where a figure is not finite).
std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store,
                             const std::string& scene);

// {"scene": ..., "error": ...} on one line, for a scene that failed.
std::string format_error_json(const std::string& scene, const std::string& error);

}  // namespace partsel
