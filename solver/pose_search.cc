#include "solver/pose_search.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "model/objective_terms.h"
#include "solver/bound_terms.h"
#include "solver/candidate_dominance.h"
#include "solver/exact_objective.h"
#include "solver/incumbent.h"
#include "solver/pose_heuristic.h"
#include "solver/tree_bound.h"

namespace partsel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The cell credit: a multiplier above it raises no bound (tree_bound.h).
constexpr double kMaxMultiplier = kCellCredit;

// A node's poses are few enough to try one by one below this many: set when
// the search was first written (an enumeration of 256 poses costs about as
// much as a few passes of the tree program at 50 per part) and not tuned
// since.
constexpr double kEnumerationLimit = 256;

// Invariants of a node, in prose, checked in debug builds:
// - members[p] holds scene indices of part p, strictly rising (the visiting
//   order of enumerate_poses and of the splits is the canonical order);
// - every multiplier lies in [0, 20] and on the grid of 2^-20
//   (round_to_multiplier_grid), which rounding_margin relies on;
// - a tree bound is at most the objective of the pose it found, within the
//   two values' rounding margins.
struct Node {
  std::vector<int> members[kPartCount];
  double bound = -kInfinity;        // from the node it was split from
  std::vector<double> multipliers;  // where its parent's steps ended
  bool shared_cells = false;        // whether its parent needed the shared cells priced
};

// What became of a node.
enum class NodeOutcome {
  kRuledOut,    // its bound, or its candidates' min-marginals, showed it holds no pose that matters
  kEnumerated,  // few enough poses left: each was offered as a leaf
  kBranched,    // split into two nodes, pushed on the stack
  kStopped,     // a limit was reached; node.bound is its proven bound so far
};

// How the multipliers move at one node.
struct StepPlan {
  int iterations;
  int patience;     // steps without a better bound before the step halves
  int offer_every;  // the bound's pose goes to the heuristic where the bound rose, else every this
                    // many steps
  double step_scale;  // the first step's length, as a multiple of the gap over the gradient's norm
};
// The plans were set on the benchmark's crowded family (scattered candidates
// over a block of positive cells, 500 per part: 46 s with one long plan at
// every node, 5 s with these), the first node's longer plan because its
// multipliers are inherited by every node below it.
// Improving every pose the steps find took a quarter of the time on the
// extreme-mask, square and copies families at 500 per part; offering one
// in four (and every one that raised the bound) in the rounds with the
// shared cells took that time off (1.3 to 1.9 s down to 0.9 to 1.6 s)
// without more nodes. The plain round, which settles the generated scenes,
// offers every pose.
// Below the first node the steps start twice as long (in both rounds): the child's
// multipliers are its parent's best, which it improves only by leaving them
// far enough. With 1, 0.5 or 0.25 the search took 2483, 4605 and 6869 nodes on
// a cancelling scene at 300 per part, with 2, 4 and 8 1187, 1347 and 1749;
// the copies, folded, square, extreme-mask and crowded families took 10 to
// 50 % fewer nodes with 2 than with 1, the generated scenes the same.
constexpr StepPlan kPlainBoundPlan = {100, 12, 1, 1};
constexpr StepPlan kLaterPlainBoundPlan = {100, 12, 1, 2};
constexpr StepPlan kFirstNodePlan = {400, 12, 4, 1};
constexpr StepPlan kLaterNodePlan = {30, 8, 4, 2};
// Ten halvings of the step: below that the bound had stopped moving on the
// benchmark's scenes.
constexpr double kSmallestStepScale = 1.0 / 1024;
// The relative gap below which steps stop (pruning stays with can_drop's
// proven margins): the tolerance the engine decided optimality with before
// it was exact, kept because tighter values slowed the generated scenes
// (more steps at their first node) without pruning more.
constexpr double kStepGapFloor = 1e-9;
// The first node's long round (kFirstNodePlan) pauses every this many steps
// to drop the candidates its bound rules out (narrow_at_pause), where the
// drop would keep less than kNarrowedShare of the shared entries. With the
// pauses the benchmark's crowded scenes of 500 candidates a part took 0.90
// to 0.97 s (least of 3 runs, seeds 1-3), against 1.14 to 1.58 s without,
// and its six crowded scenes of 300 a part 2.08 s in all against 2.35 s.
// The cancelling family keeps 74 to 98 % at most pauses: with 0.75 as the
// share it narrowed there too, and one scene took 465 nodes instead of 349;
// with 0.6 its nodes stayed within 2 %.
constexpr int kFirstNodePause = 100;
constexpr double kNarrowedShare = 0.6;

