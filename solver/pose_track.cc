#include "solver/pose_track.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "model/objective_terms.h"
#include "solver/exact_objective.h"
#include "solver/scene_figures.h"
#include "solver/tree_bound.h"

namespace partsel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Clock = std::chrono::steady_clock;

// A limit past the clock's range is no limit (the conversion would
// overflow); a second to spare covers the rounding of the double.
Clock::time_point deadline_after(Clock::time_point started, double seconds) {
  const double room = std::chrono::duration<double>(Clock::time_point::max() - started).count();
  if (!(seconds < room - 1)) return Clock::time_point::max();
  if (!(seconds > 0)) return started;
  return started +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The end points of a pose's parts, as the moves read them.
struct PoseEnds {
  bool picked[kPartCount] = {};
  double ends[kPartCount][4] = {};  // x1 y1 x2 y2
};

PoseEnds ends_of(const CandidateStore& store, const int* pose) {
  PoseEnds ends;
  for (int p = 0; p < kPartCount; ++p) {
    if (pose[p] < 0) continue;
    const Candidate& c = store.candidates[p][pose[p]];
    ends.picked[p] = true;
    ends.ends[p][0] = c.x1, ends.ends[p][1] = c.y1, ends.ends[p][2] = c.x2, ends.ends[p][3] = c.y2;
  }
  return ends;
}

// Over the parts both poses pick and, when `through` is given, that it
// marks as well.
double move_between(const PoseEnds& a, const PoseEnds& b, const bool* through = nullptr) {
  double sum = 0;
  for (int p = 0; p < kPartCount; ++p) {
    if (!a.picked[p] || !b.picked[p] || (through != nullptr && !through[p])) continue;
    const double* u = a.ends[p];
    const double* v = b.ends[p];
    const double dx1 = u[0] - v[0], dy1 = u[1] - v[1], dx2 = u[2] - v[2], dy2 = u[3] - v[3];
    sum += std::sqrt(dx1 * dx1 + dy1 * dy1);
    sum += std::sqrt(dx2 * dx2 + dy2 * dy2);
  }
  return sum;
}

// A frame's list as the chain and the proof see it, every excess measured
// from the first pose's objective f.
struct FrameList {
  int asked = 0;                  // K_t
  std::vector<RankedPose> poses;  // offered to the chain, in rank order
  std::vector<PoseEnds> ends;
  std::vector<double> excess;  // objective - f, correctly rounded
  double next = kInfinity;     // nor one outside `poses`
  bool complete = false;       // the search was not stopped
  long nodes = 0;
  BestPoses best;      // the search's poses so far
  BestPosesRest rest;  // and where it goes on from
  // Per part and candidate, a proven lower bound on the excess of every
  // pose that uses the candidate, once `floored`.
  bool floored = false;
  std::vector<double> floors[kPartCount];
};

// The correctly rounded a - b, lowered so that it is at most the true one.
double lowered(double rounded) { return rounded - std::fabs(rounded) * 0x1p-52; }

// a - b for doubles a and b, where b is the correct rounding of an exact
// value: lowered past both roundings.
double lowered_difference(double a, double b) {
  return (a - b) - (std::fabs(a) + std::fabs(b)) * 0x1p-51;
}

// The candidates' floors: the tree bound's min-marginals at the
// multipliers where the search over the whole frame left them (20 on every
// cell where it tried the poses one by one; any multipliers give a bound),
// each less its rounding margin with the offsets added back
// (floor_with_offsets, as a piece's floor is made), then less f past both
// roundings.
// The figures' matrices and cover lists move into the subproblem of every
// candidate (what make_full_subproblem would copy): the caller is done
// with them.
void find_candidate_floors(SceneFigures& figures, const std::vector<double>& multipliers,
                           double first_objective, FrameList& list) {
  auto sub = std::make_unique<Subproblem>();
  for (int p = 0; p < kPartCount; ++p) {
    sub->members[p].resize(static_cast<std::size_t>(figures.count[p]));
    for (int k = 0; k < figures.count[p]; ++k) sub->members[p][k] = k;
    sub->covers[p] = std::move(figures.covers[p]);
  }
  auto take = [](LinkMatrix& from, LinkMatrix& to) {
    to = std::move(from);
    if (to.cost.empty()) to.rows = to.columns = 0;  // as gather_subproblem leaves it
  };
  for (int i = 0; i < kChainCount; ++i) {
    take(figures.root_links[i], sub->root_links[i]);
    take(figures.chain_links[i], sub->chain_links[i]);
  }
  std::vector<double> flat;
  const double* at = multipliers.data();
  if (multipliers.size() != static_cast<std::size_t>(figures.coverable_cells)) {
    flat.assign(static_cast<std::size_t>(figures.coverable_cells), kCellCredit);
    at = flat.data();
  }
  auto bound = std::make_unique<TreeBound>();
  compute_tree_bound(figures, *sub, at, TreeBoundOptions{.min_marginals = true}, *bound);
  for (int p = 0; p < kPartCount; ++p) {
    list.floors[p].resize(static_cast<std::size_t>(figures.count[p]));
    for (int k = 0; k < figures.count[p]; ++k) {
      const double value = bound->min_marginal[p][k];
      const double objective = floor_with_offsets(figures, value - rounding_margin(figures, value));
      list.floors[p][k] = lowered_difference(objective, first_objective);
    }
  }
  list.floored = true;
}

void list_frame(const TrackFrame& frame, const SearchLimits& limits, FrameList& list) {
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*frame.store, *frame.mask, *figures);
  // One more than asked: its objective is the next one outside the list.
  // A widened list goes on from where the last search of the frame ended.
  BestPoses& best = list.best;
  find_more_best_poses(*frame.store, *figures, list.asked + 1, 0, limits, list.rest, best);
  if (!list.floored && best.complete) {
    find_candidate_floors(*figures, best.first_multipliers, best.poses[0].value.objective, list);
    best.first_multipliers = {};
  }
  figures.reset();
  list.complete = best.complete;
  list.nodes = best.nodes;
  const int known = best.complete ? static_cast<int>(best.poses.size()) : best.proven;
  const int offered =
      std::min(list.asked, std::max(1, std::min(known, static_cast<int>(best.poses.size()))));
  list.poses.assign(best.poses.begin(), best.poses.begin() + offered);
  const RankedPose& first = list.poses[0];
  list.excess.clear();
  list.ends.clear();
  for (const RankedPose& pose : list.poses) {
    list.excess.push_back(round_exact_difference(pose.exact, first.exact));
    list.ends.push_back(ends_of(*frame.store, pose.pose));
  }
  if (known > list.asked) {
    list.next = lowered(round_exact_difference(best.poses[list.asked].exact, first.exact));
  } else if (best.complete) {
    list.next = kInfinity;  // every pose is listed
  } else {
    list.next = lowered_difference(best.next_bound, first.value.objective);
  }
}

