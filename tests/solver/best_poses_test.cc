// The k best poses and the margins against an exhaustive search that ranks
// every pose of a tiny scene by its exact objective (summed from the
// six-digit text of each cost in 128-bit integers), then by the canonical
// order; and their properties on generated scenes too large for that.
#include "solver/best_poses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "solver/exact_judge.h"
#include "solver/pose_margins.h"
#include "solver/scene_figures.h"
#include "solver/solve_scene.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::Exact;
using testing::ExactJudge;
using testing::JudgedPose;
using testing::nearest_double;
using testing::pose_text;

std::vector<JudgedPose> rank_every_pose(const CandidateStore& store, const MaskGrid& mask) {
  return testing::rank_every_pose(ExactJudge(store, mask));
}

// Walking the ranking, each pose apart from every one kept so far.
std::vector<JudgedPose> expected_best(const CandidateStore& store,
                                      const std::vector<JudgedPose>& ranked, int count,
                                      double min_shift, int& suppressed) {
  std::vector<JudgedPose> kept;
  for (const JudgedPose& pose : ranked) {
    if (static_cast<int>(kept.size()) == count) break;
    bool apart = true;
    for (const JudgedPose& other : kept)
      apart = apart && poses_apart(store, pose.pose, other.pose, min_shift);
    if (apart) kept.push_back(pose);
    suppressed += !apart;
  }
  return kept;
}

struct TinyScene {
  std::unique_ptr<CandidateStore> store;
  std::unique_ptr<MaskGrid> mask;
};

// Crowded boxes over a block of positive cells, a part now and then
// without candidates, copies of candidates and scores on a coarse grid (so
// that whole groups of poses tie), end points on whole pixels, jittered by
// up to 4 pixels about one of two placements per part (so that minimum
// shifts of a few pixels group candidates, and some do not). With `few`,
// only the first `few` parts have candidates, up to `most` each.
TinyScene make_tiny_scene(std::uint64_t seed, int most, int few = 0) {
  std::mt19937_64 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    const int count = few > 0         ? (p < few ? 1 + below(most) : 0)
                      : below(7) == 0 ? 0
                                      : 1 + below(most);
    double placements[2][4];
    for (auto& placement : placements) {
      const double x = 150 + below(40), y = 140 + below(40);
      const double angle = below(8) * 0.7853981633974483;
      const double length = 20 + below(30);
      placement[0] = x, placement[1] = y;
      placement[2] = std::round(x + length * std::cos(angle)),
      placement[3] = std::round(y - length * std::sin(angle));
    }
    for (int k = 0; k < count; ++k) {
      if (k > 0 && below(4) == 0) {
        parts[p].push_back(parts[p][below(k)]);
        continue;
      }
      const double* at = placements[below(2)];
      const int jitter = few > 0 ? 8 : 5;
      const double x1 = at[0] + below(jitter), y1 = at[1] + below(jitter),
                   x2 = at[2] + below(jitter), y2 = at[3] + below(jitter);
      parts[p].push_back({x1, y1, x2, y2, std::atan2(y1 - y2, x2 - x1),
                          below(3) == 0 ? 0.0 : (below(33) - 8) / 4.0});
    }
  }
  TinyScene scene{testing::make_store(parts), testing::make_mask({})};
  for (int row = 16; row <= 27; ++row) {
    for (int column = 18; column <= 28; ++column) {
      if (below(3) == 0) continue;
      scene.mask->cells[row][column] = 1;
      scene.mask->positive_count += 1;
    }
  }
  return scene;
}

std::unique_ptr<SceneFigures> figures_of(const TinyScene& scene) {
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*scene.store, *scene.mask, *figures);
  return figures;
}