struct Search {
  const SceneFigures& scene;
  const SearchLimits& limits;

  Incumbent incumbent;

  std::vector<Node> stack;
  Subproblem sub;
  TreeBound bound;
  BoundTerms terms;  // search.bound's terms, kept from step to step
  TreeBound heuristic_tree;
  PoseWork pose_work;
  ImprovedPoses improved_poses;
  std::vector<int> counts;
  std::vector<double> gradient;
  std::vector<char> kept[kPartCount];  // per part, the members that mark_kept kept
  int last_offered[kPartCount] = {};
  std::vector<double>* first_node_multipliers = nullptr;
  bool narrow_first_node = true;
  bool stopped = false;
  long nodes = 0;
  long evaluations = 0;

  Search(const SceneFigures& s, const SearchLimits& l) : scene(s), limits(l) {
    std::fill(std::begin(last_offered), std::end(last_offered), -2);
  }
};

bool limit_reached(Search& search) {
  if ((search.limits.stop != nullptr && *search.limits.stop != 0) ||
      std::chrono::steady_clock::now() >= search.limits.deadline) {
    search.stopped = true;
  }
  return search.stopped;
}

bool can_drop(Search& search, double value) {
  return rules_out(search.scene, search.incumbent, value);
}

void scene_pose(const Search& search, const int* positions, int* pose) {
  for (int p = 0; p < kPartCount; ++p) {
    pose[p] = search.sub.members[p].empty() ? -1 : search.sub.members[p][positions[p]];
  }
}

// Tries a pose the bound found, improved one part at a time, as the best.
void offer_pose(Search& search, const int* pose) {
  if (std::equal(pose, pose + kPartCount, search.last_offered)) return;
  std::copy(pose, pose + kPartCount, search.last_offered);
  int improved[kPartCount];
  std::copy(pose, pose + kPartCount, improved);
  double objective = improve_pose(search.scene, improved, search.pose_work, search.improved_poses);
  // Moving several parts at once costs a pass of the tree program, so only
  // a pose that is already the best so far is given it. Before the first
  // node is cut out there is no subproblem to move over.
  bool in_node = false;
  for (const auto& members : search.sub.members) in_node = in_node || !members.empty();
  if (in_node && objective < search.incumbent.objective) {
    improve_pose_over_tree(search.scene, search.sub, improved, search.pose_work,
                           search.heuristic_tree, search.improved_poses);
  }
  offer_to_incumbent(search.scene, search.incumbent, improved,
                     evaluate_pose(search.scene, improved, search.pose_work));
}

double pose_count(const Subproblem& sub) {
  double count = 1;
  for (const auto& members : sub.members)
    count *= members.empty() ? 1 : static_cast<double>(members.size());
  return count;
}

// Every pose of the node, in the visiting order: part 0's candidate
// changes slowest.
void enumerate_poses(Search& search) {
  int positions[kPartCount] = {};
  for (;;) {
    int pose[kPartCount];
    scene_pose(search, positions, pose);
    record_leaf(search.scene, search.incumbent, pose,
                evaluate_pose(search.scene, pose, search.pose_work));
    int p = kPartCount - 1;
    for (; p >= 0; --p) {
      int size = static_cast<int>(search.sub.members[p].size());
      if (size > 0 && ++positions[p] < size) break;
      positions[p] = 0;
    }
    if (p < 0) return;
  }
}

