#include "geometry/box_coverage.h"

namespace partsel {

Point cell_centre(int column, int row) {
  // Multiplying before dividing keeps the product exact; a ready-made cell
  // width (7.54) would move the last bit for some columns.
  return {((column - 0.5) * kFrameWidth) / kGridSize, ((row - 0.5) * kFrameHeight) / kGridSize};
}

PlacedBox place_box(int part, const Candidate& candidate) {
  const PartInfo& info = kPartModel.parts[part];
  PlacedBox box;
  box.cx = (candidate.x1 + candidate.x2) * 0.5;
  box.cy = (candidate.y1 + candidate.y2) * 0.5;
  box.sine = std::sin(candidate.angle);
  box.cosine = std::cos(candidate.angle);
  box.negated_sine = std::sin(-candidate.angle);
  box.left = box.cx - info.half_width;
  box.right = box.cx + info.half_width;
  box.top = box.cy - info.half_height;
  box.bottom = box.cy + info.half_height;
  // The half-extents of the turned box along x and y; the extra unit covers
  // every rounding of the turned coordinates. A NaN angle makes them NaN, and
  // the pre-test refuses every point, as the exact test does.
  box.reach_x =
      std::fabs(info.half_width * box.cosine) + std::fabs(info.half_height * box.sine) + 1;
  box.reach_y =
      std::fabs(info.half_width * box.sine) + std::fabs(info.half_height * box.cosine) + 1;
  return box;
}

}  // namespace partsel
