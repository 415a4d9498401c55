#include "geometry/box_coverage.h"

#include <cmath>

namespace partsel {

Point cell_centre(int column, int row) {
  // Multiplying before dividing keeps the product exact; a ready-made cell
  // width (7.54) would move the last bit for some columns.
  return {((column - 0.5) * kFrameWidth) / kGridSize, ((row - 0.5) * kFrameHeight) / kGridSize};
}

bool box_contains(int part, const Candidate& candidate, Point point) {
  const PartInfo& info = kPartModel.parts[part];
  double cx = (candidate.x1 + candidate.x2) * 0.5;
  double cy = (candidate.y1 + candidate.y2) * 0.5;
  double s = std::sin(candidate.angle);
  double c = std::cos(candidate.angle);
  double s_negated = std::sin(-candidate.angle);
  double dx = point.x - cx;
  double dy = point.y - cy;
  // The turned coordinate is compared with limits around the centre, not its
  // offset with the half-extent: the two differ in the last bit.
  double u = (dx * c + s_negated * dy) + cx;
  if (!(cx - info.half_width <= u && u <= cx + info.half_width)) return false;
  double v = (dx * s + dy * c) + cy;
  return cy - info.half_height <= v && v <= cy + info.half_height;
}

}  // namespace partsel
