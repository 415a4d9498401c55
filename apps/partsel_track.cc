// Tracks a figure through a sequence of frames: one pose per frame, chosen
// together so that the figure moves smoothly, with a proof.
//
//   partsel_track [--smooth W] [--best K] [--json] [--time-limit S] [-j N]
//                 [--picture FILE.svg] [--truth] FRAME...
#include <cstdio>
#include <new>

#include "apps/track_run.h"

int main(int argc, char** argv) try {
  partsel::TrackRequest request;
  int status = partsel::read_track_arguments(argc, argv, request);
  return status >= 0 ? status : partsel::run_track(request);
} catch (const std::bad_alloc&) {
  std::fprintf(stderr, "partsel_track: out of memory\n");
  return 1;
}
