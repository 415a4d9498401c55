// The numbers the objective is made of, wherever a program or a test
// computes with it rather than writing it.
#pragma once

#include <cmath>

namespace partsel {

// Each positive cell that a pose covers takes this much off the objective:
// the model's "- 20 y" terms.
constexpr double kCellCredit = 20;

// Two objectives closer than this times the larger of 1 and the
// objective's magnitude are taken as equal.
constexpr double kObjectiveTolerance = 1e-9;

// The gap between an objective and a lower bound on it, relative to the
// objective's size (at least 1), and never negative.
inline double relative_gap(double objective, double bound) {
  double gap = (objective - bound) / std::fmax(1, std::fabs(objective));
  return gap > 0 ? gap : 0;
}

}  // namespace partsel
