// The best pose among those whose candidate of each part lies in a given
// set: the search of pose_search.h run on the scene's figures cut down to
// the sets. The pieces of the k-best search and the margins are such sets.
#pragma once

#include <vector>

#include "solver/exact_objective.h"
#include "solver/pose_search.h"
#include "solver/scene_figures.h"

namespace partsel {

// One allowed set per part, scene indices rising. A part without candidates
// in the scene has an empty set and takes -1 in every pose; a part with
// candidates and an empty set leaves the piece without poses.
using PieceSets = std::vector<int>[kPartCount];

bool piece_has_poses(const SceneFigures& scene, const PieceSets& sets);

struct PieceResult {
  int pose[kPartCount] = {};  // scene indices
  PoseValue value;            // as SearchResult::value
  ExactObjective exact;       // the pose's objective, exactly
  double bound = 0;           // no pose of the piece has a lower objective
  bool complete = false;      // false when a limit stopped the search
  long nodes = 0;
  // Where the first node's multipliers ended: a start for the pieces cut
  // out of this one (empty when the search tried the poses one by one).
  std::vector<double> multipliers;
};

// The first pose, in the canonical order (part 0's candidate index first,
// then part 1's, ...), of the least exact objective among the piece's
// poses; the piece must have poses. `cut` is scratch for the figures cut
// down to the piece.
//
// Over the whole scene, beaten candidates are set aside first
// (candidate_dominance.h), as the single search does; that would keep the
// piece's pose in any piece too (a piece is a product of per-part sets, so
// replacing a beaten candidate by the one beating it, both in the piece,
// gives a pose of the piece as good and earlier), but there the pairs it
// compares cost more than the candidates it sets aside save.
void search_piece(const SceneFigures& scene, const PieceSets& sets,
                  const std::vector<double>* multipliers, const SearchLimits& limits,
                  SceneFigures& cut, PieceResult& result);

// The scene's figures for the candidates of `sets` only, numbered in the
// sets' order. Offsets, cells and rounding figures stay the scene's: every
// cut cost is a cost of the scene, so each stays a valid bound or step.
void cut_scene_figures(const SceneFigures& scene, const PieceSets& sets, SceneFigures& cut);

}  // namespace partsel
