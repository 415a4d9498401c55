// A whole scene read in one call: from a folder of the eleven input files, or
// from arrays of values laid out as the files lay them out. Both apply the
// readers' checks and give their messages. A folder's truth reads the same
// way.
#pragma once

#include <cstddef>
#include <string>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "model/truth_file.h"

namespace partsel {

// Reads part1.txt to part10.txt and mask.txt from `directory`. On a fault
// returns false with the reader's message, its file named with the folder in
// front ("scenes/7/part3.txt:4:5: expected ..."), and `open_failed` set when
// a file or the folder could not be opened at all.
bool load_scene_directory(const char* directory, CandidateStore& store, MaskGrid& mask,
                          std::string& error, bool& open_failed);

// Reads `directory`'s truth.txt as load_truth does (model/truth_file.h),
// with `candidates` (nullptr for none), its messages and `open_failed` as
// load_scene_directory gives them.
bool load_truth_directory(const char* directory, const CandidateStore* candidates,
                          SceneTruth& truth, std::string& error, bool& open_failed);

// Stores `rows` candidates of `part` from `values`, six per candidate in the
// file's order x1 y1 x2 y2 angle score. The checks are the reader's: end
// points whole and within 32 bits, the angle finite, the score at most 1e300
// in magnitude, at most 500 candidates. A fault names the element as
// parts[p][c, f], the field, the candidate and the part; nothing is stored
// then.
bool store_part_values(int part, const double* values, std::size_t rows, CandidateStore& store,
                       std::string& error);

// Stores 2500 mask values, row 1 first, and counts the positive cells.
void store_mask_values(const double* values, MaskGrid& mask);

}  // namespace partsel
