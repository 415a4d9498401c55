// What solving a scene gives, whichever engine solves it: the pick of each
// part, the objective of that pose, a proven bound and the figures of the
// solution.
#pragma once

#include <atomic>
#include <limits>
#include <string>

#include "lp_writer/sections.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"

namespace partsel {

enum class Engine {
  kExact,  // the solver built for the scene's tree of parts
  kCbc,    // the model's text, read and solved by CBC's library
};

struct SolveOptions {
  ModelKind kind = ModelKind::kInteger;
  Engine engine = Engine::kExact;
  // The search stops with the best pose found so far once this many
  // seconds have passed, or as soon as *stop (when given) is non-zero, as
  // another thread (one that waits for signals, say) may set it.
  double time_limit_seconds = std::numeric_limits<double>::infinity();
  const std::atomic<int>* stop = nullptr;
};

struct SceneSolution {
  ModelKind kind = ModelKind::kInteger;
  const char* engine = "";  // "exact" or "cbc"
  // Per part, the candidate with the largest selection value (-1 for a part
  // without candidates), and that value (1 in an integer solution).
  int picked[kPartCount] = {};
  double picked_value[kPartCount] = {};
  double objective = 0;
  // A proven lower bound on every pose's objective, and the gap
  // (objective - bound) / max(1, |objective|).
  double bound = 0;
  double gap = 0;
  double link_costs = 0;      // objective + 20 for every credited cell
  double credited_cells = 0;  // the sum of the cell variables
  std::string status;         // "optimal", or "stopped" by the time limit or the stop flag
  double solve_seconds = 0;
  int columns = 0, rows = 0;  // the size of the model CBC read
  long nodes = 0;             // search nodes the exact engine visited
};

// Solves the scene with the engine that `options` names. Returns false with
// a one-line reason in `error` when the model cannot be solved (written,
// read, or is infeasible) or the solver fails.
bool solve_scene(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                 SceneSolution& solution, std::string& error);

// The gap between an objective and a lower bound on it, relative to the
// objective's size (at least 1), and never negative.
double relative_gap(double objective, double bound);

}  // namespace partsel