// The step from a bound's pose: a cell covered by none of its boxes asks
// for a larger multiplier (while the cell is worth crediting), one covered
// twice or more for a smaller one. Steps that the limits 0 and 20 would
// cancel are left out.
double find_gradient(Search& search, const double* multipliers) {
  const int cells = search.scene.coverable_cells;
  search.counts.assign(static_cast<std::size_t>(cells), 0);
  for (int p = 0; p < kPartCount; ++p) {
    if (search.sub.members[p].empty()) continue;
    const CoverLists& covers = search.sub.covers[p];
    const int k = search.bound.argmin[p];
    for (int j = covers.start[k]; j < covers.start[k + 1]; ++j) ++search.counts[covers.cells[j]];
  }
  // Where the bound prices shared cells, a cell counts once for each group
  // of linked boxes that cover it.
  for (int p = 0; p < kPartCount && search.sub.with_shared_cells; ++p) {
    const int parent = search.sub.parent[p];
    if (parent < 0 || search.sub.members[p].empty() || search.sub.members[parent].empty()) continue;
    const SharedCells& shared = search.sub.shared[p];
    const int row = search.bound.argmin[parent], child = search.bound.argmin[p];
    for (int e = shared.start[row]; e < shared.start[row + 1]; ++e) {
      if (shared.child[e] != child) continue;
      for (int j = shared.cell_start[e]; j < shared.cell_start[e + 1]; ++j)
        --search.counts[shared.cells[j]];
    }
  }
  search.gradient.resize(static_cast<std::size_t>(cells));
  double norm = 0;
  for (int c = 0; c < cells; ++c) {
    const int count = search.counts[c];
    const double credited = multipliers[c] < kMaxMultiplier || count > 0 ? 1 : 0;
    double g = credited - count;
    if ((g < 0 && multipliers[c] <= 0) || (g > 0 && multipliers[c] >= kMaxMultiplier)) g = 0;
    search.gradient[c] = g;
    norm += g * g;
  }
  return norm;
}

// A multiplier in [0, 20] as a whole multiple of 2^-20 (still in [0, 20]), so
// that the sums of multipliers in the tree bound are exact (see
// rounding_margin).
double round_to_multiplier_grid(double multiplier) {
  return std::ldexp(std::nearbyint(std::ldexp(multiplier, 20)), -20);
}

[[maybe_unused]] bool members_rise(const Subproblem& sub) {
  for (const auto& members : sub.members) {
    if (std::adjacent_find(members.begin(), members.end(), std::greater_equal<int>()) !=
        members.end())
      return false;
  }
  return true;
}

// Whether the bound `value` is at most the objective of `pose`, within
// the two values' rounding margins.
[[maybe_unused]] bool is_below_objective(Search& search, double value, const int* pose) {
  const double objective = pose_objective(search.scene, pose, search.pose_work);
  return value - rounding_margin(search.scene, value) <=
         objective + rounding_margin(search.scene, objective);
}

[[maybe_unused]] bool on_multiplier_grid(const std::vector<double>& multipliers) {
  for (double m : multipliers) {
    if (!(m >= 0 && m <= kMaxMultiplier) || std::ldexp(m, 20) != std::nearbyint(std::ldexp(m, 20)))
      return false;
  }
  return true;
}

// Where a node's subgradient steps stand, so that they can go on after a
// pause.
struct StepState {
  double scale;   // the next step's length, as a multiple of the gap over the gradient's norm
  int idle = 0;   // steps since the best bound last rose
  int taken = 0;  // steps taken so far
};

