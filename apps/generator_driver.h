// One run of either generator: load the eleven input files from the current
// directory, then write the whole model to standard output.
#pragma once

#include "lp_writer/sections.h"

namespace partsel {

// Returns the exit status. Bad input stops the run before the first byte of
// output; a failed write stops it with a message. Both messages go to
// standard error, prefixed with `program`.
int run_generator(const char* program, ModelKind kind);

}  // namespace partsel
