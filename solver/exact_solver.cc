/*
 * Solves the scene by branch and bound and copies what the search found into the caller's
 * solution. The deadline is fixed before the scene's figures are built, so building them uses up
 * part of the time limit. One of two paths follows: a ranked list of poses, with margins if asked
 * for, or a single search for the best pose. Both read the same figures and limits, and both
 * report a search that a limit cut short as stopped.
 */
#include "solver/exact_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "model/objective_terms.h"
#include "solver/best_poses.h"
#include "solver/pose_margins.h"
#include "solver/pose_search.h"
#include "solver/scene_figures.h"

namespace partsel {
namespace {

// The clock counts nanoseconds in 64 bits, about 292 years from its start:
// a limit that reaches past that (1e10 s, say, or infinity) is no limit, and
// is not converted, since the conversion would overflow.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point started,
                                                     double seconds) {
  using Clock = std::chrono::steady_clock;
  const double room = std::chrono::duration<double>(Clock::time_point::max() - started).count();
  // A second to spare covers the rounding of the double.
  if (!(seconds < room - 1)) return Clock::time_point::max();
  // Zero and negative limits put the deadline at the start itself. A NaN never gets this far: it
  // fails the comparison above and counts as no limit.
  if (!(seconds > 0)) return started;
  return started +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void fill_ranked(const RankedPose& from, RankedSolution& to) {
  std::copy(from.pose, from.pose + kPartCount, to.picked);
  to.objective = from.value.objective;
  to.link_costs = from.value.link_costs;
  to.credited_cells = from.value.credited_cells;
}

void solve_best_poses(const CandidateStore& store, const SceneFigures& figures,
                      const SolveOptions& options, const SearchLimits& limits,
                      SceneSolution& solution) {
  BestPoses listed;
  // The count is held to at least 1, since the first pose is read below without a check: a request
  // for 0 poses looks for one.
  find_best_poses(store, figures, std::clamp(options.best, 1, kMaxBestPoses), options.min_shift,
                  limits, listed);
  for (const RankedPose& pose : listed.poses) fill_ranked(pose, solution.poses.emplace_back());
  const RankedSolution& first = solution.poses[0];
  for (int p = 0; p < kPartCount; ++p) {
    solution.picked[p] = first.picked[p];
    solution.picked_value[p] = first.picked[p] >= 0 ? 1 : 0;
  }
  solution.objective = first.objective;
  solution.link_costs = first.link_costs;
  solution.credited_cells = first.credited_cells;
  solution.proven_poses = listed.proven;
  solution.nodes = listed.nodes;
  // The status speaks for the whole list and the bound for its first pose, so a list cut short
  // after that pose was proven is stopped although its bound equals its objective.
  solution.status = listed.complete ? SolveStatus::kOptimal : SolveStatus::kStopped;
  if (!listed.complete) solution.next_bound = listed.next_bound;
  // The first pose is proven, or its search's bound is the next bound.
  solution.bound = listed.proven > 0 ? first.objective : listed.next_bound;
  solution.gap = relative_gap(solution.objective, solution.bound);
  if (!options.margins) return;
  solution.has_margins = true;
  PoseMargins margins;
  if (listed.proven > 0) {
    // The margins run under the same deadline as the list and get only the time it left; running
    // out here turns an optimal status into a stopped one.
    find_pose_margins(store, figures, listed, limits, margins);
    solution.nodes += margins.nodes;
    if (!margins.complete) solution.status = SolveStatus::kStopped;
  } else {
    // has_margins is already true here, so NaN is what tells a reader that no margin was found.
    std::fill(std::begin(margins.margin), std::end(margins.margin), NAN);
  }
  std::copy(std::begin(margins.margin), std::end(margins.margin), solution.margin);
}

}  // namespace

void solve_exactly(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                   SceneSolution& solution) {
  // Clearing first matters to the ranked path, which appends to the list of poses and then reads
  // its first entry.
  solution = SceneSolution{};
  solution.kind = ModelKind::kInteger;
  solution.engine = Engine::kExact;
  auto started = std::chrono::steady_clock::now();
  SearchLimits limits;
  limits.stop = options.stop;
  limits.deadline = deadline_after(started, options.time_limit_seconds);
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(store, mask, *figures);
  if (wants_best_poses(options)) {
    solve_best_poses(store, *figures, options, limits, solution);
    solution.solve_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return;
  }
  SearchResult result;
  search_best_pose(*figures, limits, result);
  solution.solve_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  for (int p = 0; p < kPartCount; ++p) {
    solution.picked[p] = result.pose[p];
    solution.picked_value[p] = result.pose[p] >= 0 ? 1 : 0;
  }
  solution.objective = result.value.objective;
  solution.link_costs = result.value.link_costs;
  solution.credited_cells = result.value.credited_cells;
  solution.bound = result.bound;
  solution.gap = relative_gap(solution.objective, solution.bound);
  solution.status = result.complete ? SolveStatus::kOptimal : SolveStatus::kStopped;
  solution.nodes = result.nodes;
}

}  // namespace partsel
