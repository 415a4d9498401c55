// partsel_solve's work: the command line read into a request, then every
// scene of the request loaded, solved, reported and drawn, several at a time
// when asked, with the reports in the order the scenes were given.
#pragma once

#include <string>
#include <vector>

#include "solver/scene_solution.h"

namespace partsel {

struct SolveRequest {
  SolveOptions options;
  bool json = false;
  int jobs = 1;                     // scenes solved at a time
  std::string picture;              // a file, a folder or a pattern with {}; "" for none
  std::vector<std::string> scenes;  // folders, in the order given
};

// Reads the command line. Returns -1 when the run should go on, otherwise
// the exit status: 0 after --help (printed on standard output), 2 after a
// usage error (the reason and the usage on standard error).
int read_solve_arguments(int argc, char** argv, SolveRequest& request);

// The picture file of each scene: for a pattern, every {} replaced by the
// scene folder's own name; for a folder, <folder>/<name>.svg; a plain file
// name serves one scene only. Returns false with the reason when the files
// cannot be told apart or a plain name is given for several scenes.
bool choose_picture_paths(const SolveRequest& request, std::vector<std::string>& paths,
                          std::string& error);

// Solves every scene and prints its report: a table (under "==> DIR <==" when
// there are several scenes) or one JSON line. A scene that fails gets its
// one-line message on standard error and, with --json, an object
// {"scene", "error"} in its place; the others are still solved. Returns the
// exit status: 1 when any scene failed or the report could not be written.
// SIGINT, SIGTERM and SIGHUP stop the solves and end the run by the signal.
int run_solve_batch(const SolveRequest& request);

}  // namespace partsel
