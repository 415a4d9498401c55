// partsel_solve's command line, read into a request, and its messages.
#pragma once

#include <string>
#include <vector>

#include "solver/scene_solution.h"

namespace partsel {

// When the progress line is shown on standard error.
enum class ProgressMode {
  kOnTerminal,  // when standard error is a terminal (the default)
  kAlways,      // --progress
  kNever,       // --quiet, whatever else is asked
};

struct SolveRequest {
  SolveOptions options;
  bool json = false;
  bool truth = false;               // each pose scored against its folder's truth.txt
  int jobs = 1;                     // scenes solved at a time
  std::string picture;              // a file, a folder or a pattern with {}; "" for none
  bool picture_candidates = false;  // every candidate drawn faintly in the picture
  ProgressMode progress = ProgressMode::kOnTerminal;
  std::vector<std::string> scenes;  // folders, in the order given
};

// The exit statuses of a run; a failed scene outweighs a stopped one.
constexpr int kStatusOptimal = 0;  // every scene solved to optimality
constexpr int kStatusFailed = 1;   // a scene failed, or the report could not be written
constexpr int kStatusUsage = 2;    // a wrong command line
constexpr int kStatusStopped = 3;  // a solve stopped on the time limit, none failed

// Reads the command line. Returns -1 when the run should go on, otherwise
// the exit status: 0 after --help or --version (printed on standard
// output), 2 after a usage error (the reason and the usage on standard
// error).
int read_solve_arguments(int argc, char** argv, SolveRequest& request);

// "partsel_solve: TEXT" and a line end, control bytes and bytes outside
// valid UTF-8 in the folder names it holds shown as \xNN.
std::string message_line(const std::string& text);

// message_line(text) on standard error.
void print_message(const std::string& text);

// print_message(reason), then the usage; returns 2, the status of a wrong
// command line.
int usage_error(const std::string& reason);

}  // namespace partsel
