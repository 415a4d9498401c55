// partsel_solve's command line, read into a request, and its messages.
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

// "partsel_solve: TEXT" on one line of standard error, control bytes and
// bytes outside valid UTF-8 in the folder names it holds shown as \xNN.
void print_message(const std::string& text);

// print_message(reason), then the usage; returns 2, the status of a wrong
// command line.
int usage_error(const std::string& reason);

}  // namespace partsel
