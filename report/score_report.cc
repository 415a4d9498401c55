/*
 * Writes pose scores as a JSON object or as an aligned table. Both take shares and mean errors
 * from the same tally functions, where NaN stands for a missing figure.
 */
#include "report/score_report.h"

#include <cmath>

#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {
namespace {

// Returns bare fields without braces, so a caller can put others beside them in the same object. A
// NaN becomes null through json_real.
std::string tally_json(const PartTally& tally) {
  return "\"correct\": " + json_real(correct_share(tally)) +
         ", \"error\": " + json_real(mean_error(tally)) +
         ", \"scored\": " + std::to_string(tally.scored);
}

}  // namespace

std::string format_scores_json(const PoseScores& scores) {
  std::string text = "{";
  text += tally_json(scores.total);
  text += ", \"parts\": [";
  for (int p = 0; p < kPartCount; ++p) {
    text +=
        format_text("%s{\"part\": %d, \"role\": \"%s\", ", p == 0 ? "" : ", ", p, kRoleNames[p]) +
        tally_json(scores.parts[p]) + "}";
  }
  return text + "]}";
}

std::string format_scores_table(const PoseScores& scores) {
  std::string text =
      format_text("%-4s %-15s %7s %7s %7s\n", "part", "role", "scored", "correct", "error");
  // Share and error are tested separately, so a row can show one and "-" for the other.
  auto row = [&](const char* part, const char* role, const PartTally& tally) {
    const double share = correct_share(tally), error = mean_error(tally);
    text += format_text("%-4s %-15s %7d ", part, role, tally.scored) +
            (std::isnan(share) ? format_text("%7s", "-") : format_text("%7.3f", share)) +
            (std::isnan(error) ? format_text(" %7s\n", "-") : format_text(" %7.2f\n", error));
  };
  for (int p = 0; p < kPartCount; ++p)
    row(std::to_string(p).c_str(), kRoleNames[p], scores.parts[p]);
  row("all", "-", scores.total);
  return text;
}

}  // namespace partsel
