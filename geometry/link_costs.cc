#include "geometry/link_costs.h"

#include <cmath>

namespace partsel {

double root_link_cost(const Candidate& root, const Candidate& proximal, int proximal_part) {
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
  double jx = (k * ex + s * ey) + cx;
  double jy = (ex * n + ey * k) + cy;
  return (root.score + proximal.score) + 3 * (std::fabs(jx - proximal.x1) + std::fabs(jy - proximal.y1));
}

double chain_link_cost(const Candidate& proximal, const Candidate& distal) {
  const Candidate& p = proximal;
  const Candidate& d = distal;
  double same_direction =
      ((std::fabs(p.x1 - d.x1) + std::fabs(p.y1 - d.y1)) + std::fabs(p.x2 - d.x2)) +
      std::fabs(p.y2 - d.y2);
  if (same_direction < 10) return kCoincidencePenalty;
  double gap = std::fabs(p.x2 - d.x1) + std::fabs(p.y2 - d.y1);
  double reverse_direction = (std::fabs(p.x1 - d.x2) + gap) + std::fabs(p.y1 - d.y2);
  if (reverse_direction < 10) return kCoincidencePenalty;
  double w = std::sin(0.5 * p.angle - 0.5 * d.angle);
  return (5 * gap + d.score) + (10 * w) * w;
}

}  // namespace partsel
