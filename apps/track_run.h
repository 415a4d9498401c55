// partsel_track's work: the frames read (and their truths), tracked, and
// the track reported and drawn.
#pragma once

#include "apps/track_arguments.h"

namespace partsel {

// Reads every frame (each fault on standard error; any fails the run before
// tracking), tracks them, prints the report and draws the picture. Returns
// the exit status: kStatusFailed when a frame or truth could not be read,
// memory ran short or the report or picture could not be written, else
// kStatusStopped when the time limit stopped the proof. SIGINT, SIGTERM and
// SIGHUP stop the run and end it by the signal.
int run_track(const TrackRequest& request);

}  // namespace partsel
