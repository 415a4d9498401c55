// What solving a scene is asked to do and what it gives, whichever engine
// solves it: the options, the pick of each part, the objective of that pose,
// a proven bound and the figures of the solution. Types only; the engines
// and the reports include it, and it includes none of them.
#pragma once

#include <atomic>
#include <limits>
#include <string_view>
#include <vector>

#include "model/model_kind.h"
#include "model/part_model.h"

namespace partsel {

enum class Engine {
  kExact,  // the solver built for the scene's tree of parts
  kCbc,    // the model's text, read and solved by CBC's library
};

// "exact" or "cbc".
const char* engine_name(Engine engine);
// The engine of that name; false for any other text.
bool parse_engine(std::string_view name, Engine& engine);

enum class SolveStatus {
  kOptimal,  // the bound meets the objective to within the tolerance
  kStopped,  // by the time limit or the stop flag, with the best pose found
};

// "optimal" or "stopped".
const char* status_name(SolveStatus status);
// The status of that name; false for any other text.
bool parse_status(std::string_view name, SolveStatus& status);

struct SolveOptions {
  ModelKind kind = ModelKind::kInteger;
  Engine engine = Engine::kExact;
  // The search stops with the best pose found so far once this many
  // seconds have passed, or as soon as *stop (when given) is non-zero, as
  // another thread (one that waits for signals, say) may set it.
  double time_limit_seconds = std::numeric_limits<double>::infinity();
  const std::atomic<int>* stop = nullptr;
  // The exact engine's k best poses (1 to kMaxBestPoses), each apart from
  // every better one by more than `min_shift` pixels at an end point of a
  // part (0: a different candidate), and the margin of each part of the
  // best (solver/best_poses.h, solver/pose_margins.h).
  int best = 1;
  double min_shift = 0;
  bool margins = false;
};

constexpr int kMaxBestPoses = 1000;

// Whether the options ask for more than the single best pose.
inline bool wants_best_poses(const SolveOptions& options) {
  return options.best > 1 || options.margins;
}

// One of the k best poses.
struct RankedSolution {
  int picked[kPartCount] = {};
  double objective = 0;
  double link_costs = 0;
  double credited_cells = 0;
};

struct SceneSolution {
  ModelKind kind = ModelKind::kInteger;
  Engine engine = Engine::kExact;
  // Per part, the candidate with the largest selection value (-1 for a part
  // without candidates), and that value (1 in an integer solution).
  int picked[kPartCount] = {};
  double picked_value[kPartCount] = {};
  double objective = 0;
  // A proven lower bound on every pose's objective, and the gap
  // (objective - bound) / max(1, |objective|).
  double bound = 0;
  double gap = 0;
  double link_costs = 0;      // objective + the cell credit for every credited cell
  double credited_cells = 0;  // the sum of the cell variables
  SolveStatus status = SolveStatus::kOptimal;
  double solve_seconds = 0;
  int columns = 0, rows = 0;  // the size of the model CBC read
  long nodes = 0;             // search nodes the exact engine visited

  // Where the options want more than the best pose: the poses in rank
  // order, the first being the one above (all proven, unless stopped),
  // fewer than asked for only when no more lie apart; when stopped, a bound
  // on the objective of the next pose (the first when none is proven).
  std::vector<RankedSolution> poses;
  int proven_poses = 0;
  double next_bound = std::numeric_limits<double>::infinity();
  // With `margins`: per part, NaN where no pose moves the part (or the
  // search was stopped first).
  bool has_margins = false;
  double margin[kPartCount] = {};
};

}  // namespace partsel
