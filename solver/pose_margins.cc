#include "solver/pose_margins.h"

#include <cmath>
#include <memory>

#include "solver/piece_search.h"

namespace partsel {

void find_pose_margins(const CandidateStore& store, const SceneFigures& scene, const RankedPose& best,
                       const std::vector<double>* multipliers, double min_shift, const SearchLimits& limits,
                       PoseMargins& result) {
  result = PoseMargins{};
  result.complete = true;
  auto cut = std::make_unique<SceneFigures>();
  PieceSets sets;
  for (int p = 0; p < kPartCount; ++p) {
    sets[p].resize(static_cast<std::size_t>(scene.count[p]));
    for (int k = 0; k < scene.count[p]; ++k) sets[p][k] = k;
  }
  PieceResult found;
  for (int p = 0; p < kPartCount; ++p) {
    result.margin[p] = NAN;
    if (scene.count[p] == 0) continue;
    // Every pose whose part p lies apart: part p narrowed, the others whole.
    std::vector<int> whole = std::move(sets[p]);
    sets[p].clear();
    for (int k : whole) {
      if (candidates_apart(store, p, k, best.pose[p], min_shift)) sets[p].push_back(k);
    }
    if (!sets[p].empty()) {
      search_piece(scene, sets, multipliers, limits, *cut, found);
      result.nodes += found.nodes;
      if (found.complete) {
        result.margin[p] = round_exact_difference(found.exact, best.exact);
      } else {
        result.complete = false;
      }
    }
    sets[p] = std::move(whole);
  }
}

}  // namespace partsel