// Lists frames[i] for every i of `which`, `jobs` at a time.
void list_frames(const std::vector<TrackFrame>& frames, const std::vector<int>& which,
                 const SearchLimits& limits, int jobs, std::atomic<int>* listed,
                 std::vector<FrameList>& lists) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (std::size_t i; (i = next++) < which.size();) {
      try {
        list_frame(frames[which[i]], limits, lists[which[i]]);
        if (listed != nullptr) ++*listed;
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        next = which.size();
      }
    }
  };
  std::vector<std::thread> workers;
  const int wanted = std::min<int>(std::max(jobs, 1), static_cast<int>(which.size()));
  try {
    for (int t = 1; t < wanted; ++t) workers.emplace_back(work);
  } catch (...) {
    next = which.size();
    for (std::thread& worker : workers) worker.join();
    throw;
  }
  work();
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

// The best chain through the lists: returns its excess R and leaves the
// chosen rank of each frame in `chosen`. With c_t(k) the least excess of a
// chain through frames 1..t that ends at pose k of frame t,
//   c_1(k) = e_1(k),  c_t(k) = min_j (c_{t-1}(j) + W move(j, k)) + e_t(k),
// the first j on ties; the chain ends at the first k of least c_T(k).
double find_best_chain(const std::vector<FrameList>& lists, double smooth,
                       std::vector<int>& chosen) {
  const std::size_t count = lists.size();
  std::vector<std::vector<int>> from(count);
  std::vector<double> cost = lists[0].excess, next_cost;
  for (std::size_t t = 1; t < count; ++t) {
    const FrameList& before = lists[t - 1];
    const FrameList& here = lists[t];
    next_cost.assign(here.poses.size(), 0);
    from[t].assign(here.poses.size(), 0);
    for (std::size_t k = 0; k < here.poses.size(); ++k) {
      double least = kInfinity;
      int argmin = 0;
      for (std::size_t j = 0; j < before.poses.size(); ++j) {
        const double c = cost[j] + smooth * move_between(before.ends[j], here.ends[k]);
        if (c < least) least = c, argmin = static_cast<int>(j);
      }
      next_cost[k] = least + here.excess[k];
      from[t][k] = argmin;
    }
    cost.swap(next_cost);
  }
  const int last = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  chosen.assign(count, 0);
  chosen[count - 1] = last;
  for (std::size_t t = count - 1; t > 0; --t) chosen[t - 1] = from[t][chosen[t]];
  return cost[last];
}

