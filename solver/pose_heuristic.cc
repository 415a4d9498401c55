#include "solver/pose_heuristic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "model/objective_terms.h"
#include "solver/candidate_dominance.h"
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

// The link costs that touch one part, read with the other parts held: term
// t of candidate k is base[t][k * stride[t]], and links_of adds them up in
// this order, so summing them from 0 gives links_of's double.
struct PartLinks {
  const double* base[kChainCount] = {};
  std::ptrdiff_t stride[kChainCount] = {};
  int count = 0;
};

PartLinks gather_links(const SceneFigures& scene, const int* pose, int part) {
  PartLinks links;
  auto add = [&links](const double* base, std::ptrdiff_t stride) {
    links.base[links.count] = base;
    links.stride[links.count] = stride;
    ++links.count;
  };
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& root = scene.root_links[i];
    const LinkMatrix& chain = scene.chain_links[i];
    if (!root.cost.empty() && part == kRootPart) add(root.cost.data() + pose[m], root.columns);
    if (!root.cost.empty() && part == m) add(root.row(pose[kRootPart]), 1);
    if (!chain.cost.empty() && part == m) add(chain.cost.data() + pose[m + 1], chain.columns);
    if (!chain.cost.empty() && part == m + 1) add(chain.row(pose[m]), 1);
  }
  return links;
}

double sum_links(const PartLinks& links, int k) {
  double sum = 0;
  for (int t = 0; t < links.count; ++t) sum += links.base[t][k * links.stride[t]];
  return sum;
}

// A candidate is compared with at most this many earlier unbeaten ones of
// its set of equal boxes, so that a part whose boxes are all equal costs a
// few row comparisons per candidate; on the copies families, whose sets hold
// ten candidates, the first comparison finds the beaten ones.
constexpr int kMaxBeatingTries = 4;

}  // namespace

void find_move_tables(const SceneFigures& scene, MoveTables& tables) {
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& covers = scene.covers[p];
    const int count = scene.count[p];
    tables.same_cells[p].assign(static_cast<std::size_t>(count), 0);
    tables.beaten[p].assign(static_cast<std::size_t>(count), 0);
    // The first box of each cell hash; a box whose hash is met with other
    // cells is its own first, which costs sharing only.
    std::unordered_map<std::uint64_t, int> first_of_hash;
    std::unordered_map<int, std::vector<int>> unbeaten_of_first;
    for (int k = 0; k < count; ++k) {
      const auto [found, inserted] = first_of_hash.emplace(hash_cells(covers, k), k);
      int first = k;
      if (!inserted && cover_same_cells(covers, found->second, k)) first = found->second;
      tables.same_cells[p][k] = first;
      std::vector<int>& unbeaten = unbeaten_of_first[first];
      const int tries = std::min(static_cast<int>(unbeaten.size()), kMaxBeatingTries);
      for (int t = 0; t < tries && !tables.beaten[p][k]; ++t)
        tables.beaten[p][k] = has_no_larger_links(scene, p, unbeaten[t], k);
      if (!tables.beaten[p][k]) unbeaten.push_back(k);
    }
    tables.first_word[p].assign(static_cast<std::size_t>(count), 0);
    tables.word_start[p].assign(static_cast<std::size_t>(count) + 1, 0);
    tables.words[p].clear();
    for (int k = 0; k < count; ++k) {
      tables.word_start[p][k] = static_cast<int>(tables.words[p].size());
      const int begin = covers.start[k], end = covers.start[k + 1];
      if (tables.same_cells[p][k] != k || begin == end) continue;
      const int first_word = covers.cells[begin] / 64;
      tables.first_word[p][k] = first_word;
      tables.words[p].resize(tables.words[p].size() + covers.cells[end - 1] / 64 - first_word + 1,
                             0);
      std::uint64_t* words = tables.words[p].data() + tables.word_start[p][k];
      for (int j = begin; j < end; ++j) {
        const int cell = covers.cells[j];
        words[cell / 64 - first_word] |= std::uint64_t{1} << (cell % 64);
      }
    }
    tables.word_start[p][count] = static_cast<int>(tables.words[p].size());
  }
}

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

