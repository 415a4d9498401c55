// Whether a candidate's turned box covers a mask cell, the cell taken as the
// point at its centre.
#pragma once

#include "model/candidate_store.h"

namespace partsel {

struct Point {
  double x, y;
};

// Centre of the cell in frame units; column and row count from 1.
Point cell_centre(int column, int row);

// True when the point lies inside or on the edge of the box of `candidate`,
// a candidate of part `part`. A NaN anywhere makes the point outside.
bool box_contains(int part, const Candidate& candidate, Point point);

}  // namespace partsel