// Up to `steps` subgradient steps on the node's multipliers, aimed at the
// best objective found so far; keeps the best bound reached and its
// multipliers. False when a rule ended the steps, no further step being
// worth taking; true when they ran out, or a limit stopped the search.
bool raise_bound(Search& search, const StepPlan& plan, int steps, StepState& state,
                 std::vector<double>& multipliers, double& best_bound,
                 std::vector<double>& best_multipliers) {
  for (int step = 0; step < steps; ++step) {
    // The first bound is always found, so that a stopped search has one.
    if (search.evaluations > 0 && limit_reached(search)) return true;
    assert(on_multiplier_grid(multipliers));
    find_tree_bound(search.scene, search.sub, multipliers.data(), TreeBoundOptions{}, search.terms,
                    search.bound);
    ++search.evaluations;
    const double value = search.bound.value;
    int pose[kPartCount];
    scene_pose(search, search.bound.argmin, pose);
    assert(is_below_objective(search, value, pose));
    if (value > best_bound || state.taken % plan.offer_every == 0) offer_pose(search, pose);
    ++state.taken;
    if (value > best_bound) {
      best_bound = value;
      best_multipliers = multipliers;
      state.idle = 0;
    } else if (++state.idle >= plan.patience) {
      state.scale *= 0.5;
      state.idle = 0;
      if (state.scale < kSmallestStepScale) return false;
    }
    if (can_drop(search, best_bound)) return false;
    // Steps this close to the best pose raise the bound too little to be
    // worth their time (the value settles the scenes of the benchmark's
    // first table at their first node); the pruning itself is can_drop's.
    const double gap = search.incumbent.objective - value;
    if (gap <= kStepGapFloor * std::fmax(1, std::fabs(search.incumbent.objective))) return false;
    const double norm = find_gradient(search, multipliers.data());
    // No step left: the bound's pose covers each cell as the bound prices it.
    if (norm == 0) return false;
    const double step_length = state.scale * gap / norm;
    for (int c = 0; c < search.scene.coverable_cells; ++c) {
      multipliers[c] = round_to_multiplier_grid(
          std::clamp(multipliers[c] + step_length * search.gradient[c], 0.0, kMaxMultiplier));
    }
  }
  return true;
}

// Marks in search.kept, per part, the members whose min-marginal in
// search.bound does not rule them out; false when a part with members
// would keep none, so that the node holds no pose that matters.
bool mark_kept(Search& search) {
  for (int p = 0; p < kPartCount; ++p) {
    const std::size_t size = search.sub.members[p].size();
    std::vector<char>& kept = search.kept[p];
    kept.resize(size);
    bool any = size == 0;
    for (std::size_t k = 0; k < size; ++k) {
      kept[k] = !can_drop(search, search.bound.min_marginal[p][k]);
      any = any || kept[k];
    }
    if (!any) return false;
  }
  return true;
}

// Drops the members that mark_kept did not keep.
void drop_unkept(Search& search) {
  for (int p = 0; p < kPartCount; ++p) {
    std::vector<int>& members = search.sub.members[p];
    std::size_t kept = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (search.kept[p][k]) members[kept++] = members[k];
    }
    members.resize(kept);
  }
}

// Drops the candidates whose min-marginal rules them out; false when a part
// is left without any, so that the node holds no pose that matters.
bool drop_candidates(Search& search) {
  if (!mark_kept(search)) return false;
  drop_unkept(search);
  return true;
}

// The node's subproblem gathered anew, and the kept terms forgotten with
// the one they were kept for.
void gather_node(Search& search, const GatherOptions& options) {
  gather_subproblem(search.scene, search.sub, options);
  start_bound_terms(search.terms);
}

// The share of the shared entries (pairs of linked candidates with the cells
// they share) whose two candidates mark_kept both kept.
double share_of_shared_entries_kept(const Search& search) {
  long entries = 0, kept = 0;
  for (int p = 0; p < kPartCount; ++p) {
    const int parent = search.sub.parent[p];
    if (parent < 0 || search.kept[p].empty() || search.kept[parent].empty()) continue;
    const SharedCells& shared = search.sub.shared[p];
    for (std::size_t row = 0; row + 1 < shared.start.size(); ++row) {
      for (int e = shared.start[row]; e < shared.start[row + 1]; ++e) {
        ++entries;
        kept +=
            search.kept[parent][row] && search.kept[p][static_cast<std::size_t>(shared.child[e])];
      }
    }
  }
  return entries == 0 ? 1 : static_cast<double>(kept) / static_cast<double>(entries);
}

// What a pause in the first node's long round did.
enum class Pause {
  kGoOn,      // few shared entries would go: the steps go on as they were
  kNarrowed,  // the candidates the best bound rules out were dropped, the node gathered anew
  kEmpty,     // a part has no candidate left: the node holds no pose that matters
};

