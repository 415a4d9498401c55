// Scores of poses against their truth: a hand-computed fixture with every
// kind of part (correct at the limit, wrong just past it, missed, unknown),
// added over two scenes, and generated clean scenes, whose solved poses are
// the truth itself.
#include "solver/pose_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "solver/solve_scene.h"
#include "test_support.h"

namespace partsel {
namespace {

std::string scores_text(const PoseScores& scores) {
  std::string text;
  char line[160];
  for (int p = 0; p <= kPartCount; ++p) {
    const PartTally& t = p < kPartCount ? scores.parts[p] : scores.total;
    if (t.scored == 0) continue;
    std::snprintf(line, sizeof line, ": %d of %d correct (%.10g), error %.10g over %d (%.10g)\n",
                  t.correct, t.scored, correct_share(t), t.error_sum, t.measured, mean_error(t));
    text += (p < kPartCount ? "part " + std::to_string(p) : "total") + line;
  }
  return text;
}

PartTruth known(double x1, double y1, double x2, double y2) { return {-1, true, x1, y1, x2, y2}; }

TEST(PoseScores, HandComputedFixtureAndItsSumOverTwoScenes) {
  // Part 0: true length 100; the first end point 50 away (the limit), the
  // second on the truth. Part 2: true length 30; the second end point 15
  // away (candidate 0, the limit) or 15.5 (candidate 1, past it). Part 3 has
  // a truth but no candidates. Part 4 has candidates but no truth. Part 5:
  // the pick runs the other way round: 5 and 10 from the true end points of
  // a part 10 long. Part 6: a true part of length 0, met exactly.
  auto store = testing::make_store({
      {0, {{30, 40, 0, 100, 0, 0}}},
      {2, {{10, 10, 10, 55, 0, 0}, {10, 10, 10, 55.5, 0, 0}}},
      {4, {{1, 1, 1, 1, 0, 0}}},
      {5, {{3, 4, 0, 0, 0, 0}}},
      {6, {{5, 5, 5, 5, 0, 0}}},
  });
  SceneTruth truth;
  truth.parts[0] = known(0, 0, 0, 100);
  truth.parts[2] = known(10, 10, 10, 40);
  truth.parts[3] = known(7, 7, 8, 8);
  truth.parts[5] = known(0, 0, 6, 8);
  truth.parts[6] = known(5, 5, 5, 5);
  const int first[kPartCount] = {0, -1, 1, -1, 0, 0, 0, -1, -1, -1};
  const int second[kPartCount] = {0, -1, 0, -1, 0, 0, 0, -1, -1, -1};
  PoseScores one = score_pose(*store, first, truth);
  EXPECT_EQ(scores_text(one),
            "part 0: 1 of 1 correct (1), error 25 over 1 (25)\n"
            "part 2: 0 of 1 correct (0), error 7.75 over 1 (7.75)\n"
            "part 3: 0 of 1 correct (0), error 0 over 0 (nan)\n"
            "part 5: 0 of 1 correct (0), error 7.5 over 1 (7.5)\n"
            "part 6: 1 of 1 correct (1), error 0 over 1 (0)\n"
            "total: 2 of 5 correct (0.4), error 40.25 over 4 (10.0625)\n");
  PoseScores sum;
  add_scores(sum, one);
  add_scores(sum, score_pose(*store, second, truth));
  EXPECT_EQ(scores_text(sum),
            "part 0: 2 of 2 correct (1), error 50 over 2 (25)\n"
            "part 2: 1 of 2 correct (0.5), error 15.25 over 2 (7.625)\n"
            "part 3: 0 of 2 correct (0), error 0 over 0 (nan)\n"
            "part 5: 0 of 2 correct (0), error 15 over 2 (7.5)\n"
            "part 6: 2 of 2 correct (1), error 0 over 2 (0)\n"
            "total: 5 of 10 correct (0.5), error 80.25 over 8 (10.03125)\n");
  EXPECT_TRUE(std::isnan(correct_share(PoseScores{}.total)));
  EXPECT_TRUE(std::isnan(mean_error(PoseScores{}.total)));
}

// Solves the scene in `folder` and adds its scores into `sum`.
void add_solved_scores(const std::string& folder, PoseScores& sum) {
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  testing::load_scene(folder, *store, *mask);
  SceneSolution solution;
  std::string error;
  ASSERT_TRUE(solve_scene(*store, *mask, SolveOptions{}, solution, error)) << error;
  add_scores(sum, score_pose(*store, solution.picked, testing::load_scene_truth(folder, nullptr)));
}

TEST(PoseScores, SolvedCleanScenesAndFramesScoreEveryPartCorrectWithNoError) {
  PoseScores sum;
  testing::TempDir dir;
  for (int seed : {21, 22, 23}) {
    std::string folder = dir.path + "/" + std::to_string(seed);
    std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) +
                          " --clean --candidates 30 --seed " + std::to_string(seed) + " '" +
                          folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    add_solved_scores(folder, sum);
  }
  std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) +
                        " --clean --frames 6 --candidates 30 --seed 24 '" + dir.path + "/frames'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int f = 1; f <= 6; ++f)
    add_solved_scores(dir.path + "/frames/frame000" + std::to_string(f), sum);
  EXPECT_EQ(sum.total.scored, 90);
  EXPECT_EQ(sum.total.correct, 90);
  EXPECT_EQ(sum.total.measured, 90);
  EXPECT_EQ(sum.total.error_sum, 0);
}

}  // namespace
}  // namespace partsel
