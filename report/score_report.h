// Scores of poses against their truth (solver/pose_scores.h) as the
// reports write them: a JSON object and a table, per part and in all.
#pragma once

#include <string>

#include "solver/pose_scores.h"

namespace partsel {

// The scores as JSON: {"correct": share, "error": pixels, "scored": n,
// "parts": [{"part", "role", "correct", "error", "scored"}, ...]}, a share
// or an error null where nothing was scored or measured.
std::string format_scores_json(const PoseScores& scores);

// A row per part and one for all: scored, the share correct (from 0 to 1)
// and the mean error in pixels, "-" where there is none.
std::string format_scores_table(const PoseScores& scores);

}  // namespace partsel
