// Whether a candidate's turned box covers a mask cell, the cell taken as the
// point at its centre.
#pragma once

#include <cmath>

#include "geometry/point.h"
#include "model/candidate_store.h"

namespace partsel {

// Centre of the cell in frame units; column and row count from 1.
Point cell_centre(int column, int row);

// What the coverage test needs of one candidate's box: its centre, the
// sines and cosine of its angle and its four limits. Computing it once per
// candidate gives the same bits as computing it at every test.
struct PlacedBox {
  double cx, cy;
  double sine, cosine, negated_sine;  // sin(angle), cos(angle), sin(-angle)
  double left, right, top, bottom;    // cx - W, cx + W, cy - H, cy + H
  // No point farther than these from the centre along x or along y is inside.
  double reach_x, reach_y;
};

PlacedBox place_box(int part, const Candidate& candidate);

// True when the point lies inside or on the edge of the box. A NaN anywhere
// makes the point outside.
inline bool placed_box_contains(const PlacedBox& box, Point point) {
  double dx = point.x - box.cx;
  double dy = point.y - box.cy;
  // A cheap test that only turns away points the exact test would refuse.
  if (!(std::fabs(dx) <= box.reach_x && std::fabs(dy) <= box.reach_y)) return false;
  // The turned coordinate is compared with limits around the centre, not its
  // offset with the half-extent: the two differ in the last bit.
  double u = (dx * box.cosine + box.negated_sine * dy) + box.cx;
  if (!(box.left <= u && u <= box.right)) return false;
  double v = (dx * box.sine + dy * box.cosine) + box.cy;
  return box.top <= v && v <= box.bottom;
}

// False only for rows whose cell centres the exact test refuses, for every
// column: the same cheap test as inside placed_box_contains, on y alone.
inline bool box_may_reach_row(const PlacedBox& box, double y) {
  return std::fabs(y - box.cy) <= box.reach_y;
}

// The same test for a candidate of part `part`, from scratch.
inline bool box_contains(int part, const Candidate& candidate, Point point) {
  return placed_box_contains(place_box(part, candidate), point);
}

}  // namespace partsel
