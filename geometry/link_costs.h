// Costs of the links that the objective prices: a root candidate with a
// proximal candidate, and a proximal candidate with its distal candidate.
#pragma once

#include <cmath>

#include "geometry/point.h"
#include "model/candidate_store.h"

namespace partsel {

constexpr double kCoincidencePenalty = 10000;

// Where on the root candidate proximal part `proximal_part` (2, 4, 6 or 8)
// joins it: the part's anchor end, moved by its lateral offset along the
// root box's x axis.
Point root_joint(const Candidate& root, int proximal_part);

// The root link cost once the root's joint for the proximal part is known.
inline double root_link_cost_at(Point joint, const Candidate& root, const Candidate& proximal) {
  return (root.score + proximal.score) +
         3 * (std::fabs(joint.x - proximal.x1) + std::fabs(joint.y - proximal.y1));
}

inline double root_link_cost(const Candidate& root, const Candidate& proximal, int proximal_part) {
  return root_link_cost_at(root_joint(root, proximal_part), root, proximal);
}

inline double chain_link_cost(const Candidate& proximal, const Candidate& distal) {
  const Candidate& p = proximal;
  const Candidate& d = distal;
  double same_direction =
      ((std::fabs(p.x1 - d.x1) + std::fabs(p.y1 - d.y1)) + std::fabs(p.x2 - d.x2)) +
      std::fabs(p.y2 - d.y2);
  if (same_direction < 10) return kCoincidencePenalty;
  double gap = std::fabs(p.x2 - d.x1) + std::fabs(p.y2 - d.y1);
  double reverse_direction = (std::fabs(p.x1 - d.x2) + gap) + std::fabs(p.y1 - d.y2);
  if (reverse_direction < 10) return kCoincidencePenalty;
  // Each angle is halved before the difference is taken.
  double w = std::sin(0.5 * p.angle - 0.5 * d.angle);
  return (5 * gap + d.score) + (10 * w) * w;
}

}  // namespace partsel