// The candidates of frame t that a pose outside its list may use in a
// track that could still beat the chain, per part; none at all when no such
// track leaves the list (`open` false). At first every candidate.
struct OutsideSet {
  bool open = true;
  bool every = true;  // members are all of the frame's candidates
  std::vector<int> members[kPartCount];
};

// For frame t's allowed candidates and the poses of a neighbouring frame's
// list: per part that frame t has, the move from each pose to each allowed
// candidate,
//   reach[p][pose][c] = d(pose's first end, c's) + d(pose's second end, c's)
// (0 where the pose does not pick the part).
struct CandidateReach {
  int candidates[kPartCount] = {};
  std::vector<double> reach[kPartCount];  // [pose * candidates[p] + c]
};

double end_distance(const double* u, const Candidate& v) {
  const double dx1 = u[0] - v.x1, dy1 = u[1] - v.y1, dx2 = u[2] - v.x2, dy2 = u[3] - v.y2;
  return std::sqrt(dx1 * dx1 + dy1 * dy1) + std::sqrt(dx2 * dx2 + dy2 * dy2);
}

void find_candidate_reach(const CandidateStore& store, const OutsideSet& set,
                          const FrameList& neighbour, CandidateReach& result) {
  const std::size_t poses = neighbour.poses.size();
  for (int p = 0; p < kPartCount; ++p) {
    const std::vector<int>& members = set.members[p];
    const int n = static_cast<int>(members.size());
    result.candidates[p] = n;
    result.reach[p].assign(poses * static_cast<std::size_t>(n), 0);
    for (std::size_t i = 0; i < poses; ++i) {
      const PoseEnds& ends = neighbour.ends[i];
      if (!ends.picked[p]) continue;
      double* row = result.reach[p].data() + i * static_cast<std::size_t>(n);
      for (int c = 0; c < n; ++c)
        row[c] = end_distance(ends.ends[p], store.candidates[p][members[c]]);
    }
  }
}

// The least move, W times, between listed poses of frames t-1 and t+1 and
// any pose of frame t drawn from its allowed candidates: for a lone frame t
// outside its list, between i and k (`skip`, row by row); into frame t from
// i (`entry`); out of frame t to k (`exit`); and from any allowed pose of
// frame t-1 to any of frame t (`between`). Per part, the least over the
// part's allowed candidates (pairs of them for `between`), which no pose
// that uses only allowed candidates can beat.
struct OutsideMoves {
  std::vector<double> entry, exit, skip;
  double between = 0;
};

// Past this many pairs of a part's candidates, `between` takes 0 for the
// part (a move is never less); 2^16 keeps a pass over 100 frames well under
// a second while the sets are the few candidates near each frame's best
// poses, which is when the moves between them matter.
constexpr std::size_t kMostBetweenPairs = std::size_t{1} << 16;

double find_between_move(const CandidateStore& a_store, const OutsideSet& a,
                         const CandidateStore& b_store, const OutsideSet& b) {
  double sum = 0;
  for (int p = 0; p < kPartCount; ++p) {
    const std::vector<int>& from = a.members[p];
    const std::vector<int>& to = b.members[p];
    if (from.empty() || to.empty() || from.size() * to.size() > kMostBetweenPairs) continue;
    double least = kInfinity;
    for (int i : from) {
      const Candidate& u = a_store.candidates[p][i];
      const double ends[4] = {u.x1, u.y1, u.x2, u.y2};
      for (int k : to) least = std::min(least, end_distance(ends, b_store.candidates[p][k]));
    }
    sum += least;
  }
  return sum;
}

