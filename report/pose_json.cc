#include "report/pose_json.h"

#include <cmath>

#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {

// The fields, one place each: reals by json_real, counts, candidate
// numbers and end points (whole numbers, as the readers take them) as
// integers, credited_cells an integer in an integer solution.
std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store,
                             const std::string& scene) {
  auto whole = [](double value) { return std::to_string(static_cast<long long>(value)); };
  std::string text = "{\"scene\": " + json_string(scene) + ", \"model\": \"" +
                     model_kind_name(solution.kind) + "\", \"engine\": \"" + engine_name(solution.engine) +
                     "\", \"parts\": [";
  for (int p = 0; p < kPartCount; ++p) {
    int k = solution.picked[p];
    text += p == 0 ? "" : ", ";
    text += format_text("{\"part\": %d, \"role\": \"%s\", \"candidate\": ", p, kRoleNames[p]);
    if (k < 0) {
      text += "null}";
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    text += std::to_string(k) + ", \"value\": " + json_real(solution.picked_value[p]) +
            ", \"x1\": " + whole(c.x1) + ", \"y1\": " + whole(c.y1) + ", \"x2\": " + whole(c.x2) +
            ", \"y2\": " + whole(c.y2) + ", \"angle\": " + json_real(c.angle) +
            ", \"score\": " + json_real(c.score) + "}";
  }
  const bool integer = solution.kind == ModelKind::kInteger;
  text += "], \"objective\": " + json_real(solution.objective) +
          ", \"bound\": " + json_real(solution.bound) + ", \"gap\": " + json_real(solution.gap) +
          ", \"link_costs\": " + json_real(solution.link_costs) + ", \"credited_cells\": " +
          (integer ? whole(solution.credited_cells) : json_real(solution.credited_cells)) +
          ", \"status\": \"" + status_name(solution.status) + "\", \"nodes\": " +
          std::to_string(solution.nodes) + ", \"solve_seconds\": " +
          json_real(std::round(solution.solve_seconds * 1e6) / 1e6) + "}\n";
  return text;
}

std::string format_error_json(const std::string& scene, const std::string& error) {
  return "{\"scene\": " + json_string(scene) + ", \"error\": " + json_string(error) + "}\n";
}

}  // namespace partsel
