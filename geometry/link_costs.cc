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

void fill_root_joint_columns(const Candidate* roots, double count, int proximal_part,
                             RootJointColumns& columns) {
  for (int k = 0; k < count; ++k) {
    Point joint = root_joint(roots[k], proximal_part);
    columns.joint_x[k] = joint.x;
    columns.joint_y[k] = joint.y;
    columns.score[k] = roots[k].score;
  }
}

void fill_distal_columns(const Candidate* candidates, double count, DistalColumns& columns) {
  for (int k = 0; k < count; ++k) {
    const Candidate& candidate = candidates[k];
    HalfAngle half = half_angle_of(candidate);
    columns.x1[k] = candidate.x1;
    columns.y1[k] = candidate.y1;
    columns.x2[k] = candidate.x2;
    columns.y2[k] = candidate.y2;
    columns.score[k] = candidate.score;
    columns.half_sine[k] = half.sine;
    columns.half_cosine[k] = half.cosine;
  }
}

}  // namespace partsel
