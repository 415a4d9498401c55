// The objective of a pose as the model's text states it, summed exactly: every
// link cost is the decimal of six significant digits that the text holds, and
// every credited cell takes exactly 20 off. Floating point decides most
// comparisons between poses; this decides those it cannot, and gives the
// reported objective, correctly rounded.
#pragma once

#include <cmath>
#include <cstdint>

#include "solver/scene_figures.h"

namespace partsel {

// digits * 10^exponent.
struct DecimalTerm {
  std::int64_t digits = 0;
  int exponent = 0;
};

// The decimal that the written text of a cost holds, from the value it reads
// back as. A six-digit decimal of magnitude at least 2^-1022 is the one
// nearest to the double it reads back as, so the double's own six-digit text
// is the text.
DecimalTerm written_decimal(double value);

// One term per link cost of the pose and one for its credited cells.
struct ExactObjective {
  static constexpr int kMaxTerms = 2 * kChainCount + 1;
  DecimalTerm terms[kMaxTerms];
  int count = 0;
};

// The exact objective of `pose` (scene indices, -1 for parts without
// candidates), which credits `credited_cells` cells in all.
ExactObjective find_exact_objective(const SceneFigures& scene, const int* pose, int credited_cells);

// The sign of a - b: -1, 0 or 1.
int compare_exact(const ExactObjective& a, const ExactObjective& b);

// The double nearest to the exact sum (ties to even), and the same for the
// link costs alone (every term but the cells').
double round_exact(const ExactObjective& value);
double round_exact_link_costs(const ExactObjective& value);

// The double nearest to the exact a - b (ties to even): 0 exactly when the
// two objectives are equal.
double round_exact_difference(const ExactObjective& a, const ExactObjective& b);

// A bound on how far a value that the search sums in floating point (a
// pose's objective less the offsets, a tree bound or a min-marginal) lies from
// the same value summed exactly from the decimals of the text.
//
// The multipliers are whole multiples of 2^-20 within [0, 20], so every sum
// of them, and every term of the cells, is exact. What rounds is the sum of
// a pose's link costs with those terms: fewer than 128 roundings along any
// path of the tree program (its messages, beliefs and min-marginals,
// subtractions included), each at most half a unit in the last place of a
// partial sum. A partial sum is at most the sum of the magnitudes of the
// terms, which is the value plus twice the negative terms, at most
// |value| + 2 * negative_mass, doubled for the min-marginals' differences.
// So the error is below 128 * 2^-53 * 2 (|value| + 2 negative_mass) =
// 2^-45 (...); the margin takes 2^-42, eight times that. Each cost's own
// reading (half a unit in its last place, proportional to the entry plus the
// offset) adds the floor for the offsets and fits in the same factor for the
// entries.
inline double rounding_margin(const SceneFigures& scene, double value) {
  return 0x1p-42 * (std::fabs(value) + 2 * scene.negative_mass) + scene.rounding_floor;
}

// A proven lower bound on objectives less the offsets (a value less its
// rounding margin) as one on the objectives themselves: the offsets added
// back, and that sum's rounding and the offsets' own readings taken off.
inline double floor_with_offsets(const SceneFigures& scene, double proven) {
  const double with_offsets = proven + scene.offset_sum;
  return with_offsets - 4 * scene.rounding_floor - 0x1p-50 * std::fabs(with_offsets);
}

}  // namespace partsel
