// The k best poses of a scene, exactly, and optionally only poses that lie
// apart from one another.
//
// Pose i is the first, in the order of exact objective and then the
// canonical order (part 0's candidate index first, then part 1's, ...), of
// the poses that lie apart from every pose listed before it. Two poses lie
// apart when some part's candidates do: with a minimum shift of 0 when they
// are different candidates; with a minimum shift D > 0 when they are
// different candidates and one of their end points (first with first,
// second with second) lies more than D pixels from the other's. A part
// without candidates never does. So with D = 0 the list is the first k of
// the complete ranking of all poses, and with D > 0 it is what walking that
// ranking and keeping each pose apart from all kept ones gives.
//
// How: the poses not yet listed or ruled out are held as pieces, each a
// product of one candidate set per part (piece_search.h). The next pose is
// the best of the best poses of the pieces. Listing a pose, or finding a
// piece's best too near a listed pose, splits that piece into the pieces of
// its poses apart from that pose: for each part j in turn, the pieces whose
// parts before j are near the pose's and whose part j is apart from it
// (Lawler and Murty's partition, over candidate sets). A piece is searched
// only when its floor, the best objective of the piece it was split from,
// does not already show that it cannot hold the next pose.
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "model/candidate_store.h"
#include "solver/exact_objective.h"
#include "solver/pose_search.h"
#include "solver/scene_figures.h"

namespace partsel {

// Whether candidates a and b of `part` lie apart with minimum shift D, as
// above (the distances as doubles compute them).
bool candidates_apart(const CandidateStore& store, int part, int a, int b, double min_shift);

// Whether two poses lie apart with minimum shift D.
bool poses_apart(const CandidateStore& store, const int* a, const int* b, double min_shift);

struct RankedPose {
  int pose[kPartCount] = {};  // scene indices, -1 for a part without candidates
  PoseValue value;            // exact objective and link costs, each correctly rounded
  ExactObjective exact;
};

struct BestPoses {
  // In rank order. When the search is complete, every one is proven and
  // there are fewer than asked for only when no other pose lies apart from
  // them. When a limit stopped it, the first `proven` are proven; when none
  // is, the list holds the stopped search's pose, as the single search gives.
  std::vector<RankedPose> poses;
  double min_shift = 0;  // the shift they were listed with
  int proven = 0;
  bool complete = false;
  // When stopped: no pose that could come next has a lower objective.
  double next_bound = 0;
  long nodes = 0;
  long pieces_searched = 0;
  // Where the search over all poses left its multipliers (empty when it
  // tried the poses one by one): a start for other searches of the scene.
  std::vector<double> first_multipliers;
};

// The `count` best poses (count >= 1) of the scene with minimum shift
// `min_shift` (>= 0); `scene` holds the figures of `store` and a mask.
void find_best_poses(const CandidateStore& store, const SceneFigures& scene, int count,
                     double min_shift, const SearchLimits& limits, BestPoses& result);

// Poses not yet listed or ruled out: one candidate set per part (the sets
// of parts a piece did not narrow are shared with the piece it came from).
// Every pose x of the piece has round(x) >= floor, round being the correct
// rounding of its exact objective; since rounding keeps order, a pose whose
// rounded objective is below the floor is better than all of the piece's.
struct PosePiece {
  std::shared_ptr<const std::vector<int>> sets[kPartCount];
  double floor = -std::numeric_limits<double>::infinity();
  bool bounded = false;  // whether the floor has had a pass of the tree bound
  bool searched = false;
  RankedPose best;  // once searched
  // Where the search of the piece it came from left its multipliers: a
  // start for this one's (and then this one's own, for its children).
  std::shared_ptr<const std::vector<double>> multipliers;
};

// What a complete search leaves for a longer list of the same scene: the
// pieces of every pose it has not listed (not started before the first
// search, nor after one that a limit stopped).
struct BestPosesRest {
  bool started = false;
  std::vector<PosePiece> pieces;
};

// As find_best_poses, and then on from `rest`: once `rest` is started,
// `result` must be what the call that left them gave (same scene and
// shift, complete), and the search lists its poses count and on from
// there, the same poses as a search from the start would list (the pieces
// are those it would hold on reaching that pose); `nodes` and
// `pieces_searched` go on counting. Leaves in `rest` the pieces for a
// later call.
void find_more_best_poses(const CandidateStore& store, const SceneFigures& scene, int count,
                          double min_shift, const SearchLimits& limits, BestPosesRest& rest,
                          BestPoses& result);

// The sign of a's rank against b's: exact objective first, then the
// canonical order of the poses.
int compare_ranked(const RankedPose& a, const RankedPose& b);

}  // namespace partsel
