// A track's reports: JSON Lines (one object per frame, then the whole
// track's) and a table for people; with truths, the scores of each frame's
// pose and of the track.
#pragma once

#include <string>
#include <vector>

#include "model/candidate_store.h"
#include "model/truth_file.h"
#include "report/score_report.h"
#include "solver/pose_track.h"

namespace partsel {

struct TrackReportInput {
  const TrackResult* track = nullptr;
  const std::vector<std::string>* names = nullptr;  // the frames' folders
  std::vector<const CandidateStore*> stores;        // one per frame
  double smooth = 0;
  int best = 0;
  // With --truth: one per frame; empty for none.
  std::vector<SceneTruth> truths;
};

// The pose's parts as partsel_solve --json writes them: the array of
// {"part", "role", "candidate", "value", "x1", ..., "score"} objects.
std::string format_parts_json(const CandidateStore& store, const int* pose);

// One line per frame: {"frame", "rank" (from 1), "parts", "objective",
// "link_costs", "credited_cells", "move" (pixels to the previous frame's
// pose, 0 for the first), "move_cost" (W times it)} and "truth" (scores)
// with truths; then {"track": {"frames", "total", "bound", "gap",
// "status", "smooth", "best", "list_sizes", "widenings", "rounds",
// "nodes", "solve_seconds"}} with "truth" (the track's scores) beside it.
std::string format_track_json(const TrackReportInput& input);

// A row per frame (its rank, objective, move and each part's candidate;
// with truths, its correct parts and mean error), then the track's
// figures, and with truths a row per part of the track's scores.
std::string format_track_table(const TrackReportInput& input);

}  // namespace partsel
