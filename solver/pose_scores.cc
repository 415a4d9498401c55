/*
 * Judges a pose against the known end points of its parts and keeps the outcome as plain counts
 * and sums. Tallies are added part by part and scene by scene, and divided only when a share or
 * mean is asked for, so each part weighs the same whichever scene it came from.
 */
#include "solver/pose_scores.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace partsel {
namespace {

double squared_distance(double ax, double ay, double bx, double by) {
  double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

void add_tally(PartTally& sum, const PartTally& tally) {
  sum.scored += tally.scored;
  sum.correct += tally.correct;
  sum.measured += tally.measured;
  sum.error_sum += tally.error_sum;
}

}  // namespace

bool is_correct_placement(const Candidate& pick, const PartTruth& truth) {
  assert(truth.has_points);
  // For a true length of 10 the limit is 5: an end point off by (3, 4) gives 4 * 25 = 100 <= 100
  // and passes. If the true end points coincide, only an exact hit passes.
  double length_squared = squared_distance(truth.x1, truth.y1, truth.x2, truth.y2);
  // distance <= length / 2, both sides squared and times 4.
  return 4 * squared_distance(pick.x1, pick.y1, truth.x1, truth.y1) <= length_squared &&
         4 * squared_distance(pick.x2, pick.y2, truth.x2, truth.y2) <= length_squared;
}

double end_point_error(const Candidate& pick, const PartTruth& truth) {
  return (std::sqrt(squared_distance(pick.x1, pick.y1, truth.x1, truth.y1)) +
          std::sqrt(squared_distance(pick.x2, pick.y2, truth.x2, truth.y2))) /
         2;
}

PoseScores score_pose(const CandidateStore& store, const int picked[kPartCount],
                      const SceneTruth& truth) {
  PoseScores scores;
  for (int p = 0; p < kPartCount; ++p) {
    const PartTruth& part_truth = truth.parts[p];
    if (!part_truth.has_points) continue;
    PartTally& tally = scores.parts[p];
    // Set before the pick is looked at: a missing pick lowers the correct share but leaves the
    // mean error alone.
    tally.scored = 1;
    if (picked[p] >= 0) {
      assert(picked[p] < store.count[p]);
      const Candidate& pick = store.candidates[p][picked[p]];
      tally.correct = is_correct_placement(pick, part_truth) ? 1 : 0;
      tally.measured = 1;
      tally.error_sum = end_point_error(pick, part_truth);
    }
    add_tally(scores.total, tally);
  }
  return scores;
}

void add_scores(PoseScores& sum, const PoseScores& scores) {
  for (int p = 0; p < kPartCount; ++p) add_tally(sum.parts[p], scores.parts[p]);
  add_tally(sum.total, scores.total);
}

double correct_share(const PartTally& tally) {
  if (tally.scored == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(tally.correct) / tally.scored;
}

double mean_error(const PartTally& tally) {
  if (tally.measured == 0) return std::numeric_limits<double>::quiet_NaN();
  return tally.error_sum / tally.measured;
}

}  // namespace partsel
