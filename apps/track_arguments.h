// partsel_track's command line, read into a request, and its messages.
#pragma once

#include <string>
#include <vector>

#include "apps/solve_arguments.h"
#include "solver/pose_track.h"

namespace partsel {

struct TrackRequest {
  TrackOptions options;
  bool json = false;
  bool truth = false;   // score each frame's pose against its truth.txt
  std::string picture;  // an .svg file for the whole track; "" for none
  ProgressMode progress = ProgressMode::kOnTerminal;
  std::vector<std::string> frames;  // folders, in the order given
};

// Reads the command line. Returns -1 when the run should go on, otherwise
// the exit status: 0 after --help or --version (printed on standard
// output), 2 after a usage error (the reason and the usage on standard
// error). The exit statuses are partsel_solve's (solve_arguments.h).
int read_track_arguments(int argc, char** argv, TrackRequest& request);

// "partsel_track: TEXT" and a line end, control bytes and bytes outside
// valid UTF-8 shown as \xNN.
std::string track_message_line(const std::string& text);

}  // namespace partsel
