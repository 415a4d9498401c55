#include "report/pose_table.h"

#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {

std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store) {
  // Every row has every column ("-" for an empty part), so that awk's fields
  // are the columns.
  std::string text = format_text("%-4s %-15s %9s %6s %7s %7s %7s %7s %10s %10s\n", "part", "role",
                            "candidate", "value", "x1", "y1", "x2", "y2", "angle", "score");
  for (int p = 0; p < kPartCount; ++p) {
    int k = solution.picked[p];
    if (k < 0) {
      text += format_text("%-4d %-15s %9s %6s %7s %7s %7s %7s %10s %10s\n", p, kRoleNames[p], "-", "-", "-",
                          "-", "-", "-", "-", "-");
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    text += format_text("%-4d %-15s %9d %6.3g %7.0f %7.0f %7.0f %7.0f %10.6g %10.6g\n", p, kRoleNames[p], k,
                   solution.picked_value[p], c.x1, c.y1, c.x2, c.y2, c.angle, c.score);
  }
  text += format_text("\nmodel           %s\n", model_kind_name(solution.kind));
  text += format_text("engine          %s\n", engine_name(solution.engine));
  text += format_text("objective       %.10g\n", solution.objective);
  text += format_text("bound           %.10g\n", solution.bound);
  text += format_text("gap             %.3g\n", solution.gap);
  text += format_text("link costs      %.10g\n", solution.link_costs);
  text += format_text("credited cells  %.10g\n", solution.credited_cells);
  text += format_text("status          %s\n", status_name(solution.status));
  if (solution.nodes > 0) text += format_text("search nodes    %ld\n", solution.nodes);
  text += format_text("solve time      %.3f s\n", solution.solve_seconds);
  return text;
}

}  // namespace partsel