// The first node's long round prices every shared entry of the candidates
// left after the plain round, most of which the bound soon rules out on
// crowded scenes (the min-marginals after 100 steps keep 28 to 57 % of the
// entries). Where a drop would keep less than kNarrowedShare of them, the
// candidates go and the node is gathered anew, so that the steps left
// price only what is left.
Pause narrow_at_pause(Search& search, const std::vector<double>& best_multipliers) {
  find_tree_bound(search.scene, search.sub, best_multipliers.data(),
                  TreeBoundOptions{.min_marginals = true}, search.terms, search.bound);
  ++search.evaluations;
  if (!mark_kept(search)) return Pause::kEmpty;
  if (share_of_shared_entries_kept(search) >= kNarrowedShare) return Pause::kGoOn;
  drop_unkept(search);
  gather_node(search, GatherOptions{.shared_cells = true, .multipliers = best_multipliers.data()});
  return Pause::kNarrowed;
}

NodeOutcome process_node(Search& search, Node& node) {
  ++search.nodes;
  if (can_drop(search, node.bound)) return NodeOutcome::kRuledOut;
  for (int p = 0; p < kPartCount; ++p) search.sub.members[p] = std::move(node.members[p]);
  assert(members_rise(search.sub));
  gather_node(search, GatherOptions{node.shared_cells, node.multipliers.data()});
  std::vector<double> multipliers = std::move(node.multipliers);
  std::vector<double> best_multipliers = multipliers;
  double best_bound = node.bound;
  // At most two rounds of steps, each followed by dropping the candidates
  // that the bound rules out: one with the plain bound, which settles most
  // scenes at once, then one with the shared cells priced (where there are
  // few enough), where a node whose parent priced them starts; at the first
  // node it pauses to drop candidates (narrow_at_pause). Then the node is
  // split: further rounds raise the bound less than splitting does.
  for (int round = node.shared_cells ? 1 : 0; round < 2; ++round) {
    if (pose_count(search.sub) <= kEnumerationLimit) {
      enumerate_poses(search);
      return NodeOutcome::kEnumerated;
    }
    const bool first = search.nodes == 1;
    const StepPlan& plan = round == 0 ? (first ? kPlainBoundPlan : kLaterPlainBoundPlan)
                                      : (first ? kFirstNodePlan : kLaterNodePlan);
    const bool pauses = first && round == 1 && search.narrow_first_node;
    const int piece = pauses ? kFirstNodePause : plan.iterations;
    StepState state{plan.step_scale};
    for (;;) {
      const bool worth_more =
          raise_bound(search, plan, std::min(piece, plan.iterations - state.taken), state,
                      multipliers, best_bound, best_multipliers);
      if (search.stopped || !worth_more || state.taken >= plan.iterations) break;
      const Pause pause = narrow_at_pause(search, best_multipliers);
      if (pause == Pause::kEmpty) return NodeOutcome::kRuledOut;
      if (pause == Pause::kNarrowed) {
        if (!search.sub.with_shared_cells) break;
        // The steps start afresh from the best multipliers, as a child's do.
        multipliers = best_multipliers;
        state = StepState{plan.step_scale, 0, state.taken};
      }
    }
    if (search.nodes == 1 && search.first_node_multipliers != nullptr)
      *search.first_node_multipliers = best_multipliers;
    if (search.stopped) {
      node.bound = best_bound;
      return NodeOutcome::kStopped;
    }
    if (can_drop(search, best_bound)) return NodeOutcome::kRuledOut;
    find_tree_bound(search.scene, search.sub, best_multipliers.data(),
                    TreeBoundOptions{.min_marginals = true}, search.terms, search.bound);
    ++search.evaluations;
    if (!drop_candidates(search)) return NodeOutcome::kRuledOut;
    // With fewer candidates, or with the shared cells priced, the same
    // multipliers give at least the same bound; the steps go on from there.
    if (round == 0) {
      gather_node(search,
                  GatherOptions{.shared_cells = true, .multipliers = best_multipliers.data()});
      // Too many shared pairs to price: a second round would take the
      // same plain steps on, which raised the bound by 0 to 10 % of the gap
      // on the extreme-mask and square families at 500 per part, where this
      // happens (255 to 273 steps at the first node alone). Without it
      // four of those scenes took 20 to 35 % less time, with the same nodes
      // on all six but one (21 instead of 19); the children try again.
      if (!search.sub.with_shared_cells) break;
    }
    multipliers = best_multipliers;
  }
  if (pose_count(search.sub) <= kEnumerationLimit) {
    enumerate_poses(search);
    return NodeOutcome::kEnumerated;
  }

  // Split the first part with a choice left into its lower and upper
  // candidates; the lower half is visited first.
  int part = 0;
  while (search.sub.members[part].size() < 2) ++part;
  const std::vector<int>& members = search.sub.members[part];
  const std::size_t half = members.size() / 2;
  Node lower, upper;
  for (int p = 0; p < kPartCount; ++p) {
    if (p == part) {
      lower.members[p].assign(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(half));
      upper.members[p].assign(members.begin() + static_cast<std::ptrdiff_t>(half), members.end());
    } else {
      lower.members[p] = upper.members[p] = search.sub.members[p];
    }
  }
  lower.bound = upper.bound = best_bound;
  lower.shared_cells = upper.shared_cells = search.sub.with_shared_cells;
  lower.multipliers = best_multipliers;
  upper.multipliers = std::move(best_multipliers);
  search.stack.push_back(std::move(upper));
  search.stack.push_back(std::move(lower));
  return NodeOutcome::kBranched;
}

}  // namespace

