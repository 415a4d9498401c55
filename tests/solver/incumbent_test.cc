// The incumbent's comparisons and its tie rule on a scene of two linked
// parts, whose poses' objectives lie a quantum apart, or less apart than
// their rounding margins, or are equal only in exact arithmetic, met in
// either order.
#include "solver/incumbent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace partsel {
namespace {

// Part 0 with one candidate and part 2 with `costs.size()`, linked by those
// root link costs; no cells. The margin figures are widened by `negative`.
SceneFigures make_link_scene(const std::vector<double>& costs, double negative) {
  SceneFigures scene;
  scene.count[kRootPart] = 1;
  scene.count[2] = static_cast<int>(costs.size());
  LinkMatrix& links = scene.root_links[0];
  links.rows = 1;
  links.columns = scene.count[2];
  links.cost = costs;
  scene.negative_mass = negative;
  scene.objective_quantum = 1e-7;  // as the scene's figures find it for costs of at least 0.1
  return scene;
}

PoseValue value_of(const SceneFigures& scene, int candidate) {
  return PoseValue{scene.root_links[0].cost[static_cast<std::size_t>(candidate)],
                   scene.root_links[0].cost[static_cast<std::size_t>(candidate)], 0};
}

void pose_of(int candidate, int* pose) {
  std::fill(pose, pose + kPartCount, -1);
  pose[kRootPart] = 0;
  pose[2] = candidate;
}

// Candidates 0 and 1 met as leaves in that order; the answer is the leaf.
int leaf_after(const SceneFigures& scene, int first, int second) {
  Incumbent incumbent;
  int pose[kPartCount];
  pose_of(first, pose);
  record_leaf(scene, incumbent, pose, value_of(scene, first));
  pose_of(second, pose);
  record_leaf(scene, incumbent, pose, value_of(scene, second));
  EXPECT_TRUE(incumbent.has_leaf);
  return incumbent.leaf_pose[2];
}

TEST(Incumbent, TheBetterLeafWinsInEitherOrderAndTheFirstOfEqualOnes) {
  struct Case {
    const char* name;
    double a, b;      // the costs of candidates 0 and 1
    double negative;  // widens the margins
    int better;       // 0, 1, or -1 for an exact tie
  };
  const Case kCases[] = {
      {"a millionth apart", 1.00001, 1.00002, 0, 0},
      {"1e-4 apart under a margin of about 0.3", 4.00001e10 + 0.0001, 4.00001e10, 1e11, -1},
      {"1e-4 apart, margin 0.04", 12.3457, 12.3458, 1e11, 0},
      {"equal in exact arithmetic only", 0.1 + 0.2, 0.3, 1e6, -1},
      {"equal", 7.5, 7.5, 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SceneFigures scene = make_link_scene({c.a, c.b}, c.negative);
    // Either order of meeting them, and either order of the candidates.
    const int expected_first = c.better < 0 ? 0 : c.better;
    EXPECT_EQ(leaf_after(scene, 0, 1), expected_first);
    EXPECT_EQ(leaf_after(scene, 1, 0), c.better < 0 ? 1 : c.better);
  }
}

TEST(Incumbent, ABoundGoesOnlyPastTheLeafLessHalfAQuantum) {
  // The leaf's objective is 2 (less the offsets) and every exact objective a
  // whole multiple of 1e-7.
  SceneFigures scene = make_link_scene({2, 5}, 0);
  const double margin = rounding_margin(scene, 2);
  Incumbent incumbent;
  int pose[kPartCount];
  pose_of(1, pose);
  offer_to_incumbent(scene, incumbent, pose, value_of(scene, 1));
  pose_of(0, pose);
  offer_to_incumbent(scene, incumbent, pose, value_of(scene, 0));
  // Without a leaf the best may tie with an earlier pose still to come: a
  // bound equal to it keeps the node.
  EXPECT_FALSE(incumbent.has_leaf);
  EXPECT_FALSE(rules_out(scene, incumbent, 2));
  EXPECT_TRUE(rules_out(scene, incumbent, 2 + 3 * margin));
  EXPECT_EQ(incumbent.dropped_floor, INFINITY);  // no drop was the leaf's
  record_leaf(scene, incumbent, pose, value_of(scene, 0));
  ASSERT_TRUE(incumbent.has_leaf);
  struct Case {
    double bound;
    bool goes, by_leaf;
  };
  const Case kCases[] = {
      {2, true, true},           // poses no better than the leaf, all later
      {2 - 0.4e-7, true, true},  // no pose lies less than a quantum below the leaf
      {2 - 1e-7, false, false},  // a pose one quantum better may be there
      {2 - 1e-6, false, false}, {2 - 1e-4, false, false}, {2 - 1e-3, false, false},
      {1, false, false},        {2 + 1e-9, true, false},  // worse than the best, whatever the leaf
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.bound - 2));
    Incumbent copy = incumbent;
    EXPECT_EQ(rules_out(scene, copy, c.bound), c.goes);
    EXPECT_EQ(copy.dropped_floor, c.by_leaf ? c.bound - rounding_margin(scene, c.bound) : INFINITY);
  }
  // A better pose clears the leaf, and the bound at the old leaf keeps its node.
  const SceneFigures better = make_link_scene({2, 5, 2 - 1e-6}, 0);
  pose_of(2, pose);
  EXPECT_EQ(offer_to_incumbent(better, incumbent, pose, value_of(better, 2)),
            PoseComparison::kBetter);
  EXPECT_FALSE(incumbent.has_leaf);
  EXPECT_FALSE(rules_out(better, incumbent, 2 - 1e-6));
}

}  // namespace
}  // namespace partsel
