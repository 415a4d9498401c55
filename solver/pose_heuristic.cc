#include "solver/pose_heuristic.h"

#include <algorithm>
#include <cmath>

#include "model/objective_terms.h"
#include "solver/exact_objective.h"

namespace partsel {
namespace {

void count_cover(const SceneFigures& scene, int part, int candidate, int step, PoseWork& work) {
  const CoverLists& covers = scene.covers[part];
  for (int j = covers.start[candidate]; j < covers.start[candidate + 1]; ++j) {
    work.cover_count[covers.cells[j]] += step;
  }
}

// The credited cells of candidate k of `part` that no other chosen box
// covers, with the part's own pick taken out of the counts.
int own_cells(const SceneFigures& scene, int part, int candidate, const PoseWork& work) {
  const CoverLists& covers = scene.covers[part];
  int own = 0;
  for (int j = covers.start[candidate]; j < covers.start[candidate + 1]; ++j) {
    own += work.cover_count[covers.cells[j]] == 0;
  }
  return own;
}

// The cost of the links that touch `part` when it takes candidate k.
double links_of(const SceneFigures& scene, const int* pose, int part, int k) {
  double sum = 0;
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& root = scene.root_links[i];
    const LinkMatrix& chain = scene.chain_links[i];
    if (!root.cost.empty() && part == kRootPart) sum += root.row(k)[pose[m]];
    if (!root.cost.empty() && part == m) sum += root.row(pose[kRootPart])[k];
    if (!chain.cost.empty() && part == m) sum += chain.row(k)[pose[m + 1]];
    if (!chain.cost.empty() && part == m + 1) sum += chain.row(pose[m])[k];
  }
  return sum;
}

// Whether `part` at candidate k gives the pose a smaller exact objective
// than at candidate `best`, the part's own pick taken out of the counts.
bool is_exactly_better(const SceneFigures& scene, int* pose, int part, int k, int best,
                       const PoseWork& work) {
  int others = scene.uncoverable_cells;
  for (int count : work.cover_count) others += count > 0;
  const int kept = pose[part];
  pose[part] = k;
  const ExactObjective moved =
      find_exact_objective(scene, pose, others + own_cells(scene, part, k, work));
  pose[part] = best;
  const ExactObjective staying =
      find_exact_objective(scene, pose, others + own_cells(scene, part, best, work));
  pose[part] = kept;
  return compare_exact(moved, staying) < 0;
}

}  // namespace

PoseValue evaluate_pose(const SceneFigures& scene, const int* pose, PoseWork& work) {
  work.cover_count.assign(static_cast<std::size_t>(scene.coverable_cells), 0);
  for (int p = 0; p < kPartCount; ++p) {
    if (scene.count[p] > 0) count_cover(scene, p, pose[p], 1, work);
  }
  PoseValue value;
  value.link_costs = sum_link_costs(scene, pose);
  value.credited_cells = scene.uncoverable_cells;
  for (int count : work.cover_count) value.credited_cells += count > 0;
  value.objective = value.link_costs - kCellCredit * value.credited_cells;
  return value;
}

double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work) {
  double objective = pose_objective(scene, pose, work);
  for (bool moved = true; moved;) {
    moved = false;
    for (int p = 0; p < kPartCount; ++p) {
      if (scene.count[p] < 2) continue;
      count_cover(scene, p, pose[p], -1, work);
      int best = pose[p];
      double best_value =
          links_of(scene, pose, p, best) - kCellCredit * own_cells(scene, p, best, work);
      // Only an exact gain moves the pose, so rounding cannot make it
      // cycle: a clear one in floating point, or one that the exact sums
      // confirm.
      const double margin = 2 * rounding_margin(scene, objective);
      for (int k = 0; k < scene.count[p]; ++k) {
        double value = links_of(scene, pose, p, k) - kCellCredit * own_cells(scene, p, k, work);
        if (value < best_value - margin ||
            (value < best_value && is_exactly_better(scene, pose, p, k, best, work))) {
          best_value = value, best = k;
        }
      }
      count_cover(scene, p, best, 1, work);
      if (best != pose[p]) {
        pose[p] = best;
        moved = true;
      }
    }
    if (moved) objective = pose_objective(scene, pose, work);
  }
  return objective;
}

// A search offers about one pose per step of the bound; the kept results
// are cleared past this many (about 2 MB), which the families of the
// benchmark reach only in the cancelling one (1500 offers at most in the
// others at 500 per part).
constexpr std::size_t kMaxImprovedPoses = 1 << 14;

std::size_t ImprovedPoses::Hash::operator()(const Pose& pose) const {
  std::size_t hash = 0;
  for (int k : pose) hash = hash * 0x9E3779B97F4A7C15ull + static_cast<std::size_t>(k + 1);
  return hash ^ (hash >> 29);
}

double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work, ImprovedPoses& improved) {
  ImprovedPoses::Pose start;
  std::copy(pose, pose + kPartCount, start.begin());
  const auto found = improved.kept.find(start);
  if (found != improved.kept.end()) {
    std::copy(found->second.pose.begin(), found->second.pose.end(), pose);
    return found->second.objective;
  }
  const double objective = improve_pose(scene, pose, work);
  if (improved.kept.size() >= kMaxImprovedPoses) improved.kept.clear();
  ImprovedPoses::Result& result = improved.kept[start];
  std::copy(pose, pose + kPartCount, result.pose.begin());
  result.objective = objective;
  return objective;
}

double improve_pose_over_tree(const SceneFigures& scene, const Subproblem& sub, int* pose,
                              PoseWork& work, TreeBound& tree) {
  double objective = improve_pose(scene, pose, work);
  for (;;) {
    for (int p = 0; p < kPartCount; ++p) {
      const std::vector<int>& members = sub.members[p];
      tree.unary[p].resize(members.size());
      if (members.empty()) continue;
      count_cover(scene, p, pose[p], -1, work);
      for (std::size_t k = 0; k < members.size(); ++k) {
        tree.unary[p][k] = -kCellCredit * own_cells(scene, p, members[k], work);
      }
      count_cover(scene, p, pose[p], 1, work);
    }
    minimise_over_tree(scene, sub, 0, TreePassOptions{}, tree);
    int moved[kPartCount];
    for (int p = 0; p < kPartCount; ++p)
      moved[p] = sub.members[p].empty() ? -1 : sub.members[p][tree.argmin[p]];
    double value = pose_objective(scene, moved, work);
    if (!(value < objective - 2 * rounding_margin(scene, objective))) {
      pose_objective(scene, pose, work);  // the counts of the pose kept
      return objective;
    }
    std::copy(moved, moved + kPartCount, pose);
    objective = improve_pose(scene, pose, work);
  }
}

}  // namespace partsel