void find_outside_moves(const std::vector<TrackFrame>& frames, const std::vector<FrameList>& lists,
                        const std::vector<OutsideSet>& sets, double smooth, std::size_t t,
                        OutsideMoves& moves) {
  const std::size_t count = lists.size();
  moves.entry.clear();
  moves.exit.clear();
  moves.skip.clear();
  moves.between = 0;
  if (!sets[t].open) return;  // no state to move into
  const CandidateStore& store = *frames[t].store;
  if (t > 0 && sets[t - 1].open)
    moves.between = smooth * find_between_move(*frames[t - 1].store, sets[t - 1], store, sets[t]);
  CandidateReach before, after;
  if (t > 0) find_candidate_reach(store, sets[t], lists[t - 1], before);
  if (t + 1 < count) find_candidate_reach(store, sets[t], lists[t + 1], after);
  auto least_sum = [](const CandidateReach& reach, std::size_t i) {
    double sum = 0;
    for (int p = 0; p < kPartCount; ++p) {
      const int n = reach.candidates[p];
      if (n == 0) continue;
      const double* row = reach.reach[p].data() + i * static_cast<std::size_t>(n);
      sum += *std::min_element(row, row + n);
    }
    return sum;
  };
  if (t > 0) {
    for (std::size_t i = 0; i < lists[t - 1].poses.size(); ++i)
      moves.entry.push_back(smooth * least_sum(before, i));
  }
  if (t + 1 < count) {
    for (std::size_t k = 0; k < lists[t + 1].poses.size(); ++k)
      moves.exit.push_back(smooth * least_sum(after, k));
  }
  // Past this many pairs the triangle inequality stands in (skip left empty).
  constexpr std::size_t kMostPairs = std::size_t{1} << 20;
  if (t == 0 || t + 1 == count ||
      lists[t - 1].poses.size() * lists[t + 1].poses.size() > kMostPairs)
    return;
  for (std::size_t i = 0; i < lists[t - 1].poses.size(); ++i) {
    for (std::size_t k = 0; k < lists[t + 1].poses.size(); ++k) {
      double sum = 0;
      for (int p = 0; p < kPartCount; ++p) {
        const int n = before.candidates[p];
        if (n == 0) continue;
        const double* from = before.reach[p].data() + i * static_cast<std::size_t>(n);
        const double* to = after.reach[p].data() + k * static_cast<std::size_t>(n);
        double least = kInfinity;
        for (int c = 0; c < n; ++c) least = std::min(least, from[c] + to[c]);
        sum += least;
      }
      moves.skip.push_back(smooth * sum);
    }
  }
}

