/*
 * Turns a solved scene into fixed-width text, built up in one string. It first writes one row per
 * part by looking up the picked index in the store's candidates, then the labelled figures of the
 * solution, then the ranked poses if there are any. The store must be the one the picks index
 * into, since an index is used without a range check.
 */
#include "report/pose_table.h"

#include <cmath>

#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {

std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store) {
  // Every row has every column ("-" for an empty part), so that awk's fields
  // are the columns.
  // With margins, a last column holds each part's ("-" where none).
  const bool margins = solution.has_margins;
  std::string text = format_text("%-4s %-15s %9s %6s %7s %7s %7s %7s %10s %10s", "part", "role",
                                 "candidate", "value", "x1", "y1", "x2", "y2", "angle", "score");
  text += margins ? format_text(" %10s\n", "margin") : "\n";
  for (int p = 0; p < kPartCount; ++p) {
    // Negative means the part is empty; any other value is an index into this part's own candidate
    // list.
    int k = solution.picked[p];
    // Settled before the empty-part test because both kinds of row end with it. It also carries
    // the row's newline, so neither branch below adds one.
    const std::string margin = !margins ? "\n"
                               : std::isnan(solution.margin[p])
                                   ? format_text(" %10s\n", "-")
                                   : format_text(" %10.6g\n", solution.margin[p]);
    if (k < 0) {
      text += format_text("%-4d %-15s %9s %6s %7s %7s %7s %7s %10s %10s", p, kRoleNames[p], "-",
                          "-", "-", "-", "-", "-", "-", "-") +
              margin;
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    text +=
        format_text("%-4d %-15s %9d %6.3g %7.0f %7.0f %7.0f %7.0f %10.6g %10.6g", p, kRoleNames[p],
                    k, solution.picked_value[p], c.x1, c.y1, c.x2, c.y2, c.angle, c.score) +
        margin;
  }
  text += format_text("\nmodel           %s\n", model_kind_name(solution.kind));
  text += format_text("engine          %s\n", engine_name(solution.engine));
  text += format_text("objective       %.10g\n", solution.objective);
  text += format_text("bound           %.10g\n", solution.bound);
  text += format_text("gap             %.3g\n", solution.gap);
  text += format_text("link costs      %.10g\n", solution.link_costs);
  text += format_text("credited cells  %.10g\n", solution.credited_cells);
  text += format_text("status          %s\n", status_name(solution.status));
  // A zero count leaves the line out, so a reader of this text cannot rely on it being there.
  if (solution.nodes > 0) text += format_text("search nodes    %ld\n", solution.nodes);
  text += format_text("solve time      %.3f s\n", solution.solve_seconds);
  if (solution.poses.empty()) return text;
  // The ranked poses one under the other: rank, objective, then each
  // part's candidate ("-" for an empty part), unproven ones marked.
  text += format_text("\nposes           %zu, %d proven\n", solution.poses.size(),
                      solution.proven_poses);
  if (solution.status == SolveStatus::kStopped)
    text += format_text("next bound      %.10g\n", solution.next_bound);
  text += format_text("%-4s %-17s", "rank", "objective");
  // The inner string is a temporary that lives until the whole statement ends, so its c_str()
  // stays valid during the outer call.
  for (int p = 0; p < kPartCount; ++p) text += format_text(" %5s", format_text("p%d", p).c_str());
  text += "\n";
  for (std::size_t i = 0; i < solution.poses.size(); ++i) {
    const RankedSolution& pose = solution.poses[i];
    text += format_text("%-4zu %-17.10g", i + 1, pose.objective);
    for (int p = 0; p < kPartCount; ++p) {
      text += pose.picked[p] < 0 ? format_text(" %5s", "-") : format_text(" %5d", pose.picked[p]);
    }
    // Proven poses are taken to come first in the list: with 3 poses and 2 proven, only the row of
    // rank 3 gets the mark.
    text += static_cast<int>(i) < solution.proven_poses ? "\n" : "  (not proven)\n";
  }
  return text;
}

}  // namespace partsel
