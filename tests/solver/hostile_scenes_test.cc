// The exact engine on scenes built to break floating point, the bound and
// the search: copies and near copies of a candidate, scores from 1e-6 to
// 1e12, link costs of 4e15 that cancel, ties everywhere. The judge is an
// exhaustive search that sums every pose's objective exactly, from the
// six-digit text of each cost, in 128-bit integers; and a stopped search's
// pose is checked against every move of one part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "solver/exact_judge.h"
#include "solver/exact_objective.h"
#include "solver/figures_support.h"
#include "solver/pose_heuristic.h"
#include "solver/pose_search.h"
#include "solver/scene_solution.h"
#include "solver/solve_scene.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::Exact;
using testing::ExactJudge;
using testing::nearest_double;
using testing::pose_text;
using testing::pow10;

enum class Family {
  kCopies,
  kNearCopies,
  kCopiesApart,
  kWideScores,
  kCancelling,
  kTies,
  kNearCredit,
  kNearTies,
  kNearTiesWideMargin,
  kCancellingNearTies,
  kCancellingOneChain
};

// A small crowded scene of the family: boxes over a block of positive cells,
// `count` candidates per part.
struct HostileScene {
  std::unique_ptr<CandidateStore> store;
  std::unique_ptr<MaskGrid> mask;
};

HostileScene make_hostile_scene(Family family, std::uint64_t seed, int count) {
  std::mt19937_64 random(seed);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    const bool copies = family == Family::kCopies || family == Family::kNearCopies ||
                        family == Family::kCopiesApart || family == Family::kCancellingNearTies;
    // One chain and the root, whose links cost 4e+15 in every entry.
    const bool left_out =
        family == Family::kCancellingOneChain && p != kRootPart && p != 2 && p != 3;
    for (int k = 0; k < (left_out ? 0 : count); ++k) {
      if (copies && k > 0 && random() % 2 == 0) {
        Candidate copy = parts[p][random() % parts[p].size()];
        if (family == Family::kNearCopies) copy.score += 1e-7 * static_cast<double>(random() % 3);
        if (family == Family::kCopiesApart) copy.score += 0.01 * static_cast<double>(random() % 3);
        parts[p].push_back(copy);
        continue;
      }
      const bool tiny_area = family == Family::kTies || family == Family::kNearTies ||
                             family == Family::kNearTiesWideMargin;
      const double tiny = tiny_area ? 6 : 60;
      double x = std::round(uniform(160, 160 + tiny)), y = std::round(uniform(150, 150 + tiny));
      double angle = tiny_area ? (random() % 4) * 1.5707963267948966 : uniform(-3.2, 3.2);
      double length = tiny_area ? 6 : uniform(20, 60);
      double score = std::round(uniform(-1, 3) * 1e4) / 1e4;
      if (family == Family::kWideScores) {
        score = std::strtod(
            testing::printf_six_digits((random() % 2 ? -1 : 1) * std::pow(10, uniform(-5, 12)))
                .c_str(),
            nullptr);
      }
      const bool cancelling = family == Family::kCancelling ||
                              family == Family::kCancellingNearTies ||
                              family == Family::kCancellingOneChain;
      if (family == Family::kCancellingNearTies) score = 1e-4 * static_cast<double>(random() % 3);
      if (cancelling && (p == 2 || p == 6)) score += 4e15;
      if (cancelling && (p == 4 || p == 8)) score -= 4e15;
      if (family == Family::kTies) score = 0;
      // Poses whose objectives lie 1e-4 apart, or the same in exact
      // arithmetic but summed differently: root candidate 0 scoring -1e11
      // next to others scoring 0.1 leaves the root links without an exact
      // offset, which widens every rounding margin to about 0.3.
      const bool near_ties = family == Family::kNearTies || family == Family::kNearTiesWideMargin;
      if (near_ties) score = 1e-4 * static_cast<double>(random() % 3);
      if (family == Family::kNearTiesWideMargin && p == kRootPart) score = k == 0 ? -1e11 : 0.1;
      if (family == Family::kNearCredit) score = std::round(uniform(19, 21) * 1e4) / 1e4;
      parts[p].push_back(testing::limb_from(x, y, angle, length, score));
    }
  }
  HostileScene scene{testing::make_store(parts), testing::make_mask({})};
  // Near ties are left to the link costs alone.
  if (family == Family::kNearTies || family == Family::kNearTiesWideMargin) return scene;
  for (int row = 15; row <= 30; ++row) {
    for (int column = 17; column <= 32; ++column) {
      if (random() % 4 == 0) continue;
      scene.mask->cells[row][column] = 1;
      scene.mask->positive_count += 1;
    }
  }
  return scene;
}

