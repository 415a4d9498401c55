#include "solver/scene_solution.h"

#include <cmath>

#include "solver/cbc_solver.h"
#include "solver/exact_solver.h"

namespace partsel {

double relative_gap(double objective, double bound) {
  double gap = (objective - bound) / std::fmax(1, std::fabs(objective));
  return gap > 0 ? gap : 0;
}

bool solve_scene(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                 SceneSolution& solution, std::string& error) {
  // The exact engine solves the integer model; the relaxation goes to CBC.
  if (options.engine == Engine::kExact && options.kind == ModelKind::kInteger) {
    solve_exactly(store, mask, options, solution);
    return true;
  }
  return solve_with_cbc(store, mask, options, solution, error);
}

}  // namespace partsel
