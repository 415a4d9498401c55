// Branch and bound over the candidate sets of the parts, with the tree
// bound of tree_bound.h at every node, its multipliers improved by
// subgradient steps, and candidates dropped where a bound rules them out.
//
// The pose it returns is the first, in the order of the candidates of part
// 0, then of part 1, and so on, among the poses of the least exact objective
// (exact_objective.h): the nodes are split by candidate index and visited in
// that order, and a node is dropped only when its bound, less its rounding
// margin, shows that it holds no pose as good as the best, or only poses
// later than one that is. Poses whose floating-point objectives lie within
// their margins of each other are compared exactly.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "solver/pose_heuristic.h"

namespace partsel {

struct SearchLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<int>* stop = nullptr;
};

struct SearchResult {
  int pose[kPartCount] = {};  // scene indices, -1 for a part without candidates
  PoseValue value;            // the pose's exact objective and link costs, each correctly rounded
  double bound = 0;           // no pose has a lower objective
  bool complete = false;      // false when a limit stopped the search
  long nodes = 0;
};

void search_best_pose(const SceneFigures& scene, const SearchLimits& limits, SearchResult& result);

// How a search may start from what another one proved, for searches over
// pieces of a scene's poses (best_poses.h). Any multipliers in [0, 20] on
// the grid of 2^-20 give a valid bound, so a start changes the time the
// search takes, not its pose.
struct SearchStart {
  bool set_aside_beaten = true;  // candidate_dominance.h, first
  const std::vector<double>* multipliers =
      nullptr;  // the first node's, one per coverable cell; 20 each without
  std::vector<double>* first_node_multipliers =
      nullptr;                    // where the first node's steps ended, when given
  bool narrow_first_node = true;  // whether the first node's long round may drop candidates
                                  // at its pauses (the same pose either way, found sooner)
};

void search_best_pose(const SceneFigures& scene, const SearchLimits& limits,
                      const SearchStart& start, SearchResult& result);

}  // namespace partsel
