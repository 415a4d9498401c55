#include "geometry/link_costs.h"

namespace partsel {

Point root_joint(const Candidate& root, int proximal_part) {
  const PartInfo& info = kPartModel.parts[proximal_part];
  double cx = (root.x1 + root.x2) * 0.5;
  double cy = (root.y1 + root.y2) * 0.5;
  double k = std::cos(root.angle);
  double s = std::sin(root.angle);
  double n = std::sin(-root.angle);
  bool second = info.anchor_end == AnchorEnd::kSecond;
  double dx = (second ? root.x2 : root.x1) - cx;
  double dy = (second ? root.y2 : root.y1) - cy;
  // Turn the anchor into the root box's axes, shift it along the box's x
  // axis, and turn it back. The round trip is part of the cost's last bits,
  // so it is not replaced by the closed form.
  double u = (dx * k + dy * n) + cx;
  double v = (dx * s + dy * k) + cy;
  u = u + info.lateral_offset;
  double ex = u - cx;
  double ey = v - cy;
  return {(k * ex + s * ey) + cx, (ex * n + ey * k) + cy};
}

}  // namespace partsel
