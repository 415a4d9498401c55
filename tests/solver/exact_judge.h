// An exhaustive judge of tiny scenes: every pose's objective summed exactly,
// from the six-digit text of each cost, in 128-bit integers, by the model's
// own rules in plain loops. The engine's answers are checked against it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/candidate_store.h"
#include "model/mask_grid.h"

namespace partsel {
namespace testing {

__extension__ typedef __int128 Exact;

// The judge's unit: every cost of the judged scenes is a whole multiple of
// 10^kJudgeUnitExponent (a gtest failure says so where one is not).
constexpr int kJudgeUnitExponent = -16;

Exact pow10(int n);

// The decimal of the "%.6g" text of a cost, in units.
Exact exact_text(double cost);

// The double nearest to an exact value in units.
double nearest_double(Exact value);

// A pose as its candidate indices, "3 0 -1 ...".
std::string pose_text(const int* pose);

struct ExactJudge {
  const CandidateStore& store;
  std::vector<std::vector<std::pair<int, int>>> covering;  // per positive cell: (part, candidate)
  std::vector<Exact> root[kPartCount], chain[kPartCount];

  ExactJudge(const CandidateStore& store, const MaskGrid& mask);
  int n(int p) const { return walk_length(store.count[p]); }

  Exact objective(const int* pose) const;

  // Every pose in the canonical order: part 0's candidate changing slowest
  // (a part without candidates is -1).
  template <typename Visit>
  void for_each_pose(Visit visit) const {
    int pose[kPartCount];
    for (int p = 0; p < kPartCount; ++p) pose[p] = n(p) > 0 ? 0 : -1;
    for (;;) {
      visit(static_cast<const int*>(pose));
      int p = kPartCount - 1;
      for (; p >= 0; --p) {
        if (n(p) > 0 && ++pose[p] < n(p)) break;
        if (n(p) > 0) pose[p] = 0;
      }
      if (p < 0) return;
    }
  }

  // The first pose of the least objective; its objective.
  Exact first_best(int* best) const;
};

struct JudgedPose {
  int pose[kPartCount];
  Exact value;
};

// Every pose with its exact objective, ranked: objective first, then the
// canonical order.
std::vector<JudgedPose> rank_every_pose(const ExactJudge& judge);

}  // namespace testing
}  // namespace partsel
