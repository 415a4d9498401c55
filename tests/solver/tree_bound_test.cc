// The tree bound against its definition, pose by pose: for multipliers l,
// the value of a pose is its link costs, minus l for every cell times the
// number of groups of chosen boxes covering it that the bound's tree links
// (with the shared cells priced) or the number of chosen boxes covering it
// (without), plus min(0, l - 20) for every cell; the bound is the least
// value of any pose, and a candidate's min-marginal the least value of the
// poses using it.
#include "solver/tree_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "solver/figures_support.h"
#include "test_support.h"

namespace partsel {
namespace {

constexpr int kParentOf[kPartCount] = {-1, 0, 0, 2, 0, 4, 0, 6, 0, 8};

// The scene of one round: 0 to 3 candidates per part (now and then none,
// so that parts hang from nothing) over a block of cells. In a cancelling
// scene parts 2 and 6 score 4e15 more and parts 4 and 8 4e15 less, so that
// every root link is written as 4e+15 or -4e+15 and costs nothing past its
// offset: the bound then chooses its own tree.
std::unique_ptr<SceneFigures> make_round_scene(std::mt19937_64& random, int round,
                                               bool cancelling) {
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    const int count = round % 7 == p % 7 ? 0 : 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < count; ++k) {
      double x = 120 + static_cast<double>(random() % 80),
             y = 100 + static_cast<double>(random() % 80);
      double angle = std::uniform_real_distribution<double>(-3.2, 3.2)(random);
      double score = std::uniform_real_distribution<double>(-2, 4)(random);
      if (cancelling && (p == 2 || p == 6)) score += 4e15;
      if (cancelling && (p == 4 || p == 8)) score -= 4e15;
      parts[p].push_back(testing::limb_from(x, y, angle, 40, score));
    }
  }
  auto store = testing::make_store(parts);
  auto mask = testing::make_mask({});
  testing::sprinkle_block(random, 10, 30, 13, 32, 3, *mask);
  return testing::figures_of(*store, *mask);
}

// Whether `parent` is a forest over the parts that joins every pair of parts whose links cost
// something (some entry of the matrix, less its offset, is not 0).
bool holds_every_costing_link(const SceneFigures& scene, const int* parent) {
  for (int p = 0; p < kPartCount; ++p) {
    int steps = 0;
    for (int q = p; q >= 0 && steps <= kPartCount; q = parent[q]) ++steps;
    if (steps > kPartCount) return false;  // a cycle
  }
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    auto costs = [](const LinkMatrix& links) {
      return std::any_of(links.cost.begin(), links.cost.end(), [](double c) { return c != 0; });
    };
    if (costs(scene.root_links[i]) && parent[m] != kRootPart && parent[kRootPart] != m)
      return false;
    if (costs(scene.chain_links[i]) && parent[m + 1] != m && parent[m] != m + 1) return false;
  }
  return true;
}

