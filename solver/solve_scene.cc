#include "solver/solve_scene.h"

#include <mutex>

#include "solver/cbc_solver.h"
#include "solver/exact_solver.h"

namespace partsel {
namespace {

// Held while CBC solves.
std::mutex cbc_route;

// The exact engine solves the integer model; the relaxation always goes
// through CBC.
bool uses_exact_engine(const SolveOptions& options) {
  return options.engine == Engine::kExact && options.kind == ModelKind::kInteger;
}

}  // namespace

bool solve_scene(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                 SceneSolution& solution, std::string& error) {
  if (uses_exact_engine(options)) {
    solve_exactly(store, mask, options, solution);
    return true;
  }
  if (wants_best_poses(options)) {
    error = "the k best poses and the margins need the exact engine and the integer model";
    return false;
  }
  std::lock_guard<std::mutex> hold(cbc_route);
  return solve_with_cbc(store, mask, options, solution, error);
}

}  // namespace partsel