// The proof's pass: a relaxation of the track over every pose, whose
// chains through frame t's poses outside its list bound every track that
// leaves that list using only allowed candidates where it leaves. Each
// open frame's outside poses become states with the least excess any of
// them can have (`next`, n_t; a closed frame has none), and the moves next
// to them are bounded from below by the least moves the frames' allowed
// candidates allow (OutsideMoves, or for very long lists the triangle
// inequality):
// - a run of one outside frame t between listed poses i (frame t-1) and k
//   (frame t+1) is an edge i -> k costing n_t + skip_t(i, k);
// - a longer run, or one at either end of the sequence, is a chain of
//   states O1 (a run's first frame) and O2 (the others): edges
//   i -> O1_t costing entry_t(i), O1_{t-1} -> O2_t and O2_{t-1} -> O2_t
//   costing between_t, O2_t -> k costing exit_t(k), and O1_t -> k only
//   from the first frame.
// Every such track maps onto a chain of this graph that costs no more.
// Forward costs F (a chain's least cost up to and including a state) and
// backward costs B (its least cost after a state) give, for each t, the
// least cost of a chain with frame t outside its list:
//   min(F(O1_t) + B(O1_t), F(O2_t) + B(O2_t),
//       min_{i,k} F(i) + n_t + skip_t(i, k) + e_{t+1}(k) + B(k)).
// Leaves it in `leaving` (+inf for a closed frame).
void find_leaving_costs(const std::vector<TrackFrame>& frames, const std::vector<FrameList>& lists,
                        const std::vector<OutsideSet>& sets, double smooth,
                        std::vector<double>& leaving) {
  const std::size_t count = lists.size();
  std::vector<OutsideMoves> outside(count);
  std::vector<double> out(count);  // n_t where the frame is open
  for (std::size_t t = 0; t < count; ++t) {
    find_outside_moves(frames, lists, sets, smooth, t, outside[t]);
    out[t] = sets[t].open ? lists[t].next : kInfinity;
  }
  auto move = [&](std::size_t t, std::size_t j,
                  std::size_t k) {  // frame t-1's pose j to frame t's pose k
    return smooth * move_between(lists[t - 1].ends[j], lists[t].ends[k]);
  };
  // Frame t-1's i over t to t+1's k; for each part of frame t the moves
  // i -> x -> k are at least i -> k.
  auto skip = [&](std::size_t t, std::size_t i, std::size_t k) {
    if (!sets[t].open) return kInfinity;
    if (outside[t].skip.empty()) {
      return out[t] + smooth * move_between(lists[t - 1].ends[i], lists[t + 1].ends[k],
                                            lists[t].ends[0].picked);
    }
    return out[t] + outside[t].skip[i * lists[t + 1].poses.size() + k];
  };
  auto entry = [&](std::size_t t, std::size_t i) {
    return sets[t].open ? outside[t].entry[i] : kInfinity;
  };
  auto exit = [&](std::size_t t, std::size_t k) {
    return sets[t].open ? outside[t].exit[k] : kInfinity;
  };
  std::vector<std::vector<double>> forward(count), backward(count);
  std::vector<double> forward_o1(count), forward_o2(count), backward_o1(count), backward_o2(count);
  for (std::size_t t = 0; t < count; ++t) {
    const FrameList& here = lists[t];
    forward[t].assign(here.poses.size(), 0);
    if (t == 0) {
      forward[0] = here.excess;
      forward_o1[0] = out[0];
      forward_o2[0] = kInfinity;
      continue;
    }
    double entering = kInfinity;
    for (std::size_t i = 0; i < forward[t - 1].size(); ++i) {
      entering = std::min(entering, forward[t - 1][i] + entry(t, i));
    }
    for (std::size_t k = 0; k < here.poses.size(); ++k) {
      double least = forward_o2[t - 1] + exit(t - 1, k);
      if (t == 1) least = std::min(least, forward_o1[0] + exit(0, k));
      for (std::size_t j = 0; j < forward[t - 1].size(); ++j)
        least = std::min(least, forward[t - 1][j] + move(t, j, k));
      if (t >= 2) {
        for (std::size_t i = 0; i < forward[t - 2].size(); ++i)
          least = std::min(least, forward[t - 2][i] + skip(t - 1, i, k));
      }
      forward[t][k] = here.excess[k] + least;
    }
    forward_o1[t] = out[t] + entering;
    forward_o2[t] = out[t] + outside[t].between + std::min(forward_o1[t - 1], forward_o2[t - 1]);
  }
  for (std::size_t t = count; t-- > 0;) {
    backward[t].assign(lists[t].poses.size(), 0);
    backward_o1[t] = backward_o2[t] = 0;
    if (t + 1 == count) continue;
    const FrameList& after = lists[t + 1];
    double leaving_run = kInfinity;  // from frame t outside to a listed pose of frame t+1
    for (std::size_t k = 0; k < after.poses.size(); ++k) {
      leaving_run = std::min(leaving_run, exit(t, k) + after.excess[k] + backward[t + 1][k]);
    }
    for (std::size_t i = 0; i < lists[t].poses.size(); ++i) {
      double least = entry(t + 1, i) + out[t + 1] + backward_o1[t + 1];
      for (std::size_t k = 0; k < after.poses.size(); ++k) {
        least = std::min(least, move(t + 1, i, k) + after.excess[k] + backward[t + 1][k]);
      }
      if (t + 2 < count) {
        for (std::size_t k = 0; k < lists[t + 2].poses.size(); ++k) {
          least = std::min(least, skip(t + 1, i, k) + lists[t + 2].excess[k] + backward[t + 2][k]);
        }
      }
      backward[t][i] = least;
    }
    const double staying = outside[t + 1].between + out[t + 1] + backward_o2[t + 1];
    backward_o2[t] = std::min(leaving_run, staying);
    backward_o1[t] = staying;
    if (t == 0) backward_o1[t] = std::min(backward_o1[t], leaving_run);
  }
  leaving.assign(count, 0);
  for (std::size_t t = 0; t < count; ++t) {
    double least = std::min(forward_o1[t] + backward_o1[t], forward_o2[t] + backward_o2[t]);
    if (t > 0 && t + 1 < count) {
      for (std::size_t i = 0; i < lists[t - 1].poses.size(); ++i) {
        for (std::size_t k = 0; k < lists[t + 1].poses.size(); ++k) {
          least = std::min(least, forward[t - 1][i] + skip(t, i, k) + lists[t + 1].excess[k] +
                                      backward[t + 1][k]);
        }
      }
    }
    leaving[t] = sets[t].open ? least : kInfinity;
  }
}

