/*
 * Reports a solved track as JSON, one object per line, or as a text table. Both walk the steps in
 * order, using the same index for names, stores and truths, so these lists must run parallel to
 * the steps. When truths are given, each frame is scored on the way and its scores are added to a
 * running sum, which the closing summary prints.
 */
#include "report/track_report.h"

#include <algorithm>
#include <cmath>

#include "report/part_roles.h"
#include "report/score_report.h"
#include "report/text_forms.h"

namespace partsel {
namespace {

// The cast drops any fraction toward zero, so 12.7 is written as 12.
std::string whole(double value) { return std::to_string(static_cast<long long>(value)); }

PoseScores score_step(const TrackReportInput& input, std::size_t t) {
  return score_pose(*input.stores[t], input.track->steps[t].pose, input.truths[t]);
}

}  // namespace

// `pose` must point to kPartCount entries, each negative for an empty part or an index into that
// part's candidates in `store`.
std::string format_parts_json(const CandidateStore& store, const int* pose) {
  std::string text = "[";
  for (int p = 0; p < kPartCount; ++p) {
    const int k = pose[p];
    text += p == 0 ? "" : ", ";
    text += format_text("{\"part\": %d, \"role\": \"%s\", \"candidate\": ", p, kRoleNames[p]);
    // An empty part still gets its object, so the array position always equals the part number,
    // but the object ends after the null candidate.
    if (k < 0) {
      text += "null}";
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    // A picked part always has the value 1.0 here, since a step's pose holds only indices and no
    // fractional values.
    text += std::to_string(k) + ", \"value\": " + json_real(1) + ", \"x1\": " + whole(c.x1) +
            ", \"y1\": " + whole(c.y1) + ", \"x2\": " + whole(c.x2) + ", \"y2\": " + whole(c.y2) +
            ", \"angle\": " + json_real(c.angle) + ", \"score\": " + json_real(c.score) + "}";
  }
  return text + "]";
}

std::string format_track_json(const TrackReportInput& input) {
  const TrackResult& track = *input.track;
  const bool truth = !input.truths.empty();
  std::string text;
  PoseScores sum;
  for (std::size_t t = 0; t < track.steps.size(); ++t) {
    const TrackStep& step = track.steps[t];
    // Ranks are stored from 0 and shown from 1. The move cost is worked out here from the raw
    // move: a smooth of 0.5 and a move of 12 give 6.0.
    text += "{\"frame\": " + json_string((*input.names)[t]) +
            ", \"rank\": " + std::to_string(step.rank + 1) +
            ", \"parts\": " + format_parts_json(*input.stores[t], step.pose) +
            ", \"objective\": " + json_real(step.objective) +
            ", \"link_costs\": " + json_real(step.link_costs) +
            ", \"credited_cells\": " + std::to_string(step.credited_cells) +
            ", \"move\": " + json_real(step.move) +
            ", \"move_cost\": " + json_real(input.smooth * step.move);
    if (truth) {
      const PoseScores scores = score_step(input, t);
      add_scores(sum, scores);
      text += ", \"truth\": " + format_scores_json(scores);
    }
    // The newline ends the frame's object, so a reader can parse the output line by line; the
    // track's summary is the last line.
    text += "}\n";
  }
  auto list = [](const std::vector<int>& values) {
    std::string items = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
      items += (i ? ", " : "") + std::to_string(values[i]);
    return items + "]";
  };
  // Seconds are rounded to six decimals, so 0.12345678 is written as 0.123457. The final brace
  // closes only the inner "track" object, which leaves the summed "truth" beside it rather than
  // inside.
  text +=
      "{\"track\": {\"frames\": " + std::to_string(track.steps.size()) +
      ", \"total\": " + json_real(track.total) + ", \"bound\": " + json_real(track.bound) +
      ", \"gap\": " + json_real(track.gap) + ", \"status\": \"" + status_name(track.status) +
      "\", \"smooth\": " + json_real(input.smooth) + ", \"best\": " + std::to_string(input.best) +
      ", \"list_sizes\": " + list(track.list_sizes) + ", \"widenings\": " + list(track.widenings) +
      ", \"rounds\": " + std::to_string(track.rounds) +
      ", \"nodes\": " + std::to_string(track.nodes) +
      ", \"solve_seconds\": " + json_real(std::round(track.seconds * 1e6) / 1e6) + "}";
  if (truth) text += ", \"truth\": " + format_scores_json(sum);
  return text + "}\n";
}

std::string format_track_table(const TrackReportInput& input) {
  const TrackResult& track = *input.track;
  const bool truth = !input.truths.empty();
  // Starts at the length of the heading "frame", so short names cannot make the column narrower
  // than its title.
  std::size_t width = 5;
  // Measures the escaped form because that is what the rows print: a tab in a name takes the four
  // characters \x09. The width counts bytes, as printf's padding does.
  for (const std::string& name : *input.names) width = std::max(width, printable_text(name).size());
  const int w = static_cast<int>(width);
  std::string text = format_text("%-*s %5s %12s %9s", w, "frame", "rank", "objective", "move");
  for (int p = 0; p < kPartCount; ++p) text += format_text(" %4s", format_text("p%d", p).c_str());
  text += truth ? format_text(" %7s %7s\n", "correct", "error") : "\n";
  PoseScores sum;
  for (std::size_t t = 0; t < track.steps.size(); ++t) {
    const TrackStep& step = track.steps[t];
    text += format_text("%-*s %5d %12.10g %9.4g", w, printable_text((*input.names)[t]).c_str(),
                        step.rank + 1, step.objective, step.move);
    for (int p = 0; p < kPartCount; ++p) {
      text += step.pose[p] < 0 ? format_text(" %4s", "-") : format_text(" %4d", step.pose[p]);
    }
    if (truth) {
      const PoseScores scores = score_step(input, t);
      add_scores(sum, scores);
      // Correct over scored, such as 7/10, so the number of parts behind the figure stays visible.
      const std::string correct =
          std::to_string(scores.total.correct) + "/" + std::to_string(scores.total.scored);
      const double error = mean_error(scores.total);
      text += format_text(" %7s", correct.c_str()) +
              (std::isnan(error) ? format_text(" %7s", "-") : format_text(" %7.2f", error));
    }
    text += "\n";
  }
  int widened = 0, longest = 0;
  // Counts frames, not widenings: the counts 0, 2 and 1 give 2.
  for (int count : track.widenings) widened += count > 0;
  for (int size : track.list_sizes) longest = std::max(longest, size);
  text += format_text("\nframes          %zu\n", track.steps.size());
  text += format_text("total           %.10g\n", track.total);
  text += format_text("bound           %.10g\n", track.bound);
  text += format_text("gap             %.3g\n", track.gap);
  text += format_text("status          %s\n", status_name(track.status));
  text += format_text("smooth          %.6g\n", input.smooth);
  text += format_text("lists           %d first, %d longest, %d frames widened\n", input.best,
                      longest, widened);
  text += format_text("rounds          %d\n", track.rounds);
  text += format_text("search nodes    %ld\n", track.nodes);
  text += format_text("solve time      %.3f s\n", track.seconds);
  // The frames' tallies added up, so a part's mean error here is weighted by what was tallied in
  // each frame.
  if (truth) {
    text += '\n';
    text += format_scores_table(sum);
  }
  return text;
}

}  // namespace partsel
