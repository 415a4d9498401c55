/*
 * Lays out a track's frames in one SVG, left to right and wrapping into rows. Each step is recast
 * as a scene solution, drawn by the pose picture code and nested at the current position; where
 * truths are given, a truth panel of the same height follows it. The panels are collected first,
 * because the outer size is known only once the last is placed.
 */
#include "report/track_picture.h"

#include <algorithm>
#include <cmath>

#include "report/pose_picture.h"
#include "report/text_forms.h"

namespace partsel {
namespace {

// The same hues as the pose pictures', part by part.
const char* const kTruthColours[kPartCount] = {
    "#1f77b4", "#9467bd", "#d62728", "#ff9896", "#2ca02c",
    "#98df8a", "#ff7f0e", "#ffbb78", "#17becf", "#9edae5",
};

constexpr int kColumns = 5;
constexpr double kGap = 8, kTitleBand = 24;

// `svg`, a whole picture, as a nested picture at (x, y) of its own size:
// its opening tag's width, height and viewBox kept, the position added.
std::string placed(const std::string& svg, double x, double y, double& width, double& height) {
  // The first '>' must be the one that closes the opening svg tag, so nothing such as an XML
  // prolog may come before it.
  const std::size_t open = svg.find('>');
  const std::string tag = svg.substr(0, open);
  // Each name is passed with its leading space and opening quote, so " width=" cannot match inside
  // a longer name such as stroke-width. A missing attribute gives an empty string, which strtod
  // reads as 0.
  auto attribute = [&](const char* name) {
    const std::size_t at = tag.find(name);
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + std::char_traits<char>::length(name);
    return tag.substr(start, tag.find('"', start) - start);
  };
  const std::string view = attribute(" viewBox=\"");
  // The size is halved while the viewBox stays, so the content shrinks to half: a width of 754 is
  // placed as 377. The caller uses these results to advance its layout.
  width = std::strtod(attribute(" width=\"").c_str(), nullptr) / 2;
  height = std::strtod(attribute(" height=\"").c_str(), nullptr) / 2;
  return format_text("<svg x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" viewBox=\"%s\">", x,
                     y, width, height, view.c_str()) +
         svg.substr(open + 1);
}

// The frame's truth: the mask's cells, each true part a line between its
// end points, the first end point marked; a title with the frame's scores.
std::string draw_truth_panel(const SceneTruth& truth, const MaskGrid& mask,
                             const PoseScores& scores, double x, double y, double height) {
  // The viewBox equals the panel's size, so one unit here is one unit of the outer picture and the
  // truth's coordinates need no scaling.
  std::string svg = format_text(
      "<svg x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      x, y, kFrameWidth, height, kFrameWidth, height);
  const std::string share =
      std::to_string(scores.total.correct) + " of " + std::to_string(scores.total.scored);
  // NaN means no error could be measured; the title then leaves that part out.
  const double error = mean_error(scores.total);
  svg += "<text x=\"4\" y=\"15\" font-size=\"11\">truth: " + share + " parts correct" +
         (std::isnan(error) ? std::string() : format_text(", mean error %.3g px", error)) +
         "</text>\n";
  // Moves the frame below the title, so that everything inside the group can use plain frame
  // coordinates.
  svg += "<g transform=\"translate(0 22)\">\n";
  svg += format_text(
      "<rect width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999999\" "
      "stroke-width=\"0.5\"/>\n",
      kFrameWidth, kFrameHeight);
  svg += "<g class=\"mask-cells\" fill=\"#eeeeee\" shape-rendering=\"crispEdges\">\n";
  const double cell_width = kFrameWidth / kGridSize, cell_height = kFrameHeight / kGridSize;
  // Grid rows and columns count from 1, so the cell at row 1, column 1 has its corner at 0, 0.
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      svg +=
          format_text("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                      (column - 1) * cell_width, (row - 1) * cell_height, cell_width, cell_height);
    }
  }
  svg += "</g>\n<g class=\"truth\" stroke-width=\"3\" stroke-linecap=\"round\">\n";
  for (int p = 0; p < kPartCount; ++p) {
    const PartTruth& part = truth.parts[p];
    if (!part.has_points) continue;
    svg += format_text(
        "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\"/>\n"
        "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\" fill=\"black\" stroke=\"none\"/>\n",
        part.x1, part.y1, part.x2, part.y2, kTruthColours[p], part.x1, part.y1);
  }
  // Closes the truth group, the shifted frame group and the nested picture, in that order.
  return svg + "</g>\n</g>\n</svg>\n";
}

}  // namespace

std::string draw_track_picture(const TrackReportInput& input,
                               const std::vector<const MaskGrid*>& masks) {
  const TrackResult& track = *input.track;
  const bool truth = !input.truths.empty();
  std::string panels;
  double x = kGap, y = kTitleBand, row_height = 0, width = 0;
  for (std::size_t t = 0; t < track.steps.size(); ++t) {
    // Starts a new row before every fifth frame after the first: frame index 5 returns x to the
    // left gap and moves y down by the tallest panel of the finished row plus a gap.
    if (t > 0 && t % kColumns == 0) x = kGap, y += row_height + kGap, row_height = 0;
    const TrackStep& step = track.steps[t];
    // Only the picks, their values, the objective and the status are filled in; the remaining
    // fields stay as constructed.
    SceneSolution solution;
    std::copy(step.pose, step.pose + kPartCount, solution.picked);
    for (int p = 0; p < kPartCount; ++p) solution.picked_value[p] = step.pose[p] >= 0 ? 1 : 0;
    solution.objective = step.objective;
    // The status belongs to the track as a whole, so every panel carries the same one.
    solution.status = track.status;
    const std::string name =
        (*input.names)[t] + format_text(" (rank %d, moved %.4g px)", step.rank + 1, step.move);
    double panel_width = 0, panel_height = 0;
    panels += placed(draw_pose_picture(solution, *input.stores[t], *masks[t], name, false), x, y,
                     panel_width, panel_height);
    x += panel_width;
    // The truth panel touches its pose panel, as the gap is added only after the pair.
    if (truth) {
      const PoseScores scores = score_pose(*input.stores[t], step.pose, input.truths[t]);
      panels += draw_truth_panel(input.truths[t], *masks[t], scores, x, y, panel_height);
      x += kFrameWidth;
    }
    x += kGap;
    width = std::max(width, x);
    row_height = std::max(row_height, panel_height);
  }
  // y is still the top of the last row here, so that row's height has to be added.
  const double height = y + row_height + kGap;
  std::string svg = format_text(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      width, height, width, height);
  svg += format_text(
      "<text x=\"%.0f\" y=\"16\" font-size=\"13\">track of %zu frames: total %.10g, %s, smooth %.6g"
      "</text>\n",
      kGap, track.steps.size(), track.total, status_name(track.status), input.smooth);
  return svg + panels + "</svg>\n";
}

}  // namespace partsel
