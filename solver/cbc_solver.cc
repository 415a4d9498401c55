#include "solver/cbc_solver.h"

#include <CbcModel.hpp>
#include <CoinError.hpp>
#include <OsiClpSolverInterface.hpp>
#include <cstring>
#include <limits>
#include <new>

#include "solver/cbc_answer.h"
#include "solver/cbc_model_reading.h"
#include "solver/cbc_run.h"

namespace partsel {
namespace {

bool solve_read_model(const CandidateStore& store, const MaskGrid& mask,
                      const SolveOptions& options, SceneSolution& solution, std::string& error) {
  solution = SceneSolution{};
  solution.kind = options.kind;
  solution.engine = Engine::kCbc;
  // Outlives the solver and the model, which write to its handler.
  CbcMessageLog messages;
  if (messages.failed != 0) {
    error = std::string("cannot make a log for CBC's messages: ") + std::strerror(messages.failed);
    return false;
  }
  OsiClpSolverInterface solver;
  solver.passInMessageHandler(&messages.handler);
  solver.getModelPtr()->setLogLevel(0);
  CbcColumns columns;
  if (!read_model_into_cbc(store, mask, options, messages, solver, columns, solution, error)) {
    if (error != kStoppedBeforePose) return false;
    mark_stopped_without_pose(solution, -std::numeric_limits<double>::infinity());
    return true;
  }
  if (options.stop != nullptr) stop_simplex_on_flag(solver, options.stop);
  CbcModel model(solver);
  model.passInMessageHandler(&messages.handler);
  run_cbc(model, options, messages, solution.solve_seconds);
  return read_cbc_answer(model, columns, options, solution, error);
}

}  // namespace

bool solve_with_cbc(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                    SceneSolution& solution, std::string& error) {
  // CBC reports what it cannot go on with by throwing (its own errors, and
  // running out of memory); these end the solve with a message.
  try {
    return solve_read_model(store, mask, options, solution, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const CoinError& failure) {
    error = "CBC failed: " + failure.message();
  }
  for (char& c : error) c = c == '\n' ? ' ' : c;
  return false;
}

}  // namespace partsel
