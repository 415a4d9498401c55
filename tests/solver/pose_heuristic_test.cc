// The one-part heuristic with its results kept, against improve_pose run
// afresh on every pose: over crowded scenes and poses drawn from a small
// pool (so that most come again, some differing from another in one part
// only, the last included), every pose and objective it gives is
// improve_pose's.
#include "solver/pose_heuristic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace partsel {
namespace {

TEST(ImprovedPoses, AKeptResultIsTheOneImprovePoseGivesAfresh) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 6; ++round) {
    testing::PartList parts;
    for (int p = 0; p < kPartCount; ++p) {
      // One part of each round has a single candidate, which no move changes.
      const int count = p == round ? 1 : 4 + static_cast<int>(random() % 5);
      for (int k = 0; k < count; ++k) {
        double x = 120 + static_cast<double>(random() % 90),
               y = 100 + static_cast<double>(random() % 90);
        double angle = std::uniform_real_distribution<double>(-3.2, 3.2)(random);
        parts[p].push_back({x, y, std::round(x + 45 * std::cos(angle)),
                            std::round(y - 45 * std::sin(angle)), angle,
                            std::uniform_real_distribution<double>(-20, 20)(random)});
      }
    }
    auto store = testing::make_store(parts);
    auto mask = testing::make_mask({});
    for (int row = 8; row <= 34; ++row) {
      for (int column = 10; column <= 36; ++column) {
        mask->cells[row][column] = random() % 3 ? 1 : 0;
        mask->positive_count += mask->cells[row][column] > 0;
      }
    }
    auto scene = std::make_unique<SceneFigures>();
    find_scene_figures(*store, *mask, *scene);

    // A pool of starts: random poses, each also with its last part, or
    // another part, moved to each of its candidates.
    std::vector<std::vector<int>> pool;
    for (int i = 0; i < 6; ++i) {
      std::vector<int> pose(kPartCount);
      for (int p = 0; p < kPartCount; ++p) pose[p] = static_cast<int>(random() % scene->count[p]);
      for (int moved : {kPartCount - 1, i}) {
        for (int k = 0; k < scene->count[moved]; ++k) {
          pose[moved] = k;
          pool.push_back(pose);
        }
      }
    }
    ImprovedPoses improved;
    PoseWork kept_work, fresh_work;
    for (int draw = 0; draw < 400; ++draw) {
      const std::vector<int>& start = pool[random() % pool.size()];
      int kept[kPartCount], fresh[kPartCount];
      std::copy(start.begin(), start.end(), kept);
      std::copy(start.begin(), start.end(), fresh);
      const double kept_objective = improve_pose(*scene, kept, kept_work, improved);
      const double fresh_objective = improve_pose(*scene, fresh, fresh_work);
      SCOPED_TRACE("round " + std::to_string(round) + ", draw " + std::to_string(draw));
      EXPECT_EQ(std::vector<int>(kept, kept + kPartCount),
                std::vector<int>(fresh, fresh + kPartCount));
      EXPECT_EQ(kept_objective, fresh_objective);
      if (HasFailure()) return;
    }
    // The draws met most starts again.
    EXPECT_LT(improved.kept.size(), 400u);
  }
}

}  // namespace
}  // namespace partsel
