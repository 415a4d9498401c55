/*
 * Turns engines and solve statuses into text and back; each parser compares against its name
 * function, so every spelling is held once.
 */
#include "solver/scene_solution.h"

namespace partsel {

const char* engine_name(Engine engine) { return engine == Engine::kExact ? "exact" : "cbc"; }

bool parse_engine(std::string_view name, Engine& engine) {
  // A new engine must join this list to be parsed; on no match `engine` keeps its old value.
  for (Engine known : {Engine::kExact, Engine::kCbc}) {
    if (name == engine_name(known)) {
      engine = known;
      return true;
    }
  }
  return false;
}

const char* status_name(SolveStatus status) {
  return status == SolveStatus::kOptimal ? "optimal" : "stopped";
}

bool parse_status(std::string_view name, SolveStatus& status) {
  for (SolveStatus known : {SolveStatus::kOptimal, SolveStatus::kStopped}) {
    if (name == status_name(known)) {
      status = known;
      return true;
    }
  }
  return false;
}

}  // namespace partsel