SceneSolution solve(const CandidateStore& store, const MaskGrid& mask,
                    double time_limit = INFINITY) {
  SolveOptions options;
  options.time_limit_seconds = time_limit;
  SceneSolution solution;
  std::string error;
  EXPECT_TRUE(solve_scene(store, mask, options, solution, error)) << error;
  return solution;
}

// Solves the scene and checks the engine's answer against the judge's: the
// first pose of the least exact objective, with that objective correctly
// rounded, proven. Returns the judge's least objective, its pose in
// `expected`.
Exact expect_the_judges_optimum(const HostileScene& scene, const ExactJudge& judge, int* expected) {
  const Exact best = judge.first_best(expected);
  SceneSolution solution = solve(*scene.store, *scene.mask);
  EXPECT_EQ(solution.status, SolveStatus::kOptimal);
  EXPECT_EQ(pose_text(solution.picked), pose_text(expected));
  EXPECT_EQ(solution.objective, nearest_double(best));
  EXPECT_EQ(solution.bound, solution.objective);
  EXPECT_EQ(solution.gap, 0);
  return best;
}

const char* family_name(Family family) {
  constexpr const char* kNames[] = {"copies",
                                    "near copies",
                                    "copies 0.01 apart",
                                    "wide scores",
                                    "cancelling",
                                    "ties",
                                    "near the cell credit",
                                    "near ties",
                                    "near ties, wide margin",
                                    "cancelling near ties",
                                    "cancelling, one chain"};
  return kNames[static_cast<int>(family)];
}

// The canonical pose and its exact objective, correctly rounded, on every
// family, 3 candidates per part.
TEST(HostileScenes, TheEngineFindsTheFirstPoseOfTheLeastExactObjective) {
  for (Family family :
       {Family::kCopies, Family::kNearCopies, Family::kCopiesApart, Family::kWideScores,
        Family::kCancelling, Family::kTies, Family::kNearCredit}) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(family_name(family)) + ", seed " + std::to_string(seed));
      HostileScene scene = make_hostile_scene(family, seed, 3);
      ExactJudge judge(*scene.store, *scene.mask);
      int expected[kPartCount];
      expect_the_judges_optimum(scene, judge, expected);
    }
  }
}

// Poses 1e-4 apart, or equal only in exact arithmetic, with more poses than
// the search enumerates at once, so that nodes and candidates go by the tie
// rule: the better pose wins whichever comes first in the canonical order,
// and of equal ones the first. Under the wide margin (about 0.3) every such
// comparison falls to the exact sums.
TEST(HostileScenes, NearTiesGoToTheBetterPoseAndExactTiesToTheFirst) {
  for (Family family : {Family::kNearTies, Family::kNearTiesWideMargin}) {
    int later_better = 0, ties = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(family_name(family)) + ", seed " + std::to_string(seed));
      HostileScene scene = make_hostile_scene(family, seed, 3);
      ExactJudge judge(*scene.store, *scene.mask);
      int expected[kPartCount];
      const Exact best = expect_the_judges_optimum(scene, judge, expected);
      // What the scene holds: a pose earlier than the best within 1e-3 of
      // it (earlier_close), or another pose equal to it (equal).
      bool earlier_close = false, equal = false;
      judge.for_each_pose([&](const int* pose) {
        const Exact difference = judge.objective(pose) - best;
        const bool earlier =
            std::lexicographical_compare(pose, pose + kPartCount, expected, expected + kPartCount);
        equal = equal || (difference == 0 && !std::equal(pose, pose + kPartCount, expected));
        earlier_close = earlier_close || (earlier && difference > 0 && difference < pow10(13));
      });
      later_better += earlier_close;
      ties += equal;
    }
    EXPECT_GT(later_better, 0) << family_name(family);
    EXPECT_GT(ties, 0) << family_name(family);
  }
}