// What the proof found for a chain: for each frame, whether every track
// that leaves its list costs at least the chain (`proven`), and otherwise a
// lower bound on the cost of such a track (`least`, its excess over the
// sum of the lists' first objectives).
struct ProofPasses {
  std::vector<char> proven;
  std::vector<double> least;
  std::vector<OutsideSet> sets;
  std::vector<double> leaving;
  int passes = 0;
};

// At most this many passes per chain: on the generated sequences the sets
// stop shrinking after two to four, and a pass over 100 frames takes a few
// hundredths of a second.
constexpr int kMostProofPasses = 8;

// The proof for a chain whose excess is at most `high`, in passes of
// find_leaving_costs. A pass's value L_t, with frame t outside its list at
// the cost n_t, bounds every track that leaves t's list using allowed
// candidates there and wherever else it leaves; such a track with the pose
// x at frame t costs at least L_t - n_t + e(x), as every chain of the pass
// through frame t's outside states pays n_t once. So it can beat the chain
// only when e(x) < n_t + high - L_t, and then every candidate of x has a
// floor below that: the others are no longer allowed. A frame where
// L_t >= high, or where some part has no allowed candidate left, is proven:
// no track that leaves its list beats the chain, so it leaves no track for
// the other frames' proofs to cover and is closed. The next pass, over
// fewer candidates and frames, bounds the moves next to the outside frames
// more tightly, and so on while the sets shrink.
void prove_chain(const std::vector<TrackFrame>& frames, const std::vector<FrameList>& lists,
                 double smooth, double high, double rounding, ProofPasses& proof) {
  const std::size_t count = lists.size();
  proof.proven.assign(count, 0);
  proof.least.assign(count, kInfinity);
  proof.sets.assign(count, OutsideSet{});
  // Only an unfinished list's "out" can have a negative excess; each sum
  // in a pass is within `rounding` of the magnitudes of its terms.
  double negative = 0;
  for (std::size_t t = 0; t < count; ++t) {
    const FrameList& list = lists[t];
    negative += std::max(0.0, -list.next);
    OutsideSet& set = proof.sets[t];
    set.open = std::isfinite(list.next);
    proof.proven[t] = !set.open;
    for (int p = 0; p < kPartCount; ++p) {
      set.members[p].resize(static_cast<std::size_t>(walk_length(frames[t].store->count[p])));
      for (std::size_t k = 0; k < set.members[p].size(); ++k)
        set.members[p][k] = static_cast<int>(k);
    }
  }
  for (proof.passes = 1;; ++proof.passes) {
    find_leaving_costs(frames, lists, proof.sets, smooth, proof.leaving);
    bool changed = false;
    for (std::size_t t = 0; t < count; ++t) {
      OutsideSet& set = proof.sets[t];
      if (!set.open) continue;
      double least = proof.leaving[t];
      if (std::isfinite(least)) least -= (std::fabs(least) + 2 * negative) * rounding;
      proof.least[t] = least;
      bool closed = least >= high;
      if (!closed && lists[t].floored) {
        const double next = lists[t].next;
        const double room = next + (high - least);
        const double budget =
            room + (std::fabs(next) + std::fabs(high) + std::fabs(least)) * 0x1p-50;
        for (int p = 0; p < kPartCount && !closed; ++p) {
          std::vector<int>& members = set.members[p];
          if (members.empty()) continue;
          const std::size_t before = members.size();
          std::erase_if(members, [&](int k) { return !(lists[t].floors[p][k] <= budget); });
          if (members.size() < before) changed = true, set.every = false;
          closed = members.empty();
        }
      }
      if (closed) {
        set.open = false;
        proof.proven[t] = 1;
        changed = true;
      }
    }
    if (!changed || proof.passes == kMostProofPasses) return;
  }
}

void fill_steps(const std::vector<FrameList>& lists, const std::vector<int>& chosen,
                TrackResult& result) {
  result.steps.assign(lists.size(), TrackStep{});
  for (std::size_t t = 0; t < lists.size(); ++t) {
    TrackStep& step = result.steps[t];
    const RankedPose& pose = lists[t].poses[chosen[t]];
    step.rank = chosen[t];
    std::copy(pose.pose, pose.pose + kPartCount, step.pose);
    step.objective = pose.value.objective;
    step.link_costs = pose.value.link_costs;
    step.credited_cells = pose.value.credited_cells;
    step.move =
        t == 0 ? 0 : move_between(lists[t - 1].ends[chosen[t - 1]], lists[t].ends[chosen[t]]);
  }
}

