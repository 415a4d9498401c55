#include "report/pose_json.h"

#include <cmath>

#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {

namespace {

std::string whole(double value) { return std::to_string(static_cast<long long>(value)); }

// The parts of a pose as a JSON array; with `margins`, each gains its
// margin (null where none).
std::string format_parts_json(const int* picked, const double* picked_value,
                              const CandidateStore& store, const double* margins) {
  std::string text = "[";
  for (int p = 0; p < kPartCount; ++p) {
    int k = picked[p];
    text += p == 0 ? "" : ", ";
    text += format_text("{\"part\": %d, \"role\": \"%s\", \"candidate\": ", p, kRoleNames[p]);
    if (k < 0) {
      text += margins != nullptr ? "null, \"margin\": null}" : "null}";
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    text += std::to_string(k) + ", \"value\": " + json_real(picked_value[p]) +
            ", \"x1\": " + whole(c.x1) + ", \"y1\": " + whole(c.y1) + ", \"x2\": " + whole(c.x2) +
            ", \"y2\": " + whole(c.y2) + ", \"angle\": " + json_real(c.angle) +
            ", \"score\": " + json_real(c.score);
    if (margins != nullptr) text += ", \"margin\": " + json_real(margins[p]);
    text += "}";
  }
  return text + "]";
}

// The ranked poses: objective, link costs, credited cells and parts each.
std::string format_poses_json(const SceneSolution& solution, const CandidateStore& store) {
  std::string text = "[";
  for (std::size_t i = 0; i < solution.poses.size(); ++i) {
    const RankedSolution& pose = solution.poses[i];
    double values[kPartCount];
    for (int p = 0; p < kPartCount; ++p) values[p] = pose.picked[p] >= 0 ? 1 : 0;
    text += (i == 0 ? "" : ", ");
    text += "{\"rank\": " + std::to_string(i + 1) +
            ", \"objective\": " + json_real(pose.objective) +
            ", \"link_costs\": " + json_real(pose.link_costs) +
            ", \"credited_cells\": " + whole(pose.credited_cells) +
            ", \"proven\": " + (static_cast<int>(i) < solution.proven_poses ? "true" : "false") +
            ", \"parts\": " + format_parts_json(pose.picked, values, store, nullptr) + "}";
  }
  return text + "]";
}

}  // namespace

// The fields, one place each: reals by json_real, counts, candidate
// numbers and end points (whole numbers, as the readers take them) as
// integers, credited_cells an integer in an integer solution. The ranked
// poses and the bound on the next come only where the options asked for
// more than the best pose.
std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store,
                             const std::string& scene) {
  std::string text = "{\"scene\": " + json_string(scene) + ", \"model\": \"" +
                     model_kind_name(solution.kind) + "\", \"engine\": \"" +
                     engine_name(solution.engine) + "\", \"parts\": " +
                     format_parts_json(solution.picked, solution.picked_value, store,
                                       solution.has_margins ? solution.margin : nullptr);
  const bool integer = solution.kind == ModelKind::kInteger;
  text += ", \"objective\": " + json_real(solution.objective) +
          ", \"bound\": " + json_real(solution.bound) + ", \"gap\": " + json_real(solution.gap) +
          ", \"link_costs\": " + json_real(solution.link_costs) + ", \"credited_cells\": " +
          (integer ? whole(solution.credited_cells) : json_real(solution.credited_cells)) +
          ", \"status\": \"" + status_name(solution.status) +
          "\", \"nodes\": " + std::to_string(solution.nodes) +
          ", \"solve_seconds\": " + json_real(std::round(solution.solve_seconds * 1e6) / 1e6);
  if (!solution.poses.empty()) {
    text += ", \"poses\": " + format_poses_json(solution, store) +
            ", \"next_bound\": " + json_real(solution.next_bound);
  }
  return text + "}\n";
}

std::string format_error_json(const std::string& scene, const std::string& error) {
  return "{\"scene\": " + json_string(scene) + ", \"error\": " + json_string(error) + "}\n";
}

}  // namespace partsel