void search_best_pose(const SceneFigures& scene, const SearchLimits& limits, SearchResult& result) {
  search_best_pose(scene, limits, SearchStart{}, result);
}

void search_best_pose(const SceneFigures& scene, const SearchLimits& limits,
                      const SearchStart& start, SearchResult& result) {
  Search search(scene, limits);
  search.first_node_multipliers = start.first_node_multipliers;
  search.narrow_first_node = start.narrow_first_node;
  // A first pose, so that a search stopped at once still has one.
  int first[kPartCount];
  for (int p = 0; p < kPartCount; ++p) first[p] = scene.count[p] > 0 ? 0 : -1;
  offer_pose(search, first);
  Node root;
  for (int p = 0; p < kPartCount; ++p) {
    root.members[p].resize(static_cast<std::size_t>(scene.count[p]));
    for (int k = 0; k < scene.count[p]; ++k) root.members[p][k] = k;
  }
  if (start.set_aside_beaten) drop_beaten_candidates(scene, root.members);
  // Every cell starts fully credited to every box that covers it, which
  // prices a pose exactly wherever its boxes do not overlap.
  root.multipliers.assign(static_cast<std::size_t>(scene.coverable_cells), kMaxMultiplier);
  if (start.multipliers != nullptr) root.multipliers = *start.multipliers;
  search.stack.push_back(std::move(root));
  double open_floor = kInfinity;  // the lowest bound of the nodes left open
  while (!search.stack.empty()) {
    Node node = std::move(search.stack.back());
    search.stack.pop_back();
    if (process_node(search, node) == NodeOutcome::kStopped) {
      open_floor = node.bound;
      for (const Node& open : search.stack) open_floor = std::min(open_floor, open.bound);
      open_floor -= rounding_margin(scene, open_floor);
      break;
    }
  }

  result.nodes = search.nodes;
  result.complete = !search.stopped;
  const int* pose = result.complete && search.incumbent.has_leaf ? search.incumbent.leaf_pose
                                                                 : search.incumbent.pose;
  std::copy(pose, pose + kPartCount, result.pose);
  // A stopped search's pose is at least one that no single part's move
  // improves.
  if (!result.complete) improve_pose(scene, result.pose, search.pose_work);
  const PoseValue value = evaluate_pose(scene, result.pose, search.pose_work);
  const ExactObjective exact = find_exact_objective(scene, result.pose, value.credited_cells);
  result.value.objective = round_exact(exact);
  result.value.link_costs = round_exact_link_costs(exact);
  result.value.credited_cells = value.credited_cells;
  if (result.complete) {
    result.bound = result.value.objective;
    return;
  }
  const double proven =
      std::min({search.incumbent.objective - rounding_margin(scene, search.incumbent.objective),
                search.incumbent.dropped_floor, open_floor});
  result.bound = std::min(result.value.objective, floor_with_offsets(scene, proven));
}

}  // namespace partsel
