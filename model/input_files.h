// Readers of the eleven input files: part1.txt to part10.txt (one per part,
// a count and then that many records of x1 y1 x2 y2 angle score) and
// mask.txt (2500 reals, row by row). Both read through the run's one input
// stream, relative to its directory.
//
// Contract: on success every announced value has been read and stored and
// nothing after the last expected token is looked at. On the first fault (a
// missing file, a token that is not the number its place needs, a file that
// ends too early, a count above 500, an angle that is not finite or a score
// too large to add up) they stop, fill `error` and return false; nothing is
// ever stored past the capacity. They never allocate.
#pragma once

#include "model/candidate_store.h"
#include "model/input_stream.h"
#include "model/mask_grid.h"

namespace partsel {

// Scores beyond this magnitude could overflow a link cost.
constexpr double kMaxScoreMagnitude = 1e300;

bool load_candidates(InputStream& in, CandidateStore& store, ReadError& error);
bool load_mask(InputStream& in, MaskGrid& mask, ReadError& error);

// The file name of part p's candidates: "part<p + 1>.txt".
const char* candidate_file_name(int part);
extern const char kMaskFileName[];

}  // namespace partsel
