// partsel_solve's work: every scene of the request loaded, solved, reported
// and drawn, several at a time when asked, with the reports in the order the
// scenes were given.
#pragma once

#include "apps/solve_arguments.h"

namespace partsel {

// Solves every scene and prints its report: a table (under "==> DIR <==" when
// there are several scenes) or one JSON line. A scene that fails gets its
// one-line message on standard error and, with --json, an object
// {"scene", "error"} in its place; the others are still solved. With
// --truth, each report gains its pose's scores, and after several scenes
// one more report ({"truth": ...} or a table under "==> all scenes <==")
// holds the scores of them all. Returns the
// exit status: kStatusFailed when any scene failed or the report could not
// be written, else kStatusStopped when any solve stopped on its time limit.
// SIGINT, SIGTERM and SIGHUP stop the solves and end the run by the signal.
int run_solve_batch(const SolveRequest& request);

}  // namespace partsel
