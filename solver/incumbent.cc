/*
 * Keeps the best pose met so far and judges new poses and bounds against it. Poses enter through
 * offer_to_incumbent, directly or by way of record_leaf, and the objective kept there is what
 * rules_out measures bounds against. Leaves must be recorded in visiting order, because the first
 * of equal ones stays.
 */
#include "solver/incumbent.h"

#include <algorithm>
#include <cmath>

namespace partsel {

int compare_poses(const SceneFigures& scene, const int* a, double a_value, int a_cells,
                  const int* b, double b_value, int b_cells) {
  // Each value may be off by its own margin, in opposite directions, so the two add up: with
  // margins of 0.25 each, 10 and 10.4 are too close and go to the exact sums.
  const double margin = rounding_margin(scene, a_value) + rounding_margin(scene, b_value);
  if (a_value < b_value - margin) return -1;
  if (a_value > b_value + margin) return 1;
  return compare_exact(find_exact_objective(scene, a, a_cells),
                       find_exact_objective(scene, b, b_cells));
}

PoseComparison offer_to_incumbent(const SceneFigures& scene, Incumbent& incumbent, const int* pose,
                                  const PoseValue& value) {
  // Before the first pose there is nothing to sum exactly, and infinity less its infinite margin
  // is NaN, so both floating-point tests would fail.
  const int sign = std::isinf(incumbent.objective)
                       ? -1
                       : compare_poses(scene, pose, value.objective, value.credited_cells,
                                       incumbent.pose, incumbent.objective, incumbent.cells);
  if (sign > 0) return PoseComparison::kWorse;
  if (sign == 0) return PoseComparison::kEqual;
  incumbent.objective = value.objective;
  incumbent.cells = value.credited_cells;
  std::copy(pose, pose + kPartCount, incumbent.pose);
  incumbent.has_leaf = false;
  return PoseComparison::kBetter;
}

void record_leaf(const SceneFigures& scene, Incumbent& incumbent, const int* pose,
                 const PoseValue& value) {
  const PoseComparison comparison = offer_to_incumbent(scene, incumbent, pose, value);
  if (comparison == PoseComparison::kBetter ||
      (comparison == PoseComparison::kEqual && !incumbent.has_leaf)) {
    incumbent.has_leaf = true;
    std::copy(pose, pose + kPartCount, incumbent.leaf_pose);
  }
}

bool rules_out(const SceneFigures& scene, Incumbent& incumbent, double value) {
  const double proven = value - rounding_margin(scene, value);
  // The best's exact objective is at most this.
  const double best = incumbent.objective + rounding_margin(scene, incumbent.objective);
  if (proven > best) return true;
  // With a quantum of 0.01 and a best of -40, a better pose has at most -40.01, so a proven bound
  // of -40.004 is enough.
  if (incumbent.has_leaf && proven > best - 0.5 * scene.objective_quantum) {
    incumbent.dropped_floor = std::min(incumbent.dropped_floor, proven);
    return true;
  }
  return false;
}

}  // namespace partsel
