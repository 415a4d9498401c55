// How sure the best pose is of each part: the least increase of the exact
// objective, over the best pose's, of any pose whose candidate for that
// part lies apart from the best pose's (best_poses.h: a different
// candidate, or with a minimum shift D > 0 one more than D pixels away at
// an end point). It is 0 exactly when such a pose ties with the best.
#pragma once

#include "model/candidate_store.h"
#include "solver/best_poses.h"
#include "solver/pose_search.h"

namespace partsel {

struct PoseMargins {
  // NaN for a part without candidates, for one where no pose moves it
  // apart, and for one whose search a limit stopped.
  double margin[kPartCount] = {};
  bool complete = false;  // false when a limit stopped a part's search
  long nodes = 0;
};

// The margins of the first of `listed`, the scene's best poses, with their
// minimum shift. A part's search starts its bound where the search of the
// best pose left it. Listed with no shift, the poses are the first of the
// complete ranking, so the first of them that moves a part gives its
// margin without a search.
void find_pose_margins(const CandidateStore& store, const SceneFigures& scene,
                       const BestPoses& listed, const SearchLimits& limits, PoseMargins& result);

}  // namespace partsel
