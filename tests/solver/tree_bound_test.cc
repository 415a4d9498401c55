// The tree bound against its definition, pose by pose: for multipliers l,
// the value of a pose is its link costs, minus l for every cell times the
// number of groups of linked chosen boxes covering it (with the shared
// cells priced) or the number of chosen boxes covering it (without), plus
// min(0, l - 20) for every cell; the bound is the least value of any pose,
// and a candidate's min-marginal the least value of the poses using it.
#include "solver/tree_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "test_support.h"

namespace partsel {
namespace {

constexpr int kParentOf[kPartCount] = {-1, 0, 0, 2, 0, 4, 0, 6, 0, 8};

double pose_value(const SceneFigures& scene, const int* pose,
                  const std::vector<double>& multipliers, bool shared_cells) {
  std::vector<std::vector<int>> covering(static_cast<std::size_t>(scene.coverable_cells));
  for (int p = 0; p < kPartCount; ++p) {
    if (scene.count[p] == 0) continue;
    const CoverLists& covers = scene.covers[p];
    for (int j = covers.start[pose[p]]; j < covers.start[pose[p] + 1]; ++j)
      covering[covers.cells[j]].push_back(p);
  }
  double value = sum_link_costs(scene, pose);
  for (int c = 0; c < scene.coverable_cells; ++c) {
    double groups = static_cast<double>(covering[c].size());
    if (shared_cells) {
      for (int p : covering[c]) {
        for (int q : covering[c]) groups -= kParentOf[p] == q;
      }
    }
    value += std::min(0.0, multipliers[c] - 20) - multipliers[c] * groups;
  }
  return value - 20.0 * scene.uncoverable_cells;
}

TEST(TreeBound, IsTheLeastValueOfAnyPoseAndGivesEachCandidatesLeast) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 120; ++round) {
    testing::PartList parts;
    for (int p = 0; p < kPartCount; ++p) {
      // Now and then a part without candidates, so that parts hang from nothing.
      const int count = round % 7 == p % 7 ? 0 : 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < count; ++k) {
        double x = 120 + static_cast<double>(random() % 80),
               y = 100 + static_cast<double>(random() % 80);
        double angle = std::uniform_real_distribution<double>(-3.2, 3.2)(random);
        parts[p].push_back({x, y, std::round(x + 40 * std::cos(angle)),
                            std::round(y - 40 * std::sin(angle)), angle,
                            std::uniform_real_distribution<double>(-2, 4)(random)});
      }
    }
    auto store = testing::make_store(parts);
    auto mask = testing::make_mask({});
    for (int row = 10; row <= 30; ++row) {
      for (int column = 13; column <= 32; ++column) {
        mask->cells[row][column] = random() % 3 ? 1 : 0;
        mask->positive_count += mask->cells[row][column] > 0;
      }
    }
    auto scene = std::make_unique<SceneFigures>();
    find_scene_figures(*store, *mask, *scene);
    std::vector<double> multipliers(static_cast<std::size_t>(scene->coverable_cells));
    for (double& l : multipliers)
      l = round % 5 == 0 ? 20 : std::uniform_real_distribution<double>(0, 20)(random);

    for (bool shared_cells : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) +
                   (shared_cells ? ", shared cells priced" : ""));
      Subproblem sub;
      make_full_subproblem(*scene, sub);
      if (shared_cells) {
        ASSERT_TRUE(add_shared_cells(*scene, sub));
      }
      TreeBound bound;
      compute_tree_bound(*scene, sub, multipliers.data(), TreeBoundOptions{.min_marginals = true},
                         bound);

      double least = INFINITY;
      std::vector<double> least_with[kPartCount];
      for (int p = 0; p < kPartCount; ++p)
        least_with[p].assign(static_cast<std::size_t>(scene->count[p]), INFINITY);
      int pose[kPartCount] = {};
      for (int p = 0; p < kPartCount; ++p) pose[p] = scene->count[p] > 0 ? 0 : -1;
      for (;;) {
        double value = pose_value(*scene, pose, multipliers, shared_cells);
        least = std::min(least, value);
        for (int p = 0; p < kPartCount; ++p) {
          if (pose[p] >= 0) least_with[p][pose[p]] = std::min(least_with[p][pose[p]], value);
        }
        int p = 0;
        for (; p < kPartCount; ++p) {
          if (scene->count[p] > 0 && ++pose[p] < scene->count[p]) break;
          if (scene->count[p] > 0) pose[p] = 0;
        }
        if (p == kPartCount) break;
      }
      EXPECT_NEAR(bound.value, least, 1e-9 * std::fmax(1, std::fabs(least)));
      int attained[kPartCount];
      for (int p = 0; p < kPartCount; ++p)
        attained[p] = scene->count[p] > 0 ? sub.members[p][bound.argmin[p]] : -1;
      EXPECT_NEAR(pose_value(*scene, attained, multipliers, shared_cells), least,
                  1e-9 * std::fmax(1, std::fabs(least)));
      for (int p = 0; p < kPartCount; ++p) {
        for (int k = 0; k < scene->count[p]; ++k) {
          EXPECT_NEAR(bound.min_marginal[p][k], least_with[p][k],
                      1e-9 * std::fmax(1, std::fabs(least)))
              << "part " << p << ", candidate " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace partsel
