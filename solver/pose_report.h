// The chosen pose of a solved scene, as a table, as JSON and as a picture.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// A plain-text table: one line per part, then the figures of the solution.
std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store);

// The same as one JSON object.
std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store);

// An SVG of the 377 by 365 frame: the mask's positive cells shaded, every
// candidate's box drawn faintly, the chosen boxes strongly in the colour of
// their limb chain (root and tethered part in their own), the joints marked.
std::string draw_pose_picture(const SceneSolution& solution, const CandidateStore& store,
                              const MaskGrid& mask);

}  // namespace partsel
