// The tree bound from kept terms against the bound summed afresh: along
// walks of multipliers such as the subgradient steps take (a few cells at a
// time, now and then most of them, to 0 and to 20), over crowded scenes
// with and without the shared cells priced and over cut subproblems, every
// double it gives (bound, terms, prices, min-marginals) and the pose are
// compute_tree_bound's, bit for bit.
#include "solver/bound_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "solver/figures_support.h"
#include "test_support.h"

namespace partsel {
namespace {

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// "" when the two lists hold the same doubles, bit for bit; else the first
// that differs.
std::string first_other_double(const std::vector<double>& ours,
                               const std::vector<double>& expected) {
  if (ours.size() != expected.size())
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(expected.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (bits_of(ours[i]) != bits_of(expected[i]))
      return "at " + std::to_string(i) + ": " + std::to_string(ours[i]) + " and " +
             std::to_string(expected[i]);
  }
  return "";
}

void expect_same_bound(const Subproblem& sub, const TreeBound& ours, const TreeBound& expected,
                       bool min_marginals) {
  EXPECT_EQ(bits_of(ours.value), bits_of(expected.value));
  for (int p = 0; p < kPartCount; ++p) {
    SCOPED_TRACE("part " + std::to_string(p));
    if (!sub.members[p].empty()) {
      EXPECT_EQ(ours.argmin[p], expected.argmin[p]);
    }
    EXPECT_EQ(first_other_double(ours.unary[p], expected.unary[p]), "");
    if (sub.with_shared_cells && p > 0) {
      EXPECT_EQ(first_other_double(ours.shared_price[p], expected.shared_price[p]), "");
    }
    if (min_marginals) {
      EXPECT_EQ(first_other_double(ours.min_marginal[p], expected.min_marginal[p]), "");
    }
  }
}

// Boxes of random placement over a block of positive cells, crowded enough
// that most cells are shared by several candidates of linked parts.
std::unique_ptr<SceneFigures> make_crowded_figures(std::mt19937_64& random, int per_part) {
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < per_part; ++k) {
      double x = 110 + static_cast<double>(random() % 100),
             y = 100 + static_cast<double>(random() % 100);
      double angle = std::uniform_real_distribution<double>(-3.2, 3.2)(random);
      double length = 20 + static_cast<double>(random() % 50);
      parts[p].push_back(testing::limb_from(x, y, angle, length,
                                            std::uniform_real_distribution<double>(-2, 4)(random)));
    }
  }
  auto store = testing::make_store(parts);
  auto mask = testing::make_mask({});
  testing::sprinkle_block(random, 8, 34, 10, 36, 4, *mask);
  return testing::figures_of(*store, *mask);
}

// One step of a walk: `share` of the cells move by whole multiples of
// 2^-20, clamped to [0, 20] (so some land on the limits and stay there).
void step_multipliers(std::mt19937_64& random, double share, std::vector<double>& multipliers) {
  std::uniform_real_distribution<double> unit(0, 1);
  for (double& l : multipliers) {
    if (unit(random) >= share) continue;
    const double moved = l + std::ldexp(std::nearbyint(std::ldexp(unit(random) * 16 - 8, 20)), -20);
    l = std::fmin(20, std::fmax(0, moved));
  }
}

TEST(BoundTerms, KeptTermsGiveTheBoundSummedAfreshAlongAWalkOfMultipliers) {
  std::mt19937_64 random(5);
  // Shares of the cells a step moves: the steps near a bound's end move a
  // few, the first ones from 20 most of them, and the walk mixes both.
  const double shares[] = {0.02, 0.1, 0.3, 0.9};
  for (int round = 0; round < 12; ++round) {
    auto scene = make_crowded_figures(random, 6 + round % 4 * 4);
    for (int cut = 0; cut < 3; ++cut) {
      for (bool shared_cells : {false, true}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", cut " + std::to_string(cut) +
                     (shared_cells ? ", shared cells priced" : ""));
        Subproblem sub;
        // Cut subproblems keep every second candidate, or those from the
        // third on, of some parts; one part now and then keeps none.
        for (int p = 0; p < kPartCount; ++p) {
          for (int k = 0; k < scene->count[p]; ++k) {
            const bool kept = cut == 0 || (cut == 1 && (p % 3 != 0 || k % 2 == 0)) ||
                              (cut == 2 && p != round % kPartCount && (p % 2 == 0 || k >= 2));
            if (kept) sub.members[p].push_back(k);
          }
        }
        gather_subproblem(*scene, sub, GatherOptions{shared_cells});
        ASSERT_EQ(sub.with_shared_cells, shared_cells);
        BoundTerms terms;
        start_bound_terms(terms);
        TreeBound ours, expected;
        std::vector<double> multipliers(static_cast<std::size_t>(scene->coverable_cells), 20.0);
        for (int step = 0; step < 24; ++step) {
          SCOPED_TRACE("step " + std::to_string(step));
          const bool min_marginals = step % 5 == 4;
          find_tree_bound(*scene, sub, multipliers.data(), TreeBoundOptions{min_marginals}, terms,
                          ours);
          compute_tree_bound(*scene, sub, multipliers.data(), TreeBoundOptions{min_marginals},
                             expected);
          expect_same_bound(sub, ours, expected, min_marginals);
          if (HasFailure()) return;
          // Now and then the same multipliers twice, as a node's last
          // steps and its min-marginals meet them.
          if (step % 7 != 3) step_multipliers(random, shares[(step + round) % 4], multipliers);
        }
      }
    }
  }
}

// A node's subproblem changes under the terms: its candidates are cut and
// the shared cells added, each followed by start_bound_terms, and the bound
// goes on from the multipliers the last one ended with.
TEST(BoundTerms, StartingAfreshAfterTheSubproblemChangesKeepsTheBoundExact) {
  std::mt19937_64 random(17);
  auto scene = make_crowded_figures(random, 14);
  Subproblem sub;
  make_full_subproblem(*scene, sub);
  BoundTerms terms;
  start_bound_terms(terms);
  TreeBound ours, expected;
  std::vector<double> multipliers(static_cast<std::size_t>(scene->coverable_cells), 20.0);
  for (int stage = 0; stage < 4; ++stage) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    for (int step = 0; step < 6; ++step) {
      step_multipliers(random, 0.1, multipliers);
      find_tree_bound(*scene, sub, multipliers.data(), TreeBoundOptions{}, terms, ours);
      compute_tree_bound(*scene, sub, multipliers.data(), TreeBoundOptions{}, expected);
      expect_same_bound(sub, ours, expected, false);
      if (HasFailure()) return;
    }
    // Drop the upper half of one part's candidates, then price the shared
    // cells from the second stage on.
    std::vector<int>& members = sub.members[stage * 3 % kPartCount];
    members.resize((members.size() + 1) / 2);
    gather_subproblem(*scene, sub, GatherOptions{stage >= 1});
    start_bound_terms(terms);
  }
}

}  // namespace
}  // namespace partsel
