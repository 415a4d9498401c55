// Experiment: the first node's bound over two trees tied by agreement
// multipliers, against the single tree, on the scene in the current
// directory. usage: partsel_two_trees_root STEPS THETA FACTOR [SPLIT]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/input_files.h"
#include "model/objective_terms.h"
#include "solver/candidate_dominance.h"
#include "solver/pose_heuristic.h"
#include "solver/pose_search.h"
#include "solver/scene_figures.h"
#include "solver/tree_bound.h"

using namespace partsel;

namespace {

using Clock = std::chrono::steady_clock;

// Per cell, the groups of linked boxes of the bound's pose that cover it.
void count_groups(const SceneFigures& scene, const Subproblem& sub, const TreeBound& bound,
                  std::vector<int>& counts) {
  counts.assign(static_cast<std::size_t>(scene.coverable_cells), 0);
  // The first pass counts every chosen box on its own, so a cell under a parent and its child
  // stands at 2 until the second pass.
  for (int p = 0; p < kPartCount; ++p) {
    if (sub.members[p].empty()) continue;
    const CoverLists& covers = sub.covers[p];
    const int k = bound.argmin[p];
    for (int j = covers.start[k]; j < covers.start[k + 1]; ++j) ++counts[covers.cells[j]];
  }
  // Takes one off where a part and its parent both cover a cell, so the linked pair counts as one
  // group: 1 + 1 - 1 = 1. The argmin values are positions in members, the same numbering that the
  // cover and shared lists use.
  for (int p = 0; p < kPartCount && sub.with_shared_cells; ++p) {
    const int parent = sub.parent[p];
    if (parent < 0 || sub.members[p].empty() || sub.members[parent].empty()) continue;
    const SharedCells& shared = sub.shared[p];
    const int row = bound.argmin[parent], child = bound.argmin[p];
    for (int e = shared.start[row]; e < shared.start[row + 1]; ++e) {
      if (shared.child[e] != child) continue;
      for (int j = shared.cell_start[e]; j < shared.cell_start[e + 1]; ++j)
        --counts[shared.cells[j]];
    }
  }
}

// One copy's minimum for cell multipliers l and per-candidate terms add.
double copy_minimum(const SceneFigures& scene, const Subproblem& sub, const double* l,
                    const std::vector<double>* add, double cells, TreeBound& bound) {
  // A box earns the multipliers of the cells it covers, as a negative cost. With multipliers 2 and
  // 3 under it and an added term of 1, its unary cost is -5 + 1 = -4.
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& covers = sub.covers[p];
    bound.unary[p].resize(sub.members[p].size());
    for (std::size_t k = 0; k < sub.members[p].size(); ++k) {
      double credit = 0;
      for (int j = covers.start[k]; j < covers.start[k + 1]; ++j) credit += l[covers.cells[j]];
      bound.unary[p][k] = -credit + add[p][k];
    }
    // A cell under both a part and its parent has been credited in both unary terms. The shared
    // price is the amount credited once too often for that pair of candidates.
    if (sub.parent[p] < 0) continue;
    const SharedCells& shared = sub.shared[p];
    bound.shared_price[p].resize(shared.child.size());
    for (std::size_t e = 0; e < shared.child.size(); ++e) {
      double sum = 0;
      for (int j = shared.cell_start[e]; j < shared.cell_start[e + 1]; ++j)
        sum += l[shared.cells[j]];
      bound.shared_price[p][e] = sum;
    }
  }
  // The unary costs and shared prices must be filled in before this pass. It leaves the minimising
  // candidates in bound.argmin, from which main takes its next step.
  minimise_over_tree(scene, sub, cells, TreePassOptions{true, false}, bound);
  return bound.value;
}

// Follows the links up to the entry that points to itself, so each set needs one such entry or the
// loop would not end. Paths are not shortened, since there are at most kPartCount links to follow.
int find_set(int* set, int p) {
  while (set[p] != p) p = set[p];
  return p;
}