void expect_same_list(const BestPoses& found, const std::vector<JudgedPose>& expected) {
  EXPECT_TRUE(found.complete);
  ASSERT_EQ(found.poses.size(), expected.size());
  EXPECT_EQ(found.proven, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pose_text(found.poses[i].pose), pose_text(expected[i].pose)) << "rank " << i + 1;
    EXPECT_EQ(found.poses[i].value.objective, nearest_double(expected[i].value))
        << "rank " << i + 1;
  }
}

// The whole list, for shifts of 0 (every pose in the ranking), a few pixels
// and more than any scene spans (a single pose), and lists longer than there
// are poses; found at once, and by a search that goes on from a shorter
// list's.
TEST(BestPoses, ListTheRankingAsExhaustiveSearchKeepsIt) {
  const double kShifts[] = {0, 3, 8.5, 1000};
  int ties = 0, short_lists = 0, empty_parts = 0, suppressed[4] = {};
  for (std::uint64_t seed = 1; seed <= 70; ++seed) {
    // Beyond 40, four parts with up to 8 candidates each, so that the
    // candidates near a listed pose's lie in several pieces.
    TinyScene scene =
        seed > 40 ? make_tiny_scene(seed, 8, 4) : make_tiny_scene(seed, seed % 4 == 0 ? 2 : 3);
    const auto figures = figures_of(scene);
    const std::vector<JudgedPose> ranked = rank_every_pose(*scene.store, *scene.mask);
    for (int p = 0; p < kPartCount; ++p) empty_parts += figures->count[p] == 0;
    // Also each shift's list made longer from where the shorter one ended.
    BestPosesRest rests[4];
    BestPoses longer[4];
    for (int count : {1, 7, 40}) {
      for (int s = 0; s < 4; ++s) {
        const double shift = kShifts[s];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", count " + std::to_string(count) +
                     ", shift " + std::to_string(shift));
        const std::vector<JudgedPose> expected =
            expected_best(*scene.store, ranked, count, shift, suppressed[s]);
        BestPoses found;
        find_best_poses(*scene.store, *figures, count, shift, SearchLimits{}, found);
        expect_same_list(found, expected);
        find_more_best_poses(*scene.store, *figures, count, shift, SearchLimits{}, rests[s],
                             longer[s]);
        expect_same_list(longer[s], expected);
        short_lists += static_cast<int>(expected.size()) < count;
        for (std::size_t i = 1; i < expected.size(); ++i)
          ties += expected[i].value == expected[i - 1].value;
      }
    }
  }
  // The scenes do reach the cases.
  EXPECT_GT(ties, 100);
  EXPECT_GT(short_lists, 40);
  EXPECT_GT(empty_parts, 10);
  for (int s = 1; s < 4; ++s) EXPECT_GT(suppressed[s], 100) << "shift " << kShifts[s];
}

// Apart: some end point more than the shift from the other's, first with
// first and second with second; with no shift, any other candidate.
TEST(BestPoses, CandidatesLieApartBeyondTheShiftAtAnEndPoint) {
  struct Case {
    Candidate other;
    double shift;
    bool apart;
  };
  const Candidate kBase = {100, 100, 130, 100, 0, 1};
  const Case kCases[] = {
      {{103, 104, 130, 100, 0, 1}, 5, false},  // first end exactly 5 away
      {{103, 104, 130, 100, 0, 1}, 4.999, true},
      {{100, 100, 133, 96, 0, 1}, 5, false},  // second end exactly 5 away
      {{100, 100, 133, 96, 0, 1}, 4.999, true},
      {{103, 104, 133, 96, 0, 1}, 5, false},     // both
      {{130, 100, 100, 100, 3.14, 1}, 5, true},  // the ends swapped
      {{100, 100, 130, 100, 0, 1}, 0, true},     // a copy is another candidate
      {{100, 100, 130, 100, 0, 1}, 0.5, false},
      {{100, 100, 130, 100.5, 0, 1}, 0.5, false},
      {{100, 100, 130, 100.5, 0, 1}, 0.25, true},
  };
  for (const Case& c : kCases) {
    auto store = testing::make_store({{3, {kBase, c.other}}});
    SCOPED_TRACE(std::to_string(c.other.x1) + " " + std::to_string(c.other.y1) + " " +
                 std::to_string(c.other.x2) + " " + std::to_string(c.other.y2) + ", shift " +
                 std::to_string(c.shift));
    EXPECT_EQ(candidates_apart(*store, 3, 0, 1, c.shift), c.apart);
    EXPECT_EQ(candidates_apart(*store, 3, 1, 0, c.shift), c.apart);
    EXPECT_FALSE(candidates_apart(*store, 3, 1, 1, c.shift));
  }
}

