// The chosen pose of a solved scene as an SVG picture.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// An SVG of the 377 by 365 frame: the mask's positive cells shaded, every
// candidate's box drawn faintly when `candidates` is true, the chosen boxes
// strongly in their part's colour, the joints marked, the other ranked
// poses (where there are any) thin and faint with their rank written at
// the first box where they leave the best; a title above names
// the scene, the objective and the status, and a legend below names every
// mark (each part by its role), in rows that wrap so no two texts overlap.
std::string draw_pose_picture(const SceneSolution& solution, const CandidateStore& store,
                              const MaskGrid& mask, const std::string& scene, bool candidates);

}  // namespace partsel
