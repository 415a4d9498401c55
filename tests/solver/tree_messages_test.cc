// The tree bound's messages over long rows: a scene of the root and one
// limb chain, each with up to 33 candidates (so that rows take every length
// around the messages' blocks of 2, 4 and 8 sums), and the tethered part
// with one to three, against the least value of every pose, found one by
// one. The value of a pose is its link costs, minus l for every cell times
// the number of groups of linked chosen boxes covering it (with the shared
// cells priced) or of chosen boxes covering it (without), plus
// min(0, l - 20) for every cell.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "solver/figures_support.h"
#include "solver/tree_bound.h"
#include "test_support.h"

namespace partsel {
namespace {

constexpr int kParentOf[kPartCount] = {-1, 0, 0, 2, 0, 4, 0, 6, 0, 8};

TEST(TreeMessages, RowsOfEveryLengthGiveTheLeastValueAndEachCandidatesLeast) {
  // Lengths around the blocks: below, at and past 4, 8, 16 and 32.
  const int lengths[] = {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 31, 32, 33};
  const int parts[] = {kRootPart, 2, 3, kTetheredPart};
  std::mt19937_64 random(23);
  for (int round = 0; round < 15; ++round) {
    testing::PartList list;
    for (int i = 0; i < 4; ++i) {
      const int count = parts[i] == kTetheredPart ? 1 + round % 3 : lengths[(round + 5 * i) % 15];
      for (int k = 0; k < count; ++k) {
        double x = 120 + static_cast<double>(random() % 80),
               y = 100 + static_cast<double>(random() % 80);
        double angle = std::uniform_real_distribution<double>(-3.2, 3.2)(random);
        list[parts[i]].push_back(testing::limb_from(
            x, y, angle, 40, std::uniform_real_distribution<double>(-2, 4)(random)));
      }
    }
    auto store = testing::make_store(list);
    auto mask = testing::make_mask({});
    testing::sprinkle_block(random, 10, 30, 13, 32, 3, *mask);
    auto scene = testing::figures_of(*store, *mask);
    std::vector<double> multipliers(static_cast<std::size_t>(scene->coverable_cells));
    for (double& l : multipliers) l = std::uniform_real_distribution<double>(0, 20)(random);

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
      int pose[kPartCount];
      for (int p = 0; p < kPartCount; ++p) pose[p] = scene->count[p] > 0 ? 0 : -1;
      for (;;) {
        const double value =
            testing::relaxed_pose_value(*scene, pose, multipliers, shared_cells, kParentOf);
        least = std::min(least, value);
        for (int p : parts) least_with[p][pose[p]] = std::min(least_with[p][pose[p]], value);
        int i = 0;
        for (; i < 4; ++i) {
          if (++pose[parts[i]] < scene->count[parts[i]]) break;
          pose[parts[i]] = 0;
        }
        if (i == 4) break;
      }
      const double tolerance = 1e-9 * std::fmax(1, std::fabs(least));
      EXPECT_NEAR(bound.value, least, tolerance);
      for (int p : parts) {
        for (int k = 0; k < scene->count[p]; ++k) {
          EXPECT_NEAR(bound.min_marginal[p][k], least_with[p][k], tolerance)
              << "part " << p << ", candidate " << k;
        }
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace partsel
