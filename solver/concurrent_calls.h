// Writing a scene's model, solving a scene and saving a text file, in forms
// that several threads may call at once (the batch runner and the Python
// module do). The parts of the code base that keep state of their own are
// run one call at a time.
#pragma once

#include <string>

#include "lp_writer/sections.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// Writes the whole model to `fd`. Returns 0, or the errno of the write that
// failed.
int write_model_to_fd(int fd, const CandidateStore& store, const MaskGrid& mask, ModelKind kind);

// solve_scene, with the routes that are not safe to run side by side (CBC's
// driver keeps global state and takes over standard output while it runs)
// held to one call at a time.
bool solve_scene_concurrently(const CandidateStore& store, const MaskGrid& mask,
                              const SolveOptions& options, SceneSolution& solution,
                              std::string& error);

// Runs `work` while no CBC solve is running, so that nothing it prints to
// standard output is lost.
template <typename Work>
void with_standard_output(Work&& work);

// Writes `text` to `path`, replacing what it held; a regular file that could
// not be written whole is removed.
bool save_text_file(const std::string& path, const std::string& text, std::string& error);

void lock_exclusive_routes();
void unlock_exclusive_routes();

template <typename Work>
void with_standard_output(Work&& work) {
  lock_exclusive_routes();
  struct Unlock {
    ~Unlock() { unlock_exclusive_routes(); }
  } unlock;
  work();
}

}  // namespace partsel