namespace {

// The move of `part`, its own pick taken out of work's counts, by trying
// every candidate.
int try_every_candidate(const SceneFigures& scene, int* pose, int p, double margin,
                        const PoseWork& work) {
  int best = pose[p];
  double best_value =
      links_of(scene, pose, p, best) - kCellCredit * own_cells(scene, p, best, work);
  // Only an exact gain moves the pose, so rounding cannot make it
  // cycle: a clear one in floating point, or one that the exact sums
  // confirm.
  for (int k = 0; k < scene.count[p]; ++k) {
    double value = links_of(scene, pose, p, k) - kCellCredit * own_cells(scene, p, k, work);
    if (value < best_value - margin ||
        (value < best_value && is_exactly_better(scene, pose, p, k, best, work))) {
      best_value = value, best = k;
    }
  }
  return best;
}

}  // namespace

double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work) {
  double objective = pose_objective(scene, pose, work);
  for (bool moved = true; moved;) {
    moved = false;
    for (int p = 0; p < kPartCount; ++p) {
      if (scene.count[p] < 2) continue;
      count_cover(scene, p, pose[p], -1, work);
      const int best =
          try_every_candidate(scene, pose, p, 2 * rounding_margin(scene, objective), work);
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

namespace {

// The number of bits set in both a[0 .. n-1] and b[0 .. n-1]. Built twice,
// the one the processor takes picked when the program loads: with the
// processor's one-instruction bit count where it has one, else the plain
// count, the same number.
__attribute__((target_clones("popcnt", "default"))) int count_common_bits(const std::uint64_t* a,
                                                                          const std::uint64_t* b,
                                                                          int n) {
  int common = 0;
  for (int i = 0; i < n; ++i) common += __builtin_popcountll(a[i] & b[i]);
  return common;
}

// own_cells(scene, part, k, work) for a box k that is its own first, from
// work.covered as set_covered_bits leaves it: k's cells less those whose
// count is above 0, each cell one bit of k's words and one of the covered
// ones, so the common bits are the cells own_cells does not count.
int count_own_cells(const SceneFigures& scene, int part, int k, const MoveTables& tables,
                    const PoseWork& work) {
  const CoverLists& covers = scene.covers[part];
  const int begin = tables.word_start[part][k], end = tables.word_start[part][k + 1];
  return covers.start[k + 1] - covers.start[k] -
         count_common_bits(tables.words[part].data() + begin,
                           work.covered.data() + tables.first_word[part][k], end - begin);
}

void set_covered_bits(const SceneFigures& scene, PoseWork& work) {
  work.covered.assign(static_cast<std::size_t>(scene.coverable_cells + 63) / 64, 0);
  for (int c = 0; c < scene.coverable_cells; ++c)
    work.covered[c / 64] |= static_cast<std::uint64_t>(work.cover_count[c] > 0) << (c % 64);
}

// The move of `part` that improve_pose makes, the part's own pick taken out
// of work's counts: starting from its pick, each candidate k in turn is taken
// as the best b when accepts(k, b), that is when v(k) < v(b) - margin, or
// v(k) < v(b) and k's exact objective E(k) is below E(b); v is the gain
// counted in floating point (links less the credit of the own cells). The
// same moves as try_every_candidate with two savings:
//
// - The own cells of k are those of same_cells[k], counted by
//   count_own_cells when that one was tried (it comes first and is never
//   beaten): the same cells, the same counts, the same number.
// - A beaten k is not tried. Its v and E are at least those of an earlier
//   tried j (the same cells, and each link cost at least j's, added in the
//   same order, where rounding keeps order; the written decimals keep order
//   too). After j is tried, !accepts(j, b) holds for the best b (b = j when it
//   was taken), and stays so when b gives way to b' with accepts(b', b): by a
//   clear gain v(j) < v(b') - margin would give v(j) < v(b) - margin; by an
//   exact one, v(j) < v(b') < v(b) needs E(j) >= E(b) > E(b'), and with
//   v(j) < v(b') - margin excluded as before neither way accepts j over b'.
//   As accepts(k, b) with v(k) >= v(j) and E(k) >= E(j) would give
//   accepts(j, b), k would not have been taken either.
int try_candidates(const SceneFigures& scene, int* pose, int part, double margin,
                   const MoveTables& tables, PoseWork& work) {
  const PartLinks links = gather_links(scene, pose, part);
  const std::vector<int>& same_cells = tables.same_cells[part];
  const std::vector<char>& beaten = tables.beaten[part];
  work.own_count.resize(static_cast<std::size_t>(scene.count[part]));
  set_covered_bits(scene, work);
  int best = pose[part];
  double best_value = sum_links(links, best) - kCellCredit * own_cells(scene, part, best, work);
  for (int k = 0; k < scene.count[part]; ++k) {
    if (beaten[k]) continue;
    const int first = same_cells[k];
    const int own =
        first == k ? count_own_cells(scene, part, k, tables, work) : work.own_count[first];
    work.own_count[k] = own;
    const double value = sum_links(links, k) - kCellCredit * own;
    if (value < best_value - margin ||
        (value < best_value && is_exactly_better(scene, pose, part, k, best, work))) {
      best_value = value, best = k;
    }
  }
  return best;
}

// Whether trying `part` again can be left out: when no part has moved since
// it was last tried (moves == tried_at), the pose is the one that try left,
// with the part at the b it returned, and !accepts(k, b) held for every
// candidate k at that try's margin (see try_candidates; a beaten k through
// the candidate that beats it). A margin no smaller accepts no more by a
// clear gain and the same by an exact one, so the try would keep b: the same
// pose, the same counts.
bool is_settled(int moves, int tried_at, double margin, double tried_margin) {
  return tried_at == moves && margin >= tried_margin;
}

}  // namespace

double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work,
                    const MoveTables& tables) {
  double objective = pose_objective(scene, pose, work);
  int moves = 0, tried_at[kPartCount];
  double tried_margin[kPartCount];
  std::fill(std::begin(tried_at), std::end(tried_at), -1);
  for (bool moved = true; moved;) {
    moved = false;
    const double margin = 2 * rounding_margin(scene, objective);
    for (int p = 0; p < kPartCount; ++p) {
      if (scene.count[p] < 2 || is_settled(moves, tried_at[p], margin, tried_margin[p])) continue;
      count_cover(scene, p, pose[p], -1, work);
      const int best = try_candidates(scene, pose, p, margin, tables, work);
      count_cover(scene, p, best, 1, work);
      if (best != pose[p]) {
        pose[p] = best;
        moved = true;
        ++moves;
      }
      tried_at[p] = moves;
      tried_margin[p] = margin;
    }
    if (moved) objective = pose_objective(scene, pose, work);
  }
  return objective;
}

int find_part_move(const SceneFigures& scene, int* pose, int part, double margin,
                   const MoveTables* tables, PoseWork& work) {
  count_cover(scene, part, pose[part], -1, work);
  const int best = tables != nullptr ? try_candidates(scene, pose, part, margin, *tables, work)
                                     : try_every_candidate(scene, pose, part, margin, work);
  count_cover(scene, part, pose[part], 1, work);
  return best;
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

namespace {

const MoveTables& tables_of(const SceneFigures& scene, ImprovedPoses& improved) {
  if (!improved.tables_found) {
    find_move_tables(scene, improved.tables);
    improved.tables_found = true;
  }
  return improved.tables;
}

}  // namespace

double improve_pose(const SceneFigures& scene, int* pose, PoseWork& work, ImprovedPoses& improved) {
  ImprovedPoses::Pose start;
  std::copy(pose, pose + kPartCount, start.begin());
  const auto found = improved.kept.find(start);
  if (found != improved.kept.end()) {
    std::copy(found->second.pose.begin(), found->second.pose.end(), pose);
    return found->second.objective;
  }
  const double objective = improve_pose(scene, pose, work, tables_of(scene, improved));
  if (improved.kept.size() >= kMaxImprovedPoses) improved.kept.clear();
  ImprovedPoses::Result& result = improved.kept[start];
  std::copy(pose, pose + kPartCount, result.pose.begin());
  result.objective = objective;
  return objective;
}

double improve_pose_over_tree(const SceneFigures& scene, const Subproblem& sub, int* pose,
                              PoseWork& work, TreeBound& tree, ImprovedPoses& improved) {
  const MoveTables& tables = tables_of(scene, improved);
  double objective = improve_pose(scene, pose, work, tables);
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
    objective = improve_pose(scene, pose, work, tables);
  }
}

}  // namespace partsel