// Root links that cost nothing past their offsets (4e+15 and -4e+15 in
// every entry) let the bound link the parts its own way (tree_bound.h):
// with the root and one chain of 40 candidates each the search prices the
// cells the root shares with the distal part, the chain's links then
// running from the distal part. Copies of candidates and scores 1e-4 apart
// make poses tie or nearly so; the pose is still the first of the least
// exact objective.
TEST(HostileScenes, BoundsOverTheirOwnTreesKeepTheFirstPoseOfTheLeastObjective) {
  struct Case {
    Family family;
    int count;
  };
  for (const Case& c :
       {Case{Family::kCancellingNearTies, 3}, Case{Family::kCancellingOneChain, 40}}) {
    int ties = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(family_name(c.family)) + ", seed " + std::to_string(seed));
      HostileScene scene = make_hostile_scene(c.family, seed, c.count);
      ExactJudge judge(*scene.store, *scene.mask);
      int expected[kPartCount];
      const Exact best = expect_the_judges_optimum(scene, judge, expected);
      bool equal = false;
      judge.for_each_pose([&](const int* pose) {
        equal = equal ||
                (judge.objective(pose) == best && !std::equal(pose, pose + kPartCount, expected));
      });
      ties += equal;
    }
    EXPECT_GT(ties, 0) << family_name(c.family);  // the scenes do hold ties
  }
}

// Where floating point sums the pose's costs in the objective's order, the
// cancelling costs lose the small ones; the engine's objective is the exact
// sum.
TEST(HostileScenes, CancellingCostsGiveTheExactSumNotTheFloatingPointOne) {
  int differ = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    HostileScene scene = make_hostile_scene(Family::kCancelling, seed, 3);
    ExactJudge judge(*scene.store, *scene.mask);
    SceneSolution solution = solve(*scene.store, *scene.mask);
    EXPECT_EQ(solution.objective, nearest_double(judge.objective(solution.picked)))
        << "seed " << seed;
    differ +=
        testing::evaluate_choice(*scene.store, *scene.mask, solution.picked) != solution.objective;
  }
  EXPECT_GT(differ, 0);  // the scenes do reach the cancelling
}

TEST(ExactObjective, SumsTheWrittenDecimalsExactly) {
  struct Case {
    std::vector<double> costs;
    int cells;
    const char* sum;  // the exact sum, rounded as strtod rounds its text
  };
  const Case kCases[] = {
      {{4e15, 12.5, -4e15}, 0, "12.5"},        {{4e15, 0.1, -4e15, 0.2}, 0, "0.3"},
      {{1e12, -1e-6, -1e12}, 1, "-20.000001"}, {{24.75, 37.6846, 11.025, 10000}, 3, "10013.4596"},
      {{-1.23457e-06, 1.23457e-06}, 0, "0"},   {{1.5, 2.5}, 372, "-7436"},
  };
  for (const Case& c : kCases) {
    ExactObjective value;
    for (double cost : c.costs) value.terms[value.count++] = written_decimal(cost);
    value.terms[value.count++] = DecimalTerm{-2 * c.cells, 1};
    EXPECT_EQ(round_exact(value), std::strtod(c.sum, nullptr)) << c.sum;
  }
  ExactObjective a, b;
  a.terms[a.count++] = written_decimal(0.1);
  a.terms[a.count++] = written_decimal(0.2);
  b.terms[b.count++] = written_decimal(0.3);
  EXPECT_EQ(compare_exact(a, b), 0);  // in doubles 0.1 + 0.2 > 0.3
  b.terms[0] = written_decimal(0.300001);
  EXPECT_EQ(compare_exact(a, b), -1);
  EXPECT_EQ(compare_exact(b, a), 1);
  EXPECT_EQ(written_decimal(-1.23457e-06).digits, -123457);
  EXPECT_EQ(written_decimal(-1.23457e-06).exponent, -11);
  EXPECT_EQ(written_decimal(4e15).digits * 1, 4);
  EXPECT_EQ(written_decimal(4e15).exponent, 15);
}