// Each part's margin: the least objective, less the best's, of the poses
// whose candidate for the part lies apart from the best pose's; none where
// there is no such pose.
TEST(PoseMargins, AreTheLeastIncreaseOfAnyPoseThatMovesThePart) {
  int zero = 0, none = 0, positive = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    TinyScene scene = make_tiny_scene(100 + seed, 3);
    const auto figures = figures_of(scene);
    const std::vector<JudgedPose> ranked = rank_every_pose(*scene.store, *scene.mask);
    // Found by searches alone, and with the list's poses as far as it goes.
    for (auto [shift, count] : {std::pair{0.0, 1}, {0.0, 6}, {3.0, 1}, {3.0, 6}, {12.0, 1}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", shift " + std::to_string(shift) +
                   ", listed " + std::to_string(count));
      BestPoses best;
      find_best_poses(*scene.store, *figures, count, shift, SearchLimits{}, best);
      ASSERT_GE(best.poses.size(), 1u);
      PoseMargins margins;
      find_pose_margins(*scene.store, *figures, best, SearchLimits{}, margins);
      EXPECT_TRUE(margins.complete);
      for (int p = 0; p < kPartCount; ++p) {
        const JudgedPose* first = nullptr;
        for (const JudgedPose& pose : ranked) {
          if (pose.pose[p] >= 0 &&
              candidates_apart(*scene.store, p, pose.pose[p], ranked[0].pose[p], shift)) {
            first = &pose;
            break;
          }
        }
        if (first == nullptr) {
          EXPECT_TRUE(std::isnan(margins.margin[p])) << "part " << p;
          ++none;
          continue;
        }
        EXPECT_EQ(margins.margin[p], nearest_double(first->value - ranked[0].value))
            << "part " << p;
        (first->value == ranked[0].value ? zero : positive) += 1;
      }
    }
  }
  EXPECT_GT(zero, 20);
  EXPECT_GT(none, 20);
  EXPECT_GT(positive, 100);
}

std::string make_scene_dir(const std::string& dir, int candidates, int seed, const char* options) {
  std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) + " --candidates " +
                        std::to_string(candidates) + " --seed " + std::to_string(seed) + " " +
                        options + " '" + dir + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return dir;
}

