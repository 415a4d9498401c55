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
  return started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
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

double move_between(const PoseEnds& a, const PoseEnds& b) {
  double sum = 0;
  for (int p = 0; p < kPartCount; ++p) {
    if (!a.picked[p] || !b.picked[p]) continue;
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
  std::vector<double> excess;     // objective - f, correctly rounded
  double next = kInfinity;        // nor one outside `poses`
  bool complete = false;          // the search was not stopped
  long nodes = 0;
};

// The correctly rounded a - b, lowered so that it is at most the true one.
double lowered(double rounded) { return rounded - std::fabs(rounded) * 0x1p-52; }

// a - b for doubles a and b, where b is the correct rounding of an exact
// value: lowered past both roundings.
double lowered_difference(double a, double b) { return (a - b) - (std::fabs(a) + std::fabs(b)) * 0x1p-51; }

void list_frame(const TrackFrame& frame, const SearchLimits& limits, FrameList& list) {
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*frame.store, *frame.mask, *figures);
  BestPoses best;
  // One more than asked: its objective is the next one outside the list.
  find_best_poses(*frame.store, *figures, list.asked + 1, 0, limits, best);
  figures.reset();
  list.complete = best.complete;
  list.nodes += best.nodes;
  const int known = best.complete ? static_cast<int>(best.poses.size()) : best.proven;
  const int offered = std::min(list.asked, std::max(1, std::min(known, static_cast<int>(best.poses.size()))));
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
void list_frames(const std::vector<TrackFrame>& frames, const std::vector<int>& which, const SearchLimits& limits,
                 int jobs, std::atomic<int>* listed, std::vector<FrameList>& lists) {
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
double find_best_chain(const std::vector<FrameList>& lists, double smooth, std::vector<int>& chosen) {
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

// The proof's pass. Every frame gains a state "out" for its poses outside
// the list, with the least excess any of them can have (`next`) and moves
// of 0 to and from it, as no move costs less. Any track over every pose
// maps onto a chain of these states that costs no more, so the least cost
// of a chain through "out" at frame t bounds every track that leaves t's
// list. With forward costs a_t and backward costs b_t over the states
// (c(j, k) = W move(j, k) between listed poses, 0 next to "out"),
//   a_1(k) = e_1(k),  a_t(k) = e_t(k) + min_j (a_{t-1}(j) + c(j, k)),
//   b_T(k) = 0,       b_t(k) = min_j (c(k, j) + e_{t+1}(j) + b_{t+1}(j)),
// that least cost is a_t(out) + b_t(out). Leaves it in `leaving`.
void find_leaving_costs(const std::vector<FrameList>& lists, double smooth, std::vector<double>& leaving) {
  const std::size_t count = lists.size();
  auto state_excess = [&](std::size_t t, std::size_t k) {
    return k < lists[t].poses.size() ? lists[t].excess[k] : lists[t].next;
  };
  auto step_cost = [&](std::size_t t, std::size_t j, std::size_t k) {  // frame t-1's j to t's k
    if (j == lists[t - 1].poses.size() || k == lists[t].poses.size()) return 0.0;
    return smooth * move_between(lists[t - 1].ends[j], lists[t].ends[k]);
  };
  std::vector<std::vector<double>> forward(count), backward(count);
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t states = lists[t].poses.size() + 1;
    forward[t].assign(states, 0);
    for (std::size_t k = 0; k < states; ++k) {
      double least = 0;
      if (t > 0) {
        least = kInfinity;
        for (std::size_t j = 0; j < forward[t - 1].size(); ++j) {
          least = std::min(least, forward[t - 1][j] + step_cost(t, j, k));
        }
      }
      forward[t][k] = state_excess(t, k) + least;
    }
  }
  for (std::size_t t = count; t-- > 0;) {
    const std::size_t states = lists[t].poses.size() + 1;
    backward[t].assign(states, 0);
    if (t + 1 == count) continue;
    for (std::size_t k = 0; k < states; ++k) {
      double least = kInfinity;
      for (std::size_t j = 0; j < backward[t + 1].size(); ++j) {
        least = std::min(least, step_cost(t + 1, k, j) + state_excess(t + 1, j) + backward[t + 1][j]);
      }
      backward[t][k] = least;
    }
  }
  leaving.assign(count, 0);
  for (std::size_t t = 0; t < count; ++t) leaving[t] = forward[t].back() + backward[t].back();
}

void fill_steps(const std::vector<FrameList>& lists, const std::vector<int>& chosen, TrackResult& result) {
  result.steps.assign(lists.size(), TrackStep{});
  for (std::size_t t = 0; t < lists.size(); ++t) {
    TrackStep& step = result.steps[t];
    const RankedPose& pose = lists[t].poses[chosen[t]];
    step.rank = chosen[t];
    std::copy(pose.pose, pose.pose + kPartCount, step.pose);
    step.objective = pose.value.objective;
    step.link_costs = pose.value.link_costs;
    step.credited_cells = pose.value.credited_cells;
    step.move = t == 0 ? 0 : move_between(lists[t - 1].ends[chosen[t - 1]], lists[t].ends[chosen[t]]);
  }
}

}  // namespace

double pose_move(const CandidateStore& a_store, const int* a, const CandidateStore& b_store, const int* b) {
  return move_between(ends_of(a_store, a), ends_of(b_store, b));
}

void track_poses(const std::vector<TrackFrame>& frames, const TrackOptions& options, TrackResult& result) {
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
  std::vector<double> leaving;
  for (;;) {
    const double excess = find_best_chain(lists, smooth, chosen);
    ++result.rounds;
    const double high = excess * (1 + rounding), low = excess * (1 - rounding);
    find_leaving_costs(lists, smooth, leaving);
    bool complete = true;
    // Only an unfinished list's "out" can have a negative excess; each sum
    // in the pass is within `rounding` of the magnitudes of its terms.
    double negative = 0;
    for (const FrameList& list : lists) {
      complete = complete && list.complete;
      negative += std::max(0.0, -list.next);
    }
    double bound = low;
    which.clear();
    for (std::size_t t = 0; t < count; ++t) {
      double least = leaving[t];
      if (std::isfinite(least)) least -= (std::fabs(least) + 2 * negative) * rounding;
      bound = std::min(bound, least);
      if (least < high) which.push_back(static_cast<int>(t));
    }
    double first_sum = 0;
    for (const FrameList& list : lists) first_sum += list.poses[0].value.objective;
    result.total = first_sum + excess;
    result.bound = first_sum + bound;
    result.gap = relative_gap(result.total, result.bound);
    result.status = complete && which.empty() ? SolveStatus::kOptimal : SolveStatus::kStopped;
    if (!complete || which.empty()) break;
    // Widen every frame that the proof fails at; none can grow: stopped.
    std::erase_if(which, [&](int t) { return lists[t].asked >= kMaxTrackList; });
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
