// The search's best pose so far and what the proof of its optimality needs:
// its objective, the first leaf of that objective in the visiting order, and
// how far down the bounds reach that let nodes go because of the leaf.
//
// The comparisons are exact: two poses are told apart in floating point
// only where their values lie further apart than their rounding margins
// (exact_objective.h), and otherwise by the exact sums of their decimals;
// a bound rules a node out only past its margin.
#pragma once

#include <limits>

#include "solver/exact_objective.h"
#include "solver/pose_heuristic.h"

namespace partsel {

struct Incumbent {
  // The best pose found, its objective less the offsets as summed in
  // floating point (infinity before the first), and its credited cells
  // (for its exact objective).
  double objective = std::numeric_limits<double>::infinity();
  int pose[kPartCount] = {};
  int cells = 0;
  // The first leaf, in the visiting order, whose exact objective is the best
  // pose's: the answer once the search is done. A better pose clears it.
  bool has_leaf = false;
  int leaf_pose[kPartCount] = {};
  // The lowest proven bound that let a node or a candidate go because of the
  // leaf: a stopped search's proof reaches no further than that.
  double dropped_floor = std::numeric_limits<double>::infinity();
};

// How a pose compares with the incumbent's.
enum class PoseComparison { kBetter, kEqual, kWorse };

// The sign of the exact objective of pose a less that of pose b, given
// their floating-point objectives and credited cells.
int compare_poses(const SceneFigures& scene, const int* a, double a_value, int a_cells,
                  const int* b, double b_value, int b_cells);

// Compares the pose with the best so far (kBetter when there is none yet)
// and takes it as the best when it is better, which clears the leaf.
PoseComparison offer_to_incumbent(const SceneFigures& scene, Incumbent& incumbent, const int* pose,
                                  const PoseValue& value);

// A pose met as a leaf, in the visiting order: the best and the leaf when it
// is better than the best, the leaf when it equals the best and no leaf of
// that objective came before it.
void record_leaf(const SceneFigures& scene, Incumbent& incumbent, const int* pose,
                 const PoseValue& value);

// Whether the poses under a bound `value` (less the offsets, summed in
// floating point) cannot matter: every one is worse than the best, or, once
// there is a leaf, none is better than the leaf (every pose still to come
// lies after the leaf in the visiting order, so an equal one loses the tie).
// Every exact objective is a whole multiple of the scene's quantum, so a
// proven bound above the best's less half a quantum leaves no pose better.
// A drop because of the leaf lowers dropped_floor to the proven bound.
bool rules_out(const SceneFigures& scene, Incumbent& incumbent, double value);

}  // namespace partsel