// The bound, its pose and every min-marginal against every pose's value.
// Returns the tree the bound ran over.
void check_against_every_pose(const SceneFigures& scene, const std::vector<double>& multipliers,
                              bool shared_cells, int* tree) {
  Subproblem sub;
  make_full_subproblem(scene, sub);
  if (shared_cells) {
    ASSERT_TRUE(add_shared_cells(scene, sub, multipliers.data()));
  }
  std::copy(sub.parent, sub.parent + kPartCount, tree);
  const int* parent = shared_cells ? sub.parent : kParentOf;
  // Where every link costs something the tree stays the model's, the
  // tether on the root.
  bool all_cost = true;
  for (int i = 0; i < kChainCount; ++i) {
    for (const LinkMatrix* links : {&scene.root_links[i], &scene.chain_links[i]}) {
      all_cost =
          all_cost && (links->cost.empty() || std::any_of(links->cost.begin(), links->cost.end(),
                                                          [](double c) { return c != 0; }));
    }
  }
  if (shared_cells) {
    EXPECT_TRUE(holds_every_costing_link(scene, sub.parent));
    if (all_cost) {
      EXPECT_TRUE(std::equal(sub.parent, sub.parent + kPartCount, kParentOf));
    }
  } else {
    EXPECT_TRUE(std::equal(sub.parent, sub.parent + kPartCount, kParentOf));
  }
  TreeBound bound;
  compute_tree_bound(scene, sub, multipliers.data(), TreeBoundOptions{.min_marginals = true},
                     bound);

  double least = INFINITY;
  std::vector<double> least_with[kPartCount];
  for (int p = 0; p < kPartCount; ++p)
    least_with[p].assign(static_cast<std::size_t>(scene.count[p]), INFINITY);
  int pose[kPartCount] = {};
  for (int p = 0; p < kPartCount; ++p) pose[p] = scene.count[p] > 0 ? 0 : -1;
  for (;;) {
    double value = testing::relaxed_pose_value(scene, pose, multipliers, shared_cells, parent);
    least = std::min(least, value);
    for (int p = 0; p < kPartCount; ++p) {
      if (pose[p] >= 0) least_with[p][pose[p]] = std::min(least_with[p][pose[p]], value);
    }
    int p = 0;
    for (; p < kPartCount; ++p) {
      if (scene.count[p] > 0 && ++pose[p] < scene.count[p]) break;
      if (scene.count[p] > 0) pose[p] = 0;
    }
    if (p == kPartCount) break;
  }
  const double tolerance = 1e-9 * std::fmax(1, std::fabs(least));
  EXPECT_NEAR(bound.value, least, tolerance);
  int attained[kPartCount];
  for (int p = 0; p < kPartCount; ++p)
    attained[p] = scene.count[p] > 0 ? sub.members[p][bound.argmin[p]] : -1;
  EXPECT_NEAR(testing::relaxed_pose_value(scene, attained, multipliers, shared_cells, parent),
              least, tolerance);
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < scene.count[p]; ++k) {
      EXPECT_NEAR(bound.min_marginal[p][k], least_with[p][k], tolerance)
          << "part " << p << ", candidate " << k;
    }
  }
}

TEST(TreeBound, IsTheLeastValueOfAnyPoseAndGivesEachCandidatesLeast) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 120; ++round) {
    auto scene = make_round_scene(random, round, false);
    std::vector<double> multipliers(static_cast<std::size_t>(scene->coverable_cells));
    for (double& l : multipliers)
      l = round % 5 == 0 ? 20 : std::uniform_real_distribution<double>(0, 20)(random);
    for (bool shared_cells : {false, true}) {
      SCOPED_TRACE("round " + std::to_string(round) +
                   (shared_cells ? ", shared cells priced" : ""));
      int tree[kPartCount];
      check_against_every_pose(*scene, multipliers, shared_cells, tree);
    }
  }
}

// Where the root links cost nothing the bound links other pairs, a chain
// now and then from its distal part (its links transposed) and pairs the
// model has no link for; the bound is still the least value of any pose
// with the overlaps of the tree's pairs priced.
TEST(TreeBound, OverATreeOfItsOwnChoiceIsStillTheLeastValueOfAnyPose) {
  std::mt19937_64 random(23);
  bool reversed_chain = false, unlinked_pair = false;
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto scene = make_round_scene(random, round, true);
    std::vector<double> multipliers(static_cast<std::size_t>(scene->coverable_cells));
    for (double& l : multipliers) {
      l = round % 5 == 0 ? 20 : std::uniform_real_distribution<double>(0, 20)(random);
      l = std::ldexp(std::nearbyint(std::ldexp(l, 20)), -20);
    }
    int tree[kPartCount];
    std::fill_n(tree, kPartCount, -1);  // as no tree, where the check stops early
    check_against_every_pose(*scene, multipliers, true, tree);
    for (int p = 0; p < kPartCount; ++p) {
      reversed_chain = reversed_chain || (p >= 2 && p % 2 == 0 && tree[p] == p + 1);
      unlinked_pair = unlinked_pair || (tree[p] >= 0 && tree[p] != kParentOf[p] &&
                                        !(p % 2 == 0 && tree[p] == p + 1));
    }
  }
  EXPECT_TRUE(reversed_chain);  // the rounds do reach both kinds of tree
  EXPECT_TRUE(unlinked_pair);
}

}  // namespace
}  // namespace partsel
