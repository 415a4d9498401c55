// The one-part heuristic's fast forms against its plain one. With its
// results kept: over crowded scenes and poses drawn from a small pool (so
// that most come again, some differing from another in one part only, the
// last included), every pose and objective it gives is improve_pose's. With
// its tables: on scenes of copies, ties, empty parts and cancelling scores,
// every move, every pose, objective and cover count is the plain form's.
#include "solver/pose_heuristic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "solver/exact_objective.h"
#include "solver/figures_support.h"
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
        parts[p].push_back(testing::limb_from(
            x, y, angle, 45, std::uniform_real_distribution<double>(-20, 20)(random)));
      }
    }
    auto store = testing::make_store(parts);
    auto mask = testing::make_mask({});
    testing::sprinkle_block(random, 8, 34, 10, 36, 3, *mask);
    auto scene = testing::figures_of(*store, *mask);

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

// Scenes for the heuristic with and without its tables, each part's
// candidates drawn from a few placements (so that boxes repeat) with scores
// from a few values (so that copies tie exactly, or one copy's links are all
// below another's, in either order).
struct MoveScene {
  const char* name;
  int placements;  // per part; 0 for a new placement per candidate
  double score_low, score_high;
  int score_values;       // scores drawn from this many values; 0 for any
  double proximal_shift;  // added to the scores of parts 2 and 6, taken off 4 and 8
  int empty_part;         // a part with no candidates, or -1
  int single_part;        // a part with one candidate, or -1
  int end_square;         // the end points' square, in pixels
};

constexpr MoveScene kMoveScenes[] = {
    {"random", 0, -20, 20, 0, 0, -1, -1, 90},
    {"copies", 3, -20, 20, 4, 0, -1, -1, 90},
    {"copies, a proximal part empty", 4, -5, 5, 3, 0, 4, 9, 90},
    {"copies, the root empty", 4, -5, 5, 3, 0, 0, 3, 90},
    {"copies, a distal part empty", 2, -5, 5, 0, 0, 7, -1, 60},
    {"ties: scores 0, end points in a small square", 2, 0, 0, 1, 0, -1, -1, 12},
    {"scores 1e-7 apart", 3, 1, 1 + 4e-7, 5, 0, 9, -1, 90},
    {"cancelling proximal scores", 3, -3, 3, 0, 4e15, -1, 1, 90},
};

std::unique_ptr<SceneFigures> make_move_scene(const MoveScene& kind, std::mt19937_64& random) {
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    if (p == kind.empty_part) continue;
    const int count = p == kind.single_part ? 1 : 6 + static_cast<int>(random() % 10);
    std::vector<Candidate> placements;
    for (int i = 0; i < (kind.placements > 0 ? kind.placements : count); ++i) {
      double x = 120 + static_cast<double>(random() % kind.end_square),
             y = 100 + static_cast<double>(random() % kind.end_square);
      double angle = std::uniform_real_distribution<double>(-3.2, 3.2)(random);
      const double length = kind.end_square > 40 ? 45 : kind.end_square / 2.0;
      placements.push_back(testing::limb_from(x, y, angle, length, 0));
    }
    const double shift = p == 2 || p == 6   ? kind.proximal_shift
                         : p == 4 || p == 8 ? -kind.proximal_shift
                                            : 0;
    for (int k = 0; k < count; ++k) {
      Candidate candidate = placements[kind.placements > 0 ? random() % placements.size() : k];
      double u = std::uniform_real_distribution<double>(0, 1)(random);
      if (kind.score_values > 0)
        u = kind.score_values == 1
                ? 0
                : static_cast<double>(random() % kind.score_values) / (kind.score_values - 1);
      candidate.score = shift + kind.score_low + u * (kind.score_high - kind.score_low);
      parts[p].push_back(candidate);
    }
  }
  auto store = testing::make_store(parts);
  auto mask = testing::make_mask({});
  testing::sprinkle_block(random, 8, 34, 10, 36, 3, *mask);
  return testing::figures_of(*store, *mask);
}

// The tables say what they promise: a candidate's first equal box covers
// its cells and comes no later, and a beaten candidate has an earlier,
// unbeaten one with the same cells and no larger link cost, checked here
// through the objective of every pose that differs in that part only.
TEST(MoveTables, FirstEqualBoxesAndBeatenCandidatesAreWhatTheySay) {
  std::mt19937_64 random(11);
  int beaten_seen = 0, shared_seen = 0;
  for (const MoveScene& kind : kMoveScenes) {
    SCOPED_TRACE(kind.name);
    auto scene = make_move_scene(kind, random);
    MoveTables tables;
    find_move_tables(*scene, tables);
    for (int p = 0; p < kPartCount; ++p) {
      const CoverLists& covers = scene->covers[p];
      auto cells_of = [&covers](int k) {
        return std::vector<int>(covers.cells.begin() + covers.start[k],
                                covers.cells.begin() + covers.start[k + 1]);
      };
      ASSERT_EQ(tables.same_cells[p].size(), static_cast<std::size_t>(scene->count[p]));
      for (int k = 0; k < scene->count[p]; ++k) {
        const int first = tables.same_cells[p][k];
        ASSERT_LE(first, k);
        EXPECT_EQ(cells_of(first), cells_of(k)) << "part " << p << ", candidate " << k;
        for (int j = 0; j < k && first == k; ++j)
          EXPECT_NE(cells_of(j), cells_of(k))
              << "part " << p << ": " << j << " covers " << k << "'s cells";
        shared_seen += first != k;
        if (!tables.beaten[p][k]) continue;
        ++beaten_seen;
        // Some earlier unbeaten candidate with k's cells gives every pose a
        // link sum no larger than k does.
        bool beaten_by_one = false;
        for (int j = 0; j < k && !beaten_by_one; ++j) {
          if (tables.beaten[p][j] || cells_of(j) != cells_of(k)) continue;
          bool no_larger = true;
          for (int other = 0; other < kPartCount && no_larger; ++other) {
            for (int c = 0; c < scene->count[other] && no_larger; ++c) {
              int pose[kPartCount];
              for (int q = 0; q < kPartCount; ++q) pose[q] = scene->count[q] > 0 ? 0 : -1;
              if (other != p) pose[other] = c;
              pose[p] = j;
              const double with_j = sum_link_costs(*scene, pose);
              pose[p] = k;
              no_larger = with_j <= sum_link_costs(*scene, pose);
            }
          }
          beaten_by_one = no_larger;
        }
        EXPECT_TRUE(beaten_by_one) << "part " << p << ", candidate " << k;
      }
    }
  }
  // The scenes hold both kinds of copies.
  EXPECT_GT(beaten_seen, 0);
  EXPECT_GT(shared_seen, beaten_seen);
}