// A second tree: the pairs by overlap weight, the first tree's pairs scaled
// by `factor`.
void choose_second_tree(const SceneFigures& scene, const Subproblem& first, const double* l,
                        double factor, const int* pose, Subproblem& second) {
  // count[p][c] is how many of part p's candidates cover cell c.
  std::vector<int> count[kPartCount];
  for (int p = 0; p < kPartCount; ++p) {
    count[p].assign(static_cast<std::size_t>(scene.coverable_cells), 0);
    for (int c : first.covers[p].cells) ++count[p][c];
  }
  struct Pair {
    double weight;
    int p, q;
  };
  std::vector<Pair> pairs;
  for (int p = 0; p < kPartCount; ++p) {
    for (int q = p + 1; q < kPartCount; ++q) {
      double w = 0;
      // With a pose, a pair weighs the multipliers of the cells that both chosen boxes cover.
      // Without one, it weighs the mean of that sum over all pairs of their candidates.
      if (pose != nullptr) {
        std::vector<char> in(static_cast<std::size_t>(scene.coverable_cells), 0);
        const CoverLists& cp = first.covers[p];
        const CoverLists& cq = first.covers[q];
        for (int j = cp.start[pose[p]]; j < cp.start[pose[p] + 1]; ++j) in[cp.cells[j]] = 1;
        for (int j = cq.start[pose[q]]; j < cq.start[pose[q] + 1]; ++j)
          if (in[cq.cells[j]]) w += l[cq.cells[j]];
      } else {
        // Each cell counts once per pair of candidates that both cover it. With 2 and 4
        // candidates, a cell of multiplier 3 covered by 1 and 2 of them adds 3 * 1 * 2 = 6, and 6
        // / 8 = 0.75 to the mean.
        for (int c = 0; c < scene.coverable_cells; ++c)
          w += l[c] * static_cast<double>(count[p][c]) * count[q][c];
        w /= static_cast<double>(first.members[p].size()) * first.members[q].size();
      }
      // A factor below 1 moves the first tree's pairs back in the order, so that the second tree
      // prefers other overlaps. The printed weight is the one before scaling.
      const bool in_first = first.parent[p] == q || first.parent[q] == p;
      pairs.push_back({in_first ? w * factor : w, p, q});
      std::printf("pair %d-%d weight %.2f%s\n", p, q, w, in_first ? " (first tree)" : "");
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.weight > b.weight; });
  int set[kPartCount];
  std::vector<int> linked[kPartCount];
  for (int p = 0; p < kPartCount; ++p) set[p] = p;
  // Chains whose links have a cost become edges before any overlap pair is tried, because main
  // divides those costs between the two trees and both must hold the edge.
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& links = first.chain_links[i];
    if (links.cost.empty() || links.costs_nothing) continue;
    set[find_set(set, m + 1)] = find_set(set, m);
    linked[m].push_back(m + 1);
    linked[m + 1].push_back(m);
  }
  // Takes pairs from the heaviest down and skips one whose parts are already connected, as it
  // would close a cycle. Every pair is in the list, so the edges end up joining all parts.
  for (const Pair& pair : pairs) {
    if (find_set(set, pair.p) == find_set(set, pair.q)) continue;
    set[find_set(set, pair.p)] = find_set(set, pair.q);
    linked[pair.p].push_back(pair.q);
    linked[pair.q].push_back(pair.p);
  }
  // Walks the undirected edges breadth first from part 0 to give each part its parent. A part is
  // queued once, so the queue cannot outgrow kPartCount. Only the parents change here; the caller
  // must rebuild the shared cells.
  bool placed[kPartCount] = {};
  int queue[kPartCount], size = 0;
  queue[size++] = 0;
  placed[0] = true;
  second.parent[0] = -1;
  for (int at = 0; at < size; ++at) {
    for (int q : linked[queue[at]]) {
      if (placed[q]) continue;
      placed[q] = true;
      second.parent[q] = queue[at];
      queue[size++] = q;
    }
  }
}

void print_tree(const char* name, const Subproblem& sub) {
  std::printf("%s:", name);
  for (int p = 1; p < kPartCount; ++p) std::printf(" %d-%d", sub.parent[p], p);
  std::printf("\n");
}

}  // namespace

