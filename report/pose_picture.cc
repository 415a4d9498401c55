#include "report/pose_picture.h"

#include <cmath>
#include <utility>
#include <vector>

#include "geometry/link_costs.h"
#include "report/part_roles.h"
#include "report/text_forms.h"

namespace partsel {
namespace {

// Each part its own colour, a limb's upper and lower part two shades of one
// hue.
const char* const kPartColours[kPartCount] = {
    "#1f77b4", "#9467bd", "#d62728", "#ff9896", "#2ca02c",
    "#98df8a", "#ff7f0e", "#ffbb78", "#17becf", "#9edae5",
};
const char kCellColour[] = "#cccccc";

// The legend's lettering and a width for any of its texts that no common
// sans-serif face exceeds at that size (lower-case letters and hyphens are
// about half the size wide; 0.62 leaves room for wider faces).
constexpr double kLegendFontSize = 9;
constexpr double kLegendCharWidth = 0.62 * kLegendFontSize;
constexpr double kLegendRowHeight = 14;
constexpr double kSwatchSize = 10, kSwatchGap = 4, kEntryGap = 12, kLegendMargin = 4;

enum class LegendMark { kPart, kCell, kCandidate, kJoint, kOtherPose };

// How the poses after the best are drawn: their boxes thin and faint in
// their parts' colours, the rank written small at the centre of the first
// box that differs from the best pose's, one legend entry each for the first kRankedInLegend of
// them.
constexpr double kOtherPoseOpacity = 0.35;
constexpr std::size_t kRankedInLegend = 10;

struct LegendEntry {
  LegendMark mark;
  const char* colour;
  std::string text;
};

// The width an entry takes: its swatch, the gap, its text at the estimate.
double legend_entry_width(const LegendEntry& entry) {
  return kSwatchSize + kSwatchGap + kLegendCharWidth * static_cast<double>(entry.text.size());
}

std::string legend_swatch(const LegendEntry& entry, double x, double y) {
  switch (entry.mark) {
    case LegendMark::kPart:
      return format_text(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"%s\" "
          "stroke-width=\"2\"/>",
          x, y, entry.colour);
    case LegendMark::kCell:
      return format_text("<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/>", x,
                         y, entry.colour);
    case LegendMark::kCandidate:
      return format_text(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"%s\" "
          "stroke-width=\"0.4\" stroke-opacity=\"0.25\"/>",
          x, y, entry.colour);
    case LegendMark::kJoint:
      return format_text("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>", x + 5, y + 5,
                         entry.colour);
    case LegendMark::kOtherPose:
      return format_text(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"%s\" "
          "stroke-width=\"1\" stroke-opacity=\"%.2f\"/>",
          x, y, entry.colour, kOtherPoseOpacity);
  }
  return "";
}

// The legend's entries laid out in rows across the frame's width, an entry
// moved to a new row when it would run past the edge. Returns the SVG of
// the entries (each a <g class="legend-entry">) and the rows' count.
std::string draw_legend(const std::vector<LegendEntry>& entries, int& rows) {
  std::string svg;
  double x = kLegendMargin;
  rows = entries.empty() ? 0 : 1;
  for (const LegendEntry& entry : entries) {
    double width = legend_entry_width(entry);
    if (x > kLegendMargin && x + width > kFrameWidth - kLegendMargin) {
      x = kLegendMargin;
      ++rows;
    }
    double y = (rows - 1) * kLegendRowHeight + 4;
    svg += "<g class=\"legend-entry\">" + legend_swatch(entry, x, y) +
           format_text("<text x=\"%.1f\" y=\"%.1f\">", x + kSwatchSize + kSwatchGap, y + 9) +
           xml_text(entry.text) + "</text></g>\n";
    x += width + kEntryGap;
  }
  return svg;
}

std::string box_points(int part, const Candidate& c) {
  const PartInfo& info = kPartModel.parts[part];
  double cx = (c.x1 + c.x2) * 0.5, cy = (c.y1 + c.y2) * 0.5;
  double ux = std::cos(c.angle), uy = -std::sin(c.angle);  // the box's own x axis
  double vx = std::sin(c.angle), vy = std::cos(c.angle);   // and its y axis
  std::string points;
  for (auto [a, b] : {std::pair{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}) {
    double x = cx + a * info.half_width * ux + b * info.half_height * vx;
    double y = cy + a * info.half_width * uy + b * info.half_height * vy;
    points += format_text("%.2f,%.2f ", x, y);
  }
  points.pop_back();
  return points;
}

}  // namespace

std::string draw_pose_picture(const SceneSolution& solution, const CandidateStore& store,
                              const MaskGrid& mask, const std::string& scene, bool candidates) {
  std::vector<LegendEntry> entries;
  for (int p = 0; p < kPartCount; ++p)
    entries.push_back({LegendMark::kPart, kPartColours[p], kRoleNames[p]});
  entries.push_back({LegendMark::kCell, kCellColour, "positive mask cell"});
  if (candidates) entries.push_back({LegendMark::kCandidate, "#000000", "candidate box"});
  entries.push_back({LegendMark::kJoint, "#000000", "joint"});
  for (std::size_t i = 1; i < solution.poses.size() && i < kRankedInLegend; ++i) {
    entries.push_back({LegendMark::kOtherPose, "#000000",
                       format_text("pose %zu: %.10g", i + 1, solution.poses[i].objective)});
  }
  if (solution.poses.size() > kRankedInLegend) {
    entries.push_back(
        {LegendMark::kOtherPose, "#000000",
         format_text("poses %zu to %zu", kRankedInLegend + 1, solution.poses.size())});
  }
  int legend_rows = 0;
  const std::string legend = draw_legend(entries, legend_rows);

  // The frame sits between a title band above it and the legend below it.
  constexpr double kTitleBand = 22;
  const double legend_band = legend_rows * kLegendRowHeight + 6;
  const double height = kTitleBand + kFrameHeight + legend_band;
  std::string svg = format_text(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      2 * kFrameWidth, 2 * height, kFrameWidth, height);
  svg += "<text x=\"4\" y=\"15\" font-size=\"11\">" + xml_text(scene) + ": objective " +
         format_text("%.10g", solution.objective) + ", " + status_name(solution.status) +
         "</text>\n";
  svg += format_text("<g transform=\"translate(0 %.0f)\">\n", kTitleBand);
  svg += format_text(
      "<rect width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999999\" "
      "stroke-width=\"0.5\"/>\n",
      kFrameWidth, kFrameHeight);
  svg += format_text("<g class=\"mask-cells\" fill=\"%s\" shape-rendering=\"crispEdges\">\n",
                     kCellColour);
  const double cell_width = kFrameWidth / kGridSize, cell_height = kFrameHeight / kGridSize;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      svg +=
          format_text("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                      (column - 1) * cell_width, (row - 1) * cell_height, cell_width, cell_height);
    }
  }
  svg += "</g>\n";
  if (candidates) {
    svg += "<g class=\"candidates\" fill=\"none\" stroke-width=\"0.4\" stroke-opacity=\"0.25\">\n";
    for (int p = 0; p < kPartCount; ++p) {
      for (int k = 0; k < store.count[p]; ++k) {
        svg += format_text("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                           box_points(p, store.candidates[p][k]).c_str(), kPartColours[p]);
      }
    }
    svg += "</g>\n";
  }
  if (solution.poses.size() > 1) {
    svg += format_text(
        "<g class=\"other-poses\" fill=\"none\" stroke-width=\"1\" stroke-opacity=\"%.2f\">\n",
        kOtherPoseOpacity);
    // The worst first, so that the better ones lie on top.
    for (std::size_t i = solution.poses.size(); i-- > 1;) {
      const RankedSolution& pose = solution.poses[i];
      svg += format_text("<g class=\"pose\" data-rank=\"%zu\">\n", i + 1);
      // The rank at the first box where the pose leaves the best one.
      int first = -1;
      for (int p = 0; p < kPartCount; ++p) {
        if (pose.picked[p] < 0) continue;
        if (first < 0 || (pose.picked[first] == solution.picked[first] &&
                          pose.picked[p] != solution.picked[p])) {
          first = p;
        }
        svg += format_text("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                           box_points(p, store.candidates[p][pose.picked[p]]).c_str(),
                           kPartColours[p]);
      }
      if (first >= 0) {
        const Candidate& c = store.candidates[first][pose.picked[first]];
        svg += format_text(
            "<text x=\"%.2f\" y=\"%.2f\" font-size=\"7\" fill=\"#555555\" "
            "stroke=\"none\">%zu</text>\n",
            (c.x1 + c.x2) * 0.5, (c.y1 + c.y2) * 0.5, i + 1);
      }
      svg += "</g>\n";
    }
    svg += "</g>\n";
  }
  svg += "<g class=\"chosen\" fill=\"none\" stroke-width=\"2\">\n";
  for (int p = 0; p < kPartCount; ++p) {
    if (solution.picked[p] < 0) continue;
    svg += format_text("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                       box_points(p, store.candidates[p][solution.picked[p]]).c_str(),
                       kPartColours[p]);
  }
  svg += "</g>\n<g class=\"joints\" fill=\"black\">\n";
  // The joints: where the root predicts each proximal part, and where each
  // proximal part ends and its distal part should begin.
  for (int m : kProximalParts) {
    if (solution.picked[kRootPart] >= 0 && solution.picked[m] >= 0) {
      Point joint = root_joint(store.candidates[kRootPart][solution.picked[kRootPart]], m);
      svg += format_text("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"/>\n", joint.x, joint.y);
    }
    if (solution.picked[m] >= 0 && solution.picked[m + 1] >= 0) {
      const Candidate& proximal = store.candidates[m][solution.picked[m]];
      svg += format_text("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"2.5\"/>\n", proximal.x2, proximal.y2);
    }
  }
  svg += "</g>\n</g>\n";
  svg += format_text("<g class=\"legend\" font-size=\"%.0f\" transform=\"translate(0 %.0f)\">\n",
                     kLegendFontSize, kTitleBand + kFrameHeight);
  svg += legend + "</g>\n</svg>\n";
  return svg;
}

}  // namespace partsel
