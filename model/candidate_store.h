// Candidate placements of every part, filled once from the part files and
// only read afterwards.
#pragma once

#include "model/part_model.h"

namespace partsel {

struct Candidate {
  double x1, y1;  // first end point
  double x2, y2;  // second end point
  double angle;   // radians
  double score;
};

struct CandidateStore {
  // As announced by the part's file; 0 or less means no candidates. Held as a
  // real with a whole value, and compared with candidate indices as reals.
  double count[kPartCount];
  Candidate candidates[kPartCount][kMaxCandidates];
};

// How many indices a walk 0, 1, 2, ... while index < count visits, the two
// compared as reals: the count itself, as counts are whole, or 0 for a count
// of 0 or less. Loops that run as vector code need their length as an
// integer.
inline int walk_length(double count) { return count > 0 ? static_cast<int>(count) : 0; }

}  // namespace partsel