// Beyond the usage line, a fifth argument sets the second tree's share of the link costs and a
// nonzero sixth weighs pairs by the bound's pose. The environment variables ONLY_ONE, ONLY_TWO,
// WARM, PATIENCE, THETA2 and MU_SCALE adjust the runs.
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int steps = std::atoi(argv[1]);
  const double theta0 = std::atof(argv[2]);
  const double factor = std::atof(argv[3]);
  const double split = argc > 4 ? std::atof(argv[4]) : 0;  // share of l moved to B at the start
  auto input = std::make_unique<InputStream>();
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  ReadError error{};
  if (!load_candidates(*input, *store, error) || !load_mask(*input, *mask, error)) return 1;
  auto scene = std::make_unique<SceneFigures>();
  find_scene_figures(*store, *mask, *scene);

  std::vector<double> first_multipliers;
  SearchResult result;
  SearchLimits limits;
  limits.deadline = Clock::now() + std::chrono::seconds(60);
  SearchStart start;
  start.first_node_multipliers = &first_multipliers;
  search_best_pose(*scene, limits, start, result);
  PoseWork work;
  // This value is on the same scale as the tree bounds: it is the cut-off for dropping candidates
  // and the target of each step below.
  const double optimum = pose_objective(*scene, result.pose, work);
  std::printf("search: complete %d nodes %ld objective %.4f internal %.4f\n", result.complete,
              result.nodes, result.value.objective, optimum);

  const int cells = scene->coverable_cells;
  Subproblem a;
  for (int p = 0; p < kPartCount; ++p) {
    a.members[p].resize(static_cast<std::size_t>(scene->count[p]));
    for (int k = 0; k < scene->count[p]; ++k) a.members[p][k] = k;
  }
  drop_beaten_candidates(*scene, a.members);
  TreeBound bound_a, bound_b;
  // The second round computes the bound afresh over the smaller lists, which may let more
  // candidates go.
  for (int round = 0; round < 2; ++round) {
    gather_subproblem(*scene, a, GatherOptions{true, first_multipliers.data()});
    compute_tree_bound(*scene, a, first_multipliers.data(), TreeBoundOptions{true}, bound_a);
    std::printf("round %d: bound %.4f members", round, bound_a.value);
    for (int p = 0; p < kPartCount; ++p) {
      std::size_t kept = 0;
      // Keeps a candidate whose min-marginal equals the optimum, so ties with the best pose stay.
      // With optimum 10 and marginals 9, 12 and 10, the first and third remain. Since kept is at
      // most k, no unread entry is overwritten.
      for (std::size_t k = 0; k < a.members[p].size(); ++k)
        if (bound_a.min_marginal[p][k] <= optimum) a.members[p][kept++] = a.members[p][k];
      a.members[p].resize(kept);
      std::printf(" %zu", kept);
    }
    std::printf("\n");
  }
  // The tables number candidates by position in members, and the last round has just changed those
  // positions. The bound below is computed again for the same reason.
  gather_subproblem(*scene, a, GatherOptions{true, first_multipliers.data()});
  print_tree("first tree", a);

  Subproblem b = a;
  compute_tree_bound(*scene, a, first_multipliers.data(), TreeBoundOptions{}, bound_a);
  const bool by_pose = argc > 6 && std::atoi(argv[6]) != 0;
  choose_second_tree(*scene, a, first_multipliers.data(), factor,
                     by_pose ? bound_a.argmin : nullptr, b);
  // The shared lists copied from the first tree belong to its parent links, so they are rebuilt
  // for the new ones.
  add_shared_cells_over_tree(*scene, b);
  print_tree("second tree", b);

  Subproblem half_a = a;
  const double link_share = argc > 5 ? std::atof(argv[5]) : 0.5;
  // The two copies' shares add up to the full link cost: a cost of 8 with a share of 0.25 becomes
  // 6 in half_a and 2 in b. The single tree uses a, which keeps the full cost.
  auto scale_links = [](Subproblem& sub, double by) {
    for (int i = 0; i < kChainCount; ++i) {
      for (double& c : sub.root_links[i].cost) c *= by;
      for (double& c : sub.chain_links[i].cost) c *= by;
      for (double& c : sub.reversed_chain_links[i].cost) c *= by;
    }
  };
  scale_links(half_a, 1 - link_share);
  scale_links(b, link_share);
  std::vector<double> warm = first_multipliers;
  // Mode 0 is the single tree and mode 1 the pair. Setting both ONLY_TWO and ONLY_ONE leaves no
  // mode to run.
  for (int mode = std::getenv("ONLY_TWO") ? 1 : 0; mode < (std::getenv("ONLY_ONE") ? 1 : 2);
       ++mode) {
    const bool two = mode == 1;
    const Subproblem& a_copy = two ? half_a : a;
    std::vector<double> la = std::getenv("WARM") ? warm : first_multipliers,
                        lb(static_cast<std::size_t>(cells), 0.0);
    if (two) {
      // Moves part of each multiplier to the second copy and keeps the sum: 6 with a split of 0.25
      // becomes 4.5 and 1.5.
      for (int c = 0; c < cells; ++c) lb[c] = la[c] * split, la[c] -= lb[c];
    }
    // The copies get these terms with opposite signs, so they cancel whenever both choose the same
    // candidate.
    std::vector<double> mu[kPartCount], minus_mu[kPartCount];
    for (int p = 0; p < kPartCount; ++p) {
      mu[p].assign(a.members[p].size(), 0.0);
      minus_mu[p].assign(a.members[p].size(), 0.0);
    }
    std::vector<int> counts_a, counts_b;
    std::vector<double> ga(static_cast<std::size_t>(cells)), gb(static_cast<std::size_t>(cells));
    double best = -INFINITY, theta = theta0;
    const int patience = std::getenv("PATIENCE") ? std::atoi(std::getenv("PATIENCE")) : 12;
    int idle = 0, best_step = 0, passes = 0;
    double time_a = 0, time_b = 0;
    for (int step = 0; step < steps; ++step) {
      double cell_terms = 0;
      // Each cell takes the cheaper of 0 and its multipliers less kCellCredit; y below repeats
      // that choice.
      for (int c = 0; c < cells; ++c) cell_terms += std::min(0.0, la[c] + lb[c] - kCellCredit);
      auto t0 = Clock::now();
      double value = copy_minimum(*scene, a_copy, la.data(), mu, cell_terms, bound_a);
      auto t1 = Clock::now();
      if (two) {
        for (int p = 0; p < kPartCount; ++p)
          for (std::size_t k = 0; k < mu[p].size(); ++k) minus_mu[p][k] = -mu[p][k];
        value += copy_minimum(*scene, b, lb.data(), minus_mu,
                              kCellCredit * scene->uncoverable_cells, bound_b);
      }
      auto t2 = Clock::now();
      ++passes;
      time_a += std::chrono::duration<double>(t1 - t0).count();
      time_b += std::chrono::duration<double>(t2 - t1).count();
      // The value can fall from one step to the next, so the best is kept apart. After patience
      // steps in a row without a gain theta halves; from 1, the seventeenth halving gives about
      // 7.6e-6 and ends the run.
      if (value > best) {
        best = value, idle = 0, best_step = step;
        if (!two) warm = la;
      } else if (++idle >= patience) {
        theta *= 0.5, idle = 0;
        if (theta < 1e-5) break;
      }
      if (step < 5 || step % 200 == 0 || step == steps - 1)
        std::printf("  %s step %d value %.3f best %.3f theta %.4g\n", two ? "two" : "one", step,
                    value, best, theta);
      count_groups(*scene, a_copy, bound_a, counts_a);
      if (two) count_groups(*scene, b, bound_b, counts_b);
      double norm = 0;
      for (int c = 0; c < cells; ++c) {
        const double y = la[c] + lb[c] < kCellCredit ? 1 : 0;
        double g = y - counts_a[c];
        // Drops a component that would push a multiplier past its limit. The clamp would undo that
        // move, yet it would still enlarge norm and shorten the step for the other cells.
        if ((g < 0 && la[c] <= 0) || (g > 0 && la[c] + lb[c] >= kCellCredit)) g = 0;
        ga[c] = g;
        norm += g * g;
        if (two) {
          g = y - counts_b[c];
          if ((g < 0 && lb[c] <= 0) || (g > 0 && la[c] + lb[c] >= kCellCredit)) g = 0;
          gb[c] = g;
          norm += g * g;
        }
      }
      int disagree = 0;
      if (two) {
        for (int p = 0; p < kPartCount; ++p)
          if (bound_a.argmin[p] != bound_b.argmin[p]) ++disagree;
        // Each part in disagreement moves two entries of mu, one up and one down, and so adds 1 +
        // 1 to the squared length.
        norm += 2 * disagree;
        if (step % 1000 == 0) std::printf("  disagree %d parts\n", disagree);
      }
      if (norm == 0) break;
      // The step shrinks as the value nears the optimum: theta 1, a gap of 10 and norm 20 give
      // 0.5. THETA2 replaces the starting theta for the pair but keeps the halvings.
      const double t =
          (two && std::getenv("THETA2") ? std::atof(std::getenv("THETA2")) / theta0 : 1.0) * theta *
          (optimum - value) / norm;
      for (int c = 0; c < cells; ++c) {
        // The first multiplier is settled before the second, whose upper limit is what the first
        // leaves of kCellCredit. Together they therefore stay within the credit.
        la[c] = std::clamp(la[c] + t * ga[c], 0.0, kCellCredit);
        if (two) lb[c] = std::clamp(lb[c] + t * gb[c], 0.0, kCellCredit - la[c]);
      }
      if (two) {
        for (int p = 0; p < kPartCount; ++p) {
          if (bound_a.argmin[p] == bound_b.argmin[p]) continue;
          const double tm =
              t * (std::getenv("MU_SCALE") ? std::atof(std::getenv("MU_SCALE")) : 1.0);
          // Makes the first copy's choice dearer there and cheaper in the second, and the reverse
          // for the second copy's choice, which draws the two towards agreement.
          mu[p][bound_a.argmin[p]] += tm;
          mu[p][bound_b.argmin[p]] -= tm;
        }
      }
    }
    std::printf("%s: best %.3f at step %d; per pass %.3f ms (first copy) %.3f ms (second)\n",
                two ? "two trees" : "one tree", best, best_step, 1e3 * time_a / passes,
                1e3 * time_b / passes);
  }
  return 0;
}
