/*
 * Finds, for each part with candidates, how much the exact objective must rise before that part
 * leaves its place in the best pose. The ranked list of poses answers where it can; otherwise a
 * piece search runs with that part's candidates narrowed. The searches share one set of candidate
 * indices per part, so each pass puts back what it narrowed.
 */
#include "solver/pose_margins.h"

#include <cmath>
#include <memory>

#include "solver/piece_search.h"

namespace partsel {

void find_pose_margins(const CandidateStore& store, const SceneFigures& scene,
                       const BestPoses& listed, const SearchLimits& limits, PoseMargins& result) {
  result = PoseMargins{};
  const RankedPose& best = listed.poses[0];
  const double min_shift = listed.min_shift;
  const bool ranking = listed.complete && min_shift == 0;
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
    const RankedPose* moved = nullptr;
    // Starts at 1 because poses[0] is the best pose itself; if no listed pose moves p, the search
    // below decides.
    for (std::size_t i = 1; ranking && moved == nullptr && i < listed.poses.size(); ++i) {
      if (listed.poses[i].pose[p] != best.pose[p]) moved = &listed.poses[i];
    }
    if (moved != nullptr) {
      result.margin[p] = round_exact_difference(moved->exact, best.exact);
      continue;
    }
    // Every pose whose part p lies apart: part p narrowed, the others whole.
    std::vector<int> whole = std::move(sets[p]);
    sets[p].clear();
    for (int k : whole) {
      if (candidates_apart(store, p, k, best.pose[p], min_shift)) sets[p].push_back(k);
    }
    // An empty set means no pose can qualify: the margin stays NaN and result.complete is not
    // touched.
    if (!sets[p].empty()) {
      search_piece(scene, sets, &listed.first_multipliers, limits, *cut, found);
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
