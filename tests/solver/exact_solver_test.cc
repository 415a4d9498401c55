// The exact engine against an exhaustive search over every combination,
// against CBC reading the model's text, on scenes whose relaxation is
// fractional, at a time limit, and on the true poses of clean scenes.
#include "solver/exact_solver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/objective_terms.h"
#include "solver/exact_judge.h"
#include "solver/solve_scene.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::TempDir;

// splitmix64, so that the scenes are the same on every platform.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform(double low, double high) {
    return low + (high - low) * ((next() >> 11) * 0x1.0p-53);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// A small scene crowded into a corner of the frame, so that boxes overlap
// one another and the positive cells: scores of either sign, now and then a
// candidate repeated (an exact tie) or a distal candidate lying on its
// proximal one (the coincidence penalty), and positive cells that no box
// reaches.
struct SmallScene {
  std::unique_ptr<CandidateStore> store;
  std::unique_ptr<MaskGrid> mask;
};

SmallScene make_small_scene(std::uint64_t seed, const int* counts) {
  Random random{seed};
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < counts[p]; ++k) {
      std::vector<Candidate>& list = parts[p];
      if (k > 0 && random.below(6) == 0) {
        list.push_back(list.back());
        continue;
      }
      if (p % 2 == 1 && p > 1 && !parts[p - 1].empty() && random.below(5) == 0) {
        list.push_back(parts[p - 1][random.below(static_cast<int>(parts[p - 1].size()))]);
        continue;
      }
      double x1 = std::round(random.uniform(120, 200)), y1 = std::round(random.uniform(100, 180));
      double angle = random.uniform(-3.2, 3.2);
      double length = random.uniform(20, 70);
      list.push_back({x1, y1, std::round(x1 + length * std::cos(angle)),
                      std::round(y1 - length * std::sin(angle)), angle,
                      std::round(random.uniform(-40, 60)) / 8});
    }
  }
  SmallScene scene{testing::make_store(parts), testing::make_mask({})};
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      bool near = row >= 10 && row <= 30 && column >= 13 && column <= 32;
      bool positive = near ? random.below(3) > 0 : random.below(400) == 0;
      scene.mask->cells[row][column] = positive ? 1 : (random.below(2) ? 0 : -1);
      if (positive) scene.mask->positive_count += 1;
    }
  }
  return scene;
}

SceneSolution solve_exact(const CandidateStore& store, const MaskGrid& mask,
                          double time_limit = INFINITY) {
  SolveOptions options;
  options.engine = Engine::kExact;
  options.time_limit_seconds = time_limit;
  SceneSolution solution;
  std::string error;
  EXPECT_TRUE(solve_scene(store, mask, options, solution, error)) << error;
  return solution;
}

using testing::pose_text;

// The engine's pose is the exhaustive search's: the first, with part 0's
// candidate changing slowest, of the poses within the tolerance of the best.
void expect_exhaustive_pose(const CandidateStore& store, const MaskGrid& mask) {
  int expected[kPartCount];
  const double best = testing::first_best_pose(store, mask, expected);
  SceneSolution solution = solve_exact(store, mask);
  EXPECT_EQ(solution.status, SolveStatus::kOptimal);
  EXPECT_NEAR(solution.objective, best, kObjectiveTolerance * std::fmax(1, std::fabs(best)));
  EXPECT_EQ(pose_text(solution.picked), pose_text(expected));
  EXPECT_LE(solution.bound, solution.objective);
  EXPECT_LE(solution.gap, kObjectiveTolerance);
  EXPECT_NEAR(solution.link_costs - kCellCredit * solution.credited_cells, solution.objective,
              1e-9);
}

TEST(ExactEngine, MatchesExhaustiveSearchForEveryPatternOfEmptyParts) {
  for (int pattern = 0; pattern < (1 << kPartCount); ++pattern) {
    int counts[kPartCount];
    for (int p = 0; p < kPartCount; ++p) counts[p] = (pattern >> p & 1) ? 2 : 0;
    SmallScene scene = make_small_scene(1000 + pattern, counts);
    SCOPED_TRACE("empty parts pattern " + std::to_string(pattern));
    expect_exhaustive_pose(*scene.store, *scene.mask);
  }
}

// Too many poses to try one by one, so the search splits and bounds, and
// about half of these scenes have a fractional relaxation.
TEST(ExactEngine, MatchesExhaustiveSearchWithTiesPenaltiesAndNegativeScores) {
  for (int seed = 1; seed <= 60; ++seed) {
    int counts[kPartCount];
    Random sizes{static_cast<std::uint64_t>(seed) * 7};
    double poses = 1;
    for (int& count : counts) poses *= count = 2 + sizes.below(3);
    if (poses > 60000) continue;
    SmallScene scene = make_small_scene(seed, counts);
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_exhaustive_pose(*scene.store, *scene.mask);
  }
}