// The floor that the bounds become once the offsets are added back lies at
// or below every pose's exact objective, correctly rounded, when the value
// it starts from is the pose's own objective less the offsets: with scores
// of 1e-6 to 1e12, with root links of 4e15 and -4e15 that cancel, and with
// root links of 4e15 on all four chains, whose offsets of 1.6e16 in all
// are far larger than what is left and make the rounding of their sum the
// floor's to take off.
TEST(HostileScenes, AFloorWithTheOffsetsLiesAtOrBelowEveryExactObjective) {
  struct Case {
    Family family;
    bool one_sided;  // parts 4 and 8 moved from -4e15 to +4e15
  };
  for (const Case c : {Case{Family::kWideScores, false}, Case{Family::kCancelling, false},
                       Case{Family::kCancelling, true}}) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(family_name(c.family)) + (c.one_sided ? ", one-sided" : "") +
                   ", seed " + std::to_string(seed));
      HostileScene scene = make_hostile_scene(c.family, seed, 3);
      for (int p : {4, 8}) {
        for (int k = 0; c.one_sided && k < walk_length(scene.store->count[p]); ++k)
          scene.store->candidates[p][k].score += 8e15;
      }
      ExactJudge judge(*scene.store, *scene.mask);
      auto figures = testing::figures_of(*scene.store, *scene.mask);
      PoseWork work;
      judge.for_each_pose([&](const int* pose) {
        const double value = pose_objective(*figures, pose, work);
        const double floor = floor_with_offsets(*figures, value - rounding_margin(*figures, value));
        EXPECT_LE(floor, nearest_double(judge.objective(pose))) << pose_text(pose);
      });
    }
  }
}

// What a search stopped at once promises: its pose's objective is the exact
// objective of that pose, and no move of one part to another of its
// candidates, the last one included, lowers it.
TEST(HostileScenes, AStoppedSearchsPoseCannotBeImprovedByMovingOnePart) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const Family family = seed % 3 == 0   ? Family::kCopiesApart
                          : seed % 3 == 1 ? Family::kNearCredit
                                          : Family::kTies;
    HostileScene scene = make_hostile_scene(family, 100 + seed, 3 + static_cast<int>(seed % 5));
    ExactJudge judge(*scene.store, *scene.mask);
    SceneSolution stopped = solve(*scene.store, *scene.mask, 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", pose " + pose_text(stopped.picked));
    const Exact value = judge.objective(stopped.picked);
    EXPECT_EQ(stopped.objective, nearest_double(value));
    EXPECT_LE(stopped.bound, stopped.objective);
    for (int p = 0; p < kPartCount; ++p) {
      int moved[kPartCount];
      std::copy(stopped.picked, stopped.picked + kPartCount, moved);
      for (moved[p] = 0; moved[p] < judge.n(p); ++moved[p]) {
        EXPECT_GE(judge.objective(moved), value) << "part " << p << " to " << moved[p];
      }
    }
  }
}

// The first node's long round drops, at its pauses, the candidates its bound
// already rules out and goes on over the rest; with or without the pauses the
// search ends at the same pose, on scenes big enough for the pauses to drop.
TEST(HostileScenes, TheFirstNodesPausesChangeTheSearchNotItsPose) {
  int changed = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    for (int count : {40, 80}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(count) + " per part");
      HostileScene scene = make_hostile_scene(Family::kCancelling, seed, count);
      const auto figures = testing::figures_of(*scene.store, *scene.mask);
      SearchResult paused, plain;
      search_best_pose(*figures, SearchLimits{}, SearchStart{}, paused);
      search_best_pose(*figures, SearchLimits{}, SearchStart{.narrow_first_node = false}, plain);
      EXPECT_TRUE(paused.complete && plain.complete);
      EXPECT_EQ(pose_text(paused.pose), pose_text(plain.pose));
      EXPECT_EQ(paused.value.objective, plain.value.objective);
      changed += paused.nodes != plain.nodes;
    }
  }
  EXPECT_GT(changed, 0);  // the pauses did drop candidates
}

}  // namespace
}  // namespace partsel
