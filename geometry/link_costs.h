// Costs of the links that the objective prices: a root candidate with a
// proximal candidate, and a proximal candidate with its distal candidate.
#pragma once

#include <cmath>
#include <limits>

#include "geometry/point.h"
#include "model/candidate_store.h"

namespace partsel {

constexpr double kCoincidencePenalty = 10000;

// Where on the root candidate proximal part `proximal_part` (2, 4, 6 or 8)
// joins it: the part's anchor end, moved by its lateral offset along the
// root box's x axis.
Point root_joint(const Candidate& root, int proximal_part);

// The root link cost once the root's joint for the proximal part is known.
inline double root_link_cost_at(double joint_x, double joint_y, double root_score,
                                const Candidate& proximal) {
  return (root_score + proximal.score) +
         3 * (std::fabs(joint_x - proximal.x1) + std::fabs(joint_y - proximal.y1));
}

inline double root_link_cost(const Candidate& root, const Candidate& proximal, int proximal_part) {
  Point joint = root_joint(root, proximal_part);
  return root_link_cost_at(joint.x, joint.y, root.score, proximal);
}

// The root candidates' joints for one proximal part, with their scores, as
// columns, so that a loop over them runs as vector code.
struct RootJointColumns {
  double joint_x[kMaxCandidates], joint_y[kMaxCandidates];
  double score[kMaxCandidates];
};

void fill_root_joint_columns(const Candidate* roots, double count, int proximal_part,
                             RootJointColumns& columns);

// root_link_cost of root candidates 0 .. count - 1 with `proximal`, into `costs`.
inline void root_link_costs(const RootJointColumns& roots, int count, const Candidate& proximal,
                            double* costs) {
  const Candidate p = proximal;
  for (int k = 0; k < count; ++k) {
    costs[k] = root_link_cost_at(roots.joint_x[k], roots.joint_y[k], roots.score[k], p);
  }
}

// The distances a chain link is judged by: the gap from the proximal
// candidate's second end to the distal candidate's first, and how far the
// two lie from one segment, in the same or in the reverse direction.
struct ChainDistances {
  double gap, same_direction, reverse_direction;
};

inline ChainDistances chain_distances(const Candidate& proximal, double x1, double y1, double x2,
                                      double y2) {
  const Candidate& p = proximal;
  ChainDistances distances;
  distances.same_direction =
      ((std::fabs(p.x1 - x1) + std::fabs(p.y1 - y1)) + std::fabs(p.x2 - x2)) + std::fabs(p.y2 - y2);
  distances.gap = std::fabs(p.x2 - x1) + std::fabs(p.y2 - y1);
  distances.reverse_direction = (std::fabs(p.x1 - x2) + distances.gap) + std::fabs(p.y1 - y2);
  return distances;
}

// Both tests are made, with no branch between them.
inline bool is_coincident(const ChainDistances& distances) {
  return (distances.same_direction < 10) | (distances.reverse_direction < 10);
}

// The cost of a link that is not coincident, from the gap, the distal
// candidate's score and the sine of half the angle between the two.
inline double bent_link_cost(double gap, double distal_score, double half_difference_sine) {
  double w = half_difference_sine;
  return (5 * gap + distal_score) + (10 * w) * w;
}

inline double chain_link_cost(const Candidate& proximal, const Candidate& distal) {
  ChainDistances distances = chain_distances(proximal, distal.x1, distal.y1, distal.x2, distal.y2);
  if (is_coincident(distances)) return kCoincidencePenalty;
  // Each angle is halved before the difference is taken.
  double w = std::sin(0.5 * proximal.angle - 0.5 * distal.angle);
  return bent_link_cost(distances.gap, distal.score, w);
}

// The sine and cosine of half a candidate's angle, from which the sine of
// half the angle between two candidates follows with two products, far
// more cheaply than from the sine itself, and almost as closely.
struct HalfAngle {
  double sine, cosine;
};

// Beyond this half angle the difference of two half angles would carry too
// large a rounding error for the estimate's bound.
constexpr double kMaxEstimatedHalfAngle = 64;

// Not a number for a half angle beyond the limit, so that every estimate
// made from it is not a number either.
inline HalfAngle half_angle_of(const Candidate& candidate) {
  double half = 0.5 * candidate.angle;
  constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  if (!(std::fabs(half) <= kMaxEstimatedHalfAngle)) return {kNotANumber, kNotANumber};
  return {std::sin(half), std::cos(half)};
}

// The candidates of a distal part as columns, one array per figure that a
// chain link cost needs, so that a loop over them runs as vector code.
struct DistalColumns {
  double x1[kMaxCandidates], y1[kMaxCandidates], x2[kMaxCandidates], y2[kMaxCandidates];
  double score[kMaxCandidates];
  double half_sine[kMaxCandidates], half_cosine[kMaxCandidates];
};

void fill_distal_columns(const Candidate* candidates, double count, DistalColumns& columns);

// chain_link_cost of `proximal` with distal candidates 0 .. count - 1, with
// sin(a/2 - b/2) taken as sin(a/2) cos(b/2) - cos(a/2) sin(b/2), into
// `estimates`. Both penalty tests are made and the penalty chosen without a
// branch.
inline void estimate_chain_link_costs(const Candidate& proximal, const HalfAngle& proximal_half,
                                      const DistalColumns& distal, int count, double* estimates) {
  const Candidate p = proximal;
  const HalfAngle half = proximal_half;
  const DistalColumns& d = distal;
  for (int k = 0; k < count; ++k) {
    ChainDistances distances = chain_distances(p, d.x1[k], d.y1[k], d.x2[k], d.y2[k]);
    double w = half.sine * d.half_cosine[k] - half.cosine * d.half_sine[k];
    double cost = bent_link_cost(distances.gap, d.score[k], w);
    estimates[k] = is_coincident(distances) ? kCoincidencePenalty : cost;
  }
}

// A bound on |estimate - chain_link_cost| for an estimate made from half
// angles within the limit. With sines and cosines within 2^-52 of the true
// ones, the estimated sine is within 2e-15 + 2^-53 * 128 (the rounding of
// the half-angle difference) < 1.8e-14 of the library's sine; the square
// times ten then moves by at most 20 times that, and the cost's own rounding
// adds two half units in its last place. The bound is some thirty times
// larger than that.
inline double chain_cost_estimate_error(double estimate) {
  return 1e-11 + 1e-14 * std::fabs(estimate);
}

}  // namespace partsel