// Crowded scenes like those above whose relaxation CBC solves to a lower
// objective than the best pose has, kept as files: even with the shared
// cells priced, the bound at the first node cannot settle them. Three of
// them hold copies of a candidate, and once the copies are set aside their
// poses are few enough to try one by one; the other two still split the
// search.
TEST(ExactEngine, SolvesScenesWhoseRelaxationIsFractional) {
  int split = 0;
  for (const char* name : {"seed3394", "seed4618", "seed6523", "seed9295", "seed19040"}) {
    SCOPED_TRACE(name);
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    testing::load_scene(std::string(PARTSEL_SOURCE_DIR) + "/tests/fixtures/fractional/" + name,
                        *store, *mask);
    expect_exhaustive_pose(*store, *mask);
    split += solve_exact(*store, *mask).nodes > 1;
    SolveOptions relaxed;
    relaxed.kind = ModelKind::kRelaxation;
    SceneSolution relaxation;
    std::string error;
    ASSERT_TRUE(solve_scene(*store, *mask, relaxed, relaxation, error)) << error;
    EXPECT_LT(relaxation.objective, solve_exact(*store, *mask).objective - 1);
  }
  EXPECT_EQ(split, 2);
}

std::string make_scene_dir(const std::string& dir, int candidates, int seed, const char* options) {
  std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) + " --candidates " +
                        std::to_string(candidates) + " --seed " + std::to_string(seed) + " " +
                        options + " '" + dir + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return dir;
}

// The objective to 1e-6 on generated scenes up to 60 candidates per part,
// some with parts cut to a single candidate or emptied, some with every
// score lowered; where the two poses differ, both have that objective.
TEST(ExactEngine, AgreesWithCbcOnGeneratedScenes) {
  const char* const kOptions[] = {"", "--clean", "--no-truth"};
  for (int scene = 0; scene < 30; ++scene) {
    const int candidates = 5 + (scene * 11) % 56;
    TempDir dir;
    make_scene_dir(dir.path, candidates, 100 + scene, kOptions[scene % 3]);
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    testing::load_scene(dir.path, *store, *mask);
    // Every fifth scene loses a part, every seventh has all scores lowered.
    if (scene % 5 == 4) store->count[scene % kPartCount] = scene % 2 ? 0 : 1;
    if (scene % 7 == 6) {
      for (int p = 0; p < kPartCount; ++p) {
        for (int k = 0; k < candidates; ++k) store->candidates[p][k].score -= 3;
      }
    }
    SCOPED_TRACE("scene " + std::to_string(scene) + ", " + std::to_string(candidates) +
                 " per part");
    SceneSolution exact = solve_exact(*store, *mask);
    SolveOptions cbc_options;
    cbc_options.engine = Engine::kCbc;
    SceneSolution cbc;
    std::string error;
    ASSERT_TRUE(solve_scene(*store, *mask, cbc_options, cbc, error)) << error;
    EXPECT_EQ(exact.status, SolveStatus::kOptimal);
    const double tolerance = 1e-6 * std::fmax(1, std::fabs(cbc.objective));
    EXPECT_NEAR(exact.objective, cbc.objective, tolerance);
    EXPECT_NEAR(testing::evaluate_choice(*store, *mask, exact.picked), cbc.objective, tolerance);
    EXPECT_NEAR(testing::evaluate_choice(*store, *mask, cbc.picked), cbc.objective, tolerance);
  }
}

TEST(ExactEngine, StopsAtTheTimeLimitWithTheBestPoseAndABound) {
  TempDir dir;
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  testing::load_scene(make_scene_dir(dir.path, 200, 5, "--no-truth"), *store, *mask);
  SceneSolution stopped = solve_exact(*store, *mask, 0);
  EXPECT_EQ(stopped.status, SolveStatus::kStopped);
  EXPECT_LT(stopped.bound, stopped.objective);
  EXPECT_GT(stopped.gap, 0);
  EXPECT_NEAR(testing::evaluate_choice(*store, *mask, stopped.picked), stopped.objective,
              1e-6 * std::fabs(stopped.objective));
  SceneSolution finished = solve_exact(*store, *mask);
  EXPECT_EQ(finished.status, SolveStatus::kOptimal);
  EXPECT_LE(stopped.bound, finished.objective);
  EXPECT_LE(finished.objective, stopped.objective);

  // However large, a finite limit is at most that long: past the reach of
  // the clock (1e10 s is), it must not stop the search at once.
  for (double limit : {1e10, 1e300, DBL_MAX}) {
    SCOPED_TRACE(limit);
    SceneSolution unhurried = solve_exact(*store, *mask, limit);
    EXPECT_EQ(unhurried.status, SolveStatus::kOptimal);
    EXPECT_EQ(pose_text(unhurried.picked), pose_text(finished.picked));
  }

  std::atomic<int> stop{1};
  SolveOptions options;
  options.stop = &stop;
  SceneSolution interrupted;
  std::string error;
  ASSERT_TRUE(solve_scene(*store, *mask, options, interrupted, error)) << error;
  EXPECT_EQ(interrupted.status, SolveStatus::kStopped);
}

TEST(ExactEngine, FindsTheTruePoseOfCleanScenes) {
  for (int seed : {11, 12, 13, 14}) {
    TempDir dir;
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    testing::load_scene(make_scene_dir(dir.path, 25 * seed - 250, seed, "--clean"), *store, *mask);
    SceneSolution solution = solve_exact(*store, *mask);
    SceneTruth truth = testing::load_scene_truth(dir.path, store.get());
    for (int p = 0; p < kPartCount; ++p) {
      EXPECT_EQ(solution.picked[p], truth.parts[p].index) << "seed " << seed << ", part " << p;
    }
  }
}

}  // namespace
}  // namespace partsel
