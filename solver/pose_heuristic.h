// Poses and their exact objective: the credit of a cell counted once
// however many chosen boxes cover it. The search's upper bounds come from
// here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "solver/scene_figures.h"
#include "solver/tree_bound.h"

namespace partsel {

// Scratch for evaluating and improving poses of one scene; a pose gives
// every part with candidates one of them (scene indices) and -1 to the
// others.
struct PoseWork {
  std::vector<int> cover_count;        // per coverable cell, by the pose in hand
  std::vector<int> own_count;          // per candidate of the part being moved
  std::vector<std::uint64_t> covered;  // bit c: cover_count[c] > 0
};

// The figures of `pose`: its link costs (sum_link_costs), its credited
// cells (each once, however many of its boxes cover it, and those that no
// candidate covers), and the objective, the link costs minus 20 for every
// credited cell. Leaves the pose's cover counts in `work`.
struct PoseValue {
  double objective = 0;
  double link_costs = 0;
  int credited_cells = 0;
};

PoseValue evaluate_pose(const SceneFigures& scene, const int* pose, PoseWork& work);

inline double pose_objective(const SceneFigures& scene, const int* pose, PoseWork& work) {
  return evaluate_pose(scene, pose, work).objective;
}

// Moves one part at a time to its best candidate given the others, as long
// as a move lowers the objective by more than rounding could account for;
// returns the objective of the pose it ends with. The moves are tried in a
// fixed order, so the result depends on nothing but the pose it starts from.
double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work);

// What lets improve_pose skip work on a scene whose parts list copies, found
// once per scene: for candidate k of part p, same_cells[p][k] is the first
// candidate of p whose box covers exactly k's cells (k itself when none
// before it does), and beaten[p][k] is 1 when an earlier candidate of p that
// is not beaten covers the same cells and has no link cost above k's (with
// each candidate of each linked part), 0 otherwise. The cells of a box that
// is its own first are also held as bits: bit i of words[p][word_start[p][k]
// + j] stands for cell 64 (first_word[p][k] + j) + i; the other boxes hold
// no words.
struct MoveTables {
  std::vector<int> same_cells[kPartCount];
  std::vector<char> beaten[kPartCount];
  std::vector<int> first_word[kPartCount];
  std::vector<int> word_start[kPartCount];
  std::vector<std::uint64_t> words[kPartCount];
};

void find_move_tables(const SceneFigures& scene, MoveTables& tables);

// improve_pose(scene, pose, work), the same pose and objective by the same
// moves, with less work: a candidate's own cells are counted once per set of
// equal boxes, 64 cells at a time, beaten candidates are not tried, and a
// part is not tried again while nothing has moved since its last try (the
// proofs are beside try_candidates and is_settled in the .cc). `tables` must
// be this scene's.
double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work, const MoveTables& tables);

// The candidate that improve_pose moves `part` (one with candidates) to
// from `pose` in a round whose margin is `margin` (twice the rounding margin
// of the round's starting objective), without tables or with them, the
// same; work's counts must be those of the pose, as evaluate_pose leaves
// them, and are left so. The one move that both forms repeat.
int find_part_move(const SceneFigures& scene, int* pose, int part, double margin,
                   const MoveTables* tables, PoseWork& work);

// improve_pose's results by the pose each started from. improve_pose is a
// function of its start, and the bound's steps meet the same pose again and
// again (on the extreme-mask, square and copies families at 500 per part,
// 30 to 70 % of the poses offered had been offered before), so a start met
// again takes the kept result.
struct ImprovedPoses {
  using Pose = std::array<int, kPartCount>;
  struct Hash {
    std::size_t operator()(const Pose& pose) const;
  };
  struct Result {
    Pose pose;
    double objective;
  };
  std::unordered_map<Pose, Result, Hash> kept;
  MoveTables tables;  // found at the first call
  bool tables_found = false;
};

// improve_pose(scene, pose, work), its result taken from `improved` when the
// pose was met before, and found with improved.tables otherwise; `improved`
// must be used with this scene only. Leaves work's counts unset when it
// takes a kept result.
double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work, ImprovedPoses& improved);

// Moves any number of parts at once: each candidate of `sub` is priced by
// its links and by the cells it would add to what the pose's other parts
// cover, the tree program finds the best pose at those prices, and it is
// taken when its true objective is lower; then one part at a time as
// improve_pose does, and again, until neither helps. Returns the
// objective. `tree` is scratch; `improved` must be used with this scene
// only (its tables are taken, not its kept results).
double improve_pose_over_tree(const SceneFigures& scene, const Subproblem& sub, int* pose,
                              PoseWork& work, TreeBound& tree, ImprovedPoses& improved);

}  // namespace partsel