// On generated scenes: the first pose is the single solve's; objectives
// rise with rank, ties in the canonical order; no two listed poses lie
// within the shift; with no shift, each margin is the first listed pose
// that moves the part, and where no listed pose moves it, no less than the
// last listed one's increase.
TEST(BestPoses, HoldTheirPropertiesOnGeneratedScenes) {
  for (int seed = 1; seed <= 6; ++seed) {
    testing::TempDir dir;
    const int candidates = 20 + 15 * seed;
    make_scene_dir(dir.path, candidates, seed, seed % 2 ? "" : "--clean");
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    testing::load_scene(dir.path, *store, *mask);
    auto figures = std::make_unique<SceneFigures>();
    find_scene_figures(*store, *mask, *figures);
    SolveOptions options;
    SceneSolution single;
    std::string error;
    ASSERT_TRUE(solve_scene(*store, *mask, options, single, error)) << error;
    for (double shift : {0.0, 10.0}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", shift " + std::to_string(shift));
      BestPoses found;
      find_best_poses(*store, *figures, 12, shift, SearchLimits{}, found);
      ASSERT_TRUE(found.complete);
      ASSERT_EQ(found.poses.size(), 12u);
      EXPECT_EQ(pose_text(found.poses[0].pose), pose_text(single.picked));
      EXPECT_EQ(found.poses[0].value.objective, single.objective);
      for (std::size_t i = 0; i < found.poses.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          EXPECT_LT(compare_ranked(found.poses[j], found.poses[i]), 0)
              << j + 1 << " before " << i + 1;
          EXPECT_TRUE(poses_apart(*store, found.poses[j].pose, found.poses[i].pose, shift))
              << j + 1 << ", " << i + 1;
        }
      }
      // By searches alone: the best pose listed by itself.
      BestPoses alone;
      find_best_poses(*store, *figures, 1, shift, SearchLimits{}, alone);
      PoseMargins margins;
      find_pose_margins(*store, *figures, alone, SearchLimits{}, margins);
      ASSERT_TRUE(margins.complete);
      for (int p = 0; p < kPartCount; ++p) {
        const RankedPose* first = nullptr;
        for (const RankedPose& pose : found.poses) {
          if (candidates_apart(*store, p, pose.pose[p], found.poses[0].pose[p], shift)) {
            first = &pose;
            break;
          }
        }
        ASSERT_FALSE(std::isnan(margins.margin[p])) << "part " << p;
        EXPECT_GE(margins.margin[p], 0);
        if (shift != 0) continue;
        if (first != nullptr) {
          EXPECT_EQ(margins.margin[p], round_exact_difference(first->exact, found.poses[0].exact))
              << "part " << p;
          EXPECT_EQ(margins.margin[p] == 0, compare_exact(first->exact, found.poses[0].exact) == 0);
        } else {
          EXPECT_GE(margins.margin[p],
                    round_exact_difference(found.poses.back().exact, found.poses[0].exact));
        }
      }
    }
  }
}

// Stopped at once: the single search's pose, unproven, and a bound.
TEST(BestPoses, AStoppedSearchKeepsTheSingleSearchsPose) {
  testing::TempDir dir;
  make_scene_dir(dir.path, 200, 3, "");
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  testing::load_scene(dir.path, *store, *mask);
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*store, *mask, *figures);
  SearchLimits limits;
  limits.deadline = std::chrono::steady_clock::now();
  BestPoses found;
  find_best_poses(*store, *figures, 5, 0, limits, found);
  SolveOptions options;
  options.time_limit_seconds = 0;
  SceneSolution single;
  std::string error;
  ASSERT_TRUE(solve_scene(*store, *mask, options, single, error)) << error;
  EXPECT_EQ(single.status, SolveStatus::kStopped);
  EXPECT_FALSE(found.complete);
  EXPECT_EQ(found.proven, 0);
  ASSERT_EQ(found.poses.size(), 1u);
  EXPECT_EQ(pose_text(found.poses[0].pose), pose_text(single.picked));
  EXPECT_EQ(found.next_bound, single.bound);
}

