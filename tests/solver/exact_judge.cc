/*
 * Each cost becomes a whole number of units by way of its printed decimal, so later sums and
 * comparisons are integer arithmetic without rounding. The constructor tabulates the link costs
 * and the boxes over each positive cell once; pricing a pose is then only lookups and additions,
 * repeated for every pose by the searches. The table positions depend on the store's counts, read
 * again at each lookup, so the store must outlive the judge and keep its counts.
 */
#include "solver/exact_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "test_support.h"

namespace partsel {
namespace testing {

Exact pow10(int n) {
  Exact value = 1;
  for (int i = 0; i < n; ++i) value *= 10;
  return value;
}

// For the text 1.25e-05 the digits are 125, two of them after the point, and the exponent is -5,
// so the shift is -5 - 2 + 16 = 9 and the result 125 * 10^9 units.
Exact exact_text(double cost) {
  const std::string text = printf_six_digits(cost);
  Exact digits = 0;
  int fraction = 0, exponent = 0;
  bool negative = false, point = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '-')
      negative = true;
    else if (text[i] == '.')
      point = true;
    else
      digits = digits * 10 + (text[i] - '0'), fraction += point;
  }
  if (i < text.size()) exponent = std::atoi(text.c_str() + i + 1);
  const int shift = exponent - fraction - kJudgeUnitExponent;
  EXPECT_GE(shift, 0) << text;
  return (negative ? -digits : digits) * pow10(shift);
}

double nearest_double(Exact value) {
  const bool negative = value < 0;
  if (negative) value = -value;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  // strtod rounds the whole decimal once; converting the integer to double and then scaling it
  // could round twice.
  const std::string text =
      (negative ? "-" : "") + digits + "e" + std::to_string(kJudgeUnitExponent);
  return std::strtod(text.c_str(), nullptr);
}

std::string pose_text(const int* pose) {
  std::string text;
  for (int p = 0; p < kPartCount; ++p) text += (p ? " " : "") + std::to_string(pose[p]);
  return text;
}

ExactJudge::ExactJudge(const CandidateStore& s, const MaskGrid& mask) : store(s) {
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      // A cell that no box reaches keeps an empty entry, which objective() credits in every pose.
      auto& cell = covering.emplace_back();
      for (int p = 0; p < kPartCount; ++p) {
        for (int k = 0; k < n(p); ++k) {
          if (box_contains(p, store.candidates[p][k], cell_centre(column, row)))
            cell.emplace_back(p, k);
        }
      }
    }
  }
  for (int m : kProximalParts) {
    for (int o = 0; o < n(kRootPart); ++o) {
      for (int b = 0; b < n(m); ++b) {
        // The root candidate changes slowest, so objective() finds this cost at o * n(m) + b.
        root[m].push_back(
            exact_text(root_link_cost(store.candidates[kRootPart][o], store.candidates[m][b], m)));
      }
    }
    for (int b = 0; b < n(m); ++b) {
      for (int d = 0; d < n(m + 1); ++d) {
        chain[m].push_back(
            exact_text(chain_link_cost(store.candidates[m][b], store.candidates[m + 1][d])));
      }
    }
  }
}

Exact ExactJudge::objective(const int* pose) const {
  Exact total = 0;
  for (int m : kProximalParts) {
    // Both links of this chain involve part m, so without its candidates neither table has
    // entries.
    if (n(m) == 0) continue;
    if (n(kRootPart) > 0) total += root[m][pose[kRootPart] * n(m) + pose[m]];
    if (n(m + 1) > 0) total += chain[m][pose[m] * n(m + 1) + pose[m + 1]];
  }
  for (const auto& cell : covering) {
    bool credited = cell.empty();
    for (auto [p, k] : cell) credited = credited || pose[p] == k;
    // Taken once per cell, however many picked boxes cover it.
    if (credited) total -= 20 * pow10(-kJudgeUnitExponent);
  }
  return total;
}

Exact ExactJudge::first_best(int* best) const {
  bool found = false;
  Exact least = 0;
  for_each_pose([&](const int* pose) {
    const Exact value = objective(pose);
    // Strictly less, so the earliest of equal poses stays; found lets the first pose in whatever
    // its value.
    if (!found || value < least)
      least = value, found = true, std::copy(pose, pose + kPartCount, best);
  });
  return least;
}

std::vector<JudgedPose> rank_every_pose(const ExactJudge& judge) {
  std::vector<JudgedPose> ranked;
  judge.for_each_pose([&](const int* pose) {
    JudgedPose& judged = ranked.emplace_back();
    std::copy(pose, pose + kPartCount, judged.pose);
    judged.value = judge.objective(pose);
  });
  // Enumerated in the canonical order, so a stable sort keeps it on ties.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const JudgedPose& a, const JudgedPose& b) { return a.value < b.value; });
  return ranked;
}

}  // namespace testing
}  // namespace partsel
