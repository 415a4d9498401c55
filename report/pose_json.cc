#include "report/pose_json.h"

#include <cmath>

#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {

std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store,
                             const std::string& scene) {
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
    text += std::to_string(k) + ", \"value\": " + json_number(solution.picked_value[p]) +
            ", \"x1\": " + json_number(c.x1) + ", \"y1\": " + json_number(c.y1) +
            ", \"x2\": " + json_number(c.x2) + ", \"y2\": " + json_number(c.y2) +
            ", \"angle\": " + json_number(c.angle) + ", \"score\": " + json_number(c.score) + "}";
  }
  text += "], \"objective\": " + json_number(solution.objective) +
          ", \"bound\": " + json_number(solution.bound) + ", \"gap\": " + json_number(solution.gap) +
          ", \"link_costs\": " + json_number(solution.link_costs) +
          ", \"credited_cells\": " + json_number(solution.credited_cells) + ", \"status\": \"" +
          status_name(solution.status) + "\", \"nodes\": " + std::to_string(solution.nodes) +
          ", \"solve_seconds\": " +
          json_number(std::round(solution.solve_seconds * 1e6) / 1e6) + "}\n";
  return text;
}

std::string format_error_json(const std::string& scene, const std::string& error) {
  return "{\"scene\": " + json_string(scene) + ", \"error\": " + json_string(error) + "}\n";
}

}  // namespace partsel