// Through solve_scene: the best pose's fields are the first pose's, the
// list and the margins the library's; a single pose leaves them out; the
// CBC route refuses them.
TEST(BestPoses, SolveSceneReportsThePosesAndTheMargins) {
  TinyScene scene = make_tiny_scene(3, 3);
  const auto figures = figures_of(scene);
  const std::vector<JudgedPose> ranked = rank_every_pose(*scene.store, *scene.mask);
  SolveOptions options;
  options.best = 6;
  options.min_shift = 3;
  options.margins = true;
  SceneSolution solution;
  std::string error;
  ASSERT_TRUE(solve_scene(*scene.store, *scene.mask, options, solution, error)) << error;
  BestPoses listed;
  find_best_poses(*scene.store, *figures, 6, 3, SearchLimits{}, listed);
  PoseMargins margins;
  find_pose_margins(*scene.store, *figures, listed, SearchLimits{}, margins);
  ASSERT_EQ(solution.poses.size(), listed.poses.size());
  EXPECT_EQ(solution.proven_poses, static_cast<int>(listed.poses.size()));
  EXPECT_EQ(solution.status, SolveStatus::kOptimal);
  for (std::size_t i = 0; i < listed.poses.size(); ++i) {
    EXPECT_EQ(pose_text(solution.poses[i].picked), pose_text(listed.poses[i].pose));
    EXPECT_EQ(solution.poses[i].objective, listed.poses[i].value.objective);
    EXPECT_EQ(solution.poses[i].link_costs, listed.poses[i].value.link_costs);
    EXPECT_EQ(solution.poses[i].credited_cells, listed.poses[i].value.credited_cells);
  }
  EXPECT_EQ(pose_text(solution.picked), pose_text(ranked[0].pose));
  EXPECT_EQ(solution.objective, nearest_double(ranked[0].value));
  EXPECT_EQ(solution.bound, solution.objective);
  EXPECT_TRUE(solution.has_margins);
  for (int p = 0; p < kPartCount; ++p) {
    EXPECT_EQ(std::isnan(solution.margin[p]), std::isnan(margins.margin[p])) << p;
    if (!std::isnan(margins.margin[p])) {
      EXPECT_EQ(solution.margin[p], margins.margin[p]) << p;
    }
  }

  SceneSolution single;
  ASSERT_TRUE(solve_scene(*scene.store, *scene.mask, SolveOptions{}, single, error)) << error;
  EXPECT_TRUE(single.poses.empty());
  EXPECT_FALSE(single.has_margins);
  EXPECT_EQ(pose_text(single.picked), pose_text(solution.picked));

  options.engine = Engine::kCbc;
  EXPECT_FALSE(solve_scene(*scene.store, *scene.mask, options, single, error));
  EXPECT_NE(error.find("exact engine"), std::string::npos) << error;
}

// Stopped part way, whenever that is: the poses proven are the first of the
// complete list, and no pose after them beats the bound on the next.
TEST(BestPoses, AListStoppedPartWayHoldsTheFirstPosesAndABoundOnTheNext) {
  testing::TempDir dir;
  make_scene_dir(dir.path, 150, 5, "");
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  testing::load_scene(dir.path, *store, *mask);
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*store, *mask, *figures);
  for (double shift : {0.0, 10.0}) {
    BestPoses complete;
    const auto started = std::chrono::steady_clock::now();
    find_best_poses(*store, *figures, 40, shift, SearchLimits{}, complete);
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(complete.complete);
    int stopped_part_way = 0;
    // Deadlines at tenths of the complete run's time, so that most land
    // between the first pose and the last.
    for (int tenths = 1; tenths <= 9; ++tenths) {
      SCOPED_TRACE("shift " + std::to_string(shift) + ", stopped at " + std::to_string(tenths) +
                   " tenths");
      SearchLimits limits;
      limits.deadline = std::chrono::steady_clock::now() + whole * tenths / 10;
      BestPoses found;
      find_best_poses(*store, *figures, 40, shift, limits, found);
      if (found.complete) continue;
      stopped_part_way += found.proven > 0;
      ASSERT_LT(found.proven, 40);
      for (int i = 0; i < found.proven; ++i) {
        EXPECT_EQ(pose_text(found.poses[i].pose), pose_text(complete.poses[i].pose))
            << "rank " << i + 1;
      }
      if (found.proven > 0) {
        EXPECT_EQ(found.poses.size(), static_cast<std::size_t>(found.proven));
      }
      EXPECT_LE(found.next_bound, complete.poses[found.proven].value.objective);
    }
    EXPECT_GT(stopped_part_way, 0);
  }
}

}  // namespace
}  // namespace partsel
