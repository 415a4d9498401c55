#include "solver/exact_solver.h"

#include <chrono>
#include <cmath>
#include <memory>

#include "solver/pose_search.h"
#include "solver/scene_figures.h"

namespace partsel {

void solve_exactly(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                   SceneSolution& solution) {
  solution = SceneSolution{};
  solution.kind = ModelKind::kInteger;
  solution.engine = "exact";
  auto started = std::chrono::steady_clock::now();
  SearchLimits limits;
  limits.stop = options.stop;
  if (std::isfinite(options.time_limit_seconds)) {
    limits.deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(options.time_limit_seconds));
  }
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(store, mask, *figures);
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
  solution.status = result.complete ? "optimal" : "stopped";
  solution.nodes = result.nodes;
}

}  // namespace partsel