// Which failed frames to widen: those whose relaxed tracks come within a
// share of the gap of the cheapest one. The relaxation is nearly exact where
// it matters (on the generated sequences its cheapest track lies within a
// few units of the best track over every pose), so its cheapest tracks show
// the frames that a cheaper track leaves; a frame that only fails because
// its own outside poses are cheap, beside a cheaper track elsewhere, waits
// until the chain has taken that track in. Any nonempty choice keeps the
// proof sound, and one frame at least, the cheapest, is always widened.
// kWidenShare = 0.1 from trials on the seed that widened most (make_scene
// --frames 100 --candidates 500 --seed 2, -j 4): 11.3 s at 0 (one frame a
// round, six rounds), 8.2 s at 0.1, 9.2 s at 0.2 and 17.7 s at 1 (every
// failed frame), docs/tracking.md.
constexpr double kWidenShare = 0.1;

void keep_cheapest_leaving(const std::vector<double>& least, double high, std::vector<int>& which) {
  double lowest = kInfinity;
  for (int t : which) lowest = std::min(lowest, least[t]);
  const double cut = lowest + kWidenShare * (high - lowest);
  std::erase_if(which, [&](int t) { return least[t] > cut; });
}

}  // namespace

double pose_move(const CandidateStore& a_store, const int* a, const CandidateStore& b_store,
                 const int* b) {
  return move_between(ends_of(a_store, a), ends_of(b_store, b));
}

void track_poses(const std::vector<TrackFrame>& frames, const TrackOptions& options,
                 TrackResult& result) {
  result = TrackResult{};
  const auto started = Clock::now();
  SearchLimits limits;
  limits.stop = options.stop;
  limits.deadline = deadline_after(started, options.time_limit_seconds);
  const std::size_t count = frames.size();
  const double smooth = options.smooth;
  std::vector<FrameList> lists(count);
  std::vector<int> which(count);
  for (std::size_t t = 0; t < count; ++t) {
    lists[t].asked = std::clamp(options.best, 1, kMaxTrackList);
    which[t] = static_cast<int>(t);
  }
  result.widenings.assign(count, 0);
  list_frames(frames, which, limits, options.jobs, options.listed, lists);

  const double rounding = (32.0 * static_cast<double>(count) + 64) * 0x1p-52;
  std::vector<int> chosen;
  ProofPasses proof;
  for (;;) {
    const double excess = find_best_chain(lists, smooth, chosen);
    ++result.rounds;
    const double high = excess * (1 + rounding), low = excess * (1 - rounding);
    bool complete = true;
    for (const FrameList& list : lists) complete = complete && list.complete;
    prove_chain(frames, lists, smooth, high, rounding, proof);
    double bound = low;
    which.clear();
    for (std::size_t t = 0; t < count; ++t) {
      if (proof.proven[t]) continue;
      bound = std::min(bound, proof.least[t]);
      which.push_back(static_cast<int>(t));
    }
    double first_sum = 0;
    for (const FrameList& list : lists) first_sum += list.poses[0].value.objective;
    result.total = first_sum + excess;
    result.bound = first_sum + bound;
    result.gap = relative_gap(result.total, result.bound);
    result.status = complete && which.empty() ? SolveStatus::kOptimal : SolveStatus::kStopped;
    if (!complete || which.empty()) break;
    // Widen the failed frames that can grow, where the cheapest relaxed
    // tracks leave their lists; none can grow: stopped.
    std::erase_if(which, [&](int t) { return lists[t].asked >= kMaxTrackList; });
    keep_cheapest_leaving(proof.least, high, which);
    if (which.empty()) break;
    for (int t : which) {
      lists[t].asked = std::min(2 * lists[t].asked, kMaxTrackList);
      ++result.widenings[t];
    }
    list_frames(frames, which, limits, options.jobs, nullptr, lists);
  }
  fill_steps(lists, chosen, result);
  for (const FrameList& list : lists) {
    result.list_sizes.push_back(static_cast<int>(list.poses.size()));
    result.nodes += list.nodes;
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace partsel