// One move with the tables against the plain one, on every scene of the
// table from many poses, every part that can move: the same candidate. A
// fault in the gains shows here as a wrong move, where the whole heuristic
// might go round in a circle.
TEST(MoveTables, EachMoveIsThePlainOne) {
  std::mt19937_64 random(7);
  for (const MoveScene& kind : kMoveScenes) {
    auto scene = make_move_scene(kind, random);
    MoveTables tables;
    find_move_tables(*scene, tables);
    PoseWork work;
    int moves = 0;
    for (int draw = 0; draw < 100; ++draw) {
      int pose[kPartCount];
      for (int p = 0; p < kPartCount; ++p)
        pose[p] = scene->count[p] > 0 ? static_cast<int>(random() % scene->count[p]) : -1;
      const double margin =
          2 * rounding_margin(*scene, evaluate_pose(*scene, pose, work).objective);
      for (int p = 0; p < kPartCount; ++p) {
        if (scene->count[p] < 2) continue;
        const int plain = find_part_move(*scene, pose, p, margin, nullptr, work);
        const int with_tables = find_part_move(*scene, pose, p, margin, &tables, work);
        ASSERT_EQ(with_tables, plain) << kind.name << ", draw " << draw << ", part " << p;
        moves += plain != pose[p];
      }
    }
    // Most random poses have a part to move.
    EXPECT_GT(moves, 100) << kind.name;
  }
}

// The heuristic with its tables against the plain one, on every scene of
// the table from many starts: the same pose, the same objective to the
// bit, and the same cover counts left behind.
TEST(MoveTables, TheMovesWithTablesAreThePlainOnes) {
  std::mt19937_64 random(5);
  for (const MoveScene& kind : kMoveScenes) {
    for (int round = 0; round < 4; ++round) {
      auto scene = make_move_scene(kind, random);
      MoveTables tables;
      find_move_tables(*scene, tables);
      PoseWork plain_work, table_work;
      for (int draw = 0; draw < 60; ++draw) {
        int plain[kPartCount], with_tables[kPartCount];
        for (int p = 0; p < kPartCount; ++p)
          plain[p] = scene->count[p] > 0 ? static_cast<int>(random() % scene->count[p]) : -1;
        std::copy(plain, plain + kPartCount, with_tables);
        const double plain_objective = improve_pose(*scene, plain, plain_work);
        const double table_objective = improve_pose(*scene, with_tables, table_work, tables);
        SCOPED_TRACE(std::string(kind.name) + ", round " + std::to_string(round) + ", draw " +
                     std::to_string(draw));
        EXPECT_EQ(std::vector<int>(with_tables, with_tables + kPartCount),
                  std::vector<int>(plain, plain + kPartCount));
        EXPECT_EQ(table_objective, plain_objective);
        EXPECT_EQ(table_work.cover_count, plain_work.cover_count);
        if (HasFailure()) return;
      }
    }
  }
}

// A tie that only the exact sums see: part 2's two candidates cost 0.1 + 0.2
// and 0.3 + 0 (a root link and a chain link each), equal as decimals but
// 0.30000000000000004 and 0.29999999999999999 in floating point, closer than
// the rounding margin. Neither form moves the part from either start.
TEST(MoveTables, AFloatingPointGainThatTheExactSumsDenyMovesNothing) {
  SceneFigures scene;
  scene.count[kRootPart] = 1;
  scene.count[2] = 2;
  scene.count[3] = 1;
  scene.root_links[0] = LinkMatrix{1, 2, 0, false, {0.1, 0.3}};
  scene.chain_links[0] = LinkMatrix{2, 1, 0, false, {0.2, 0.0}};
  for (int p : {kRootPart, 3}) scene.covers[p].start = {0, 0};
  scene.covers[2].start = {0, 0, 0};
  MoveTables tables;
  find_move_tables(scene, tables);
  for (int start : {0, 1}) {
    int plain[kPartCount] = {0, -1, start, 0, -1, -1, -1, -1, -1, -1};
    int with_tables[kPartCount];
    std::copy(plain, plain + kPartCount, with_tables);
    PoseWork work;
    improve_pose(scene, plain, work);
    improve_pose(scene, with_tables, work, tables);
    EXPECT_EQ(plain[2], start);
    EXPECT_EQ(with_tables[2], start);
  }
}

}  // namespace
}  // namespace partsel
