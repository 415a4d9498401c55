#include "report/pose_picture.h"

#include <cmath>
#include <utility>

#include "geometry/link_costs.h"
#include "report/text_forms.h"

namespace partsel {
namespace {

// Root, tethered part, and the four limb chains.
const char* const kPartColours[kPartCount] = {
    "#1f77b4", "#9467bd", "#d62728", "#d62728", "#2ca02c",
    "#2ca02c", "#ff7f0e", "#ff7f0e", "#17becf", "#17becf",
};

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
                              const MaskGrid& mask, const std::string& scene) {
  // The frame sits between a title band above it and a legend below it.
  constexpr double kTitleBand = 22, kLegendBand = 22;
  const double height = kTitleBand + kFrameHeight + kLegendBand;
  std::string svg = format_text(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      2 * kFrameWidth, 2 * height, kFrameWidth, height);
  svg += "<text x=\"4\" y=\"15\" font-size=\"11\">" + xml_text(scene) + ": objective " +
         format_text("%.10g", solution.objective) + ", " + status_name(solution.status) + "</text>\n";
  svg += format_text("<g transform=\"translate(0 %.0f)\">\n", kTitleBand);
  svg += format_text("<rect width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999999\" "
                "stroke-width=\"0.5\"/>\n",
                kFrameWidth, kFrameHeight);
  svg += "<g fill=\"#cccccc\" shape-rendering=\"crispEdges\">\n";
  const double cell_width = kFrameWidth / kGridSize, cell_height = kFrameHeight / kGridSize;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      svg += format_text("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                    (column - 1) * cell_width, (row - 1) * cell_height, cell_width, cell_height);
    }
  }
  svg += "</g>\n<g fill=\"none\" stroke-width=\"0.4\" stroke-opacity=\"0.25\">\n";
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < store.count[p]; ++k) {
      svg += format_text("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                    box_points(p, store.candidates[p][k]).c_str(), kPartColours[p]);
    }
  }
  svg += "</g>\n<g fill=\"none\" stroke-width=\"2\">\n";
  for (int p = 0; p < kPartCount; ++p) {
    if (solution.picked[p] < 0) continue;
    svg += format_text("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                  box_points(p, store.candidates[p][solution.picked[p]]).c_str(), kPartColours[p]);
  }
  svg += "</g>\n<g fill=\"black\">\n";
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
  // One swatch per colour: root, tethered part, and each limb chain.
  svg += format_text("<g font-size=\"9\" transform=\"translate(0 %.0f)\">\n", kTitleBand + kFrameHeight);
  const int legend_parts[] = {0, 1, 2, 4, 6, 8};
  const char* const legend_names[] = {"root 0", "tethered 1", "chain 2-3",
                                      "chain 4-5", "chain 6-7", "chain 8-9"};
  for (int i = 0; i < 6; ++i) {
    double x = 4 + i * 62.0;
    svg += format_text("<rect x=\"%.0f\" y=\"7\" width=\"10\" height=\"10\" fill=\"none\" "
                  "stroke=\"%s\" stroke-width=\"2\"/><text x=\"%.0f\" y=\"16\">%s</text>\n",
                  x, kPartColours[legend_parts[i]], x + 14, legend_names[i]);
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace partsel
