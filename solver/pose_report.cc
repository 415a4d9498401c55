#include "solver/pose_report.h"

#include <cmath>
#include <cstdio>

#include "geometry/link_costs.h"

namespace partsel {
namespace {

const char* const kRoleNames[kPartCount] = {
    "root", "tethered", "proximal 2-3", "distal 2-3", "proximal 4-5",
    "distal 4-5", "proximal 6-7", "distal 6-7", "proximal 8-9", "distal 8-9",
};

// Root, tethered part, and the four limb chains.
const char* const kPartColours[kPartCount] = {
    "#1f77b4", "#9467bd", "#d62728", "#d62728", "#2ca02c",
    "#2ca02c", "#ff7f0e", "#ff7f0e", "#17becf", "#17becf",
};

std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

const char* model_name(const SceneSolution& solution) {
  return solution.kind == ModelKind::kInteger ? "integer" : "relaxation";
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
    points += format("%.2f,%.2f ", x, y);
  }
  points.pop_back();
  return points;
}

}  // namespace

std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store) {
  std::string text = format("%-4s %-13s %9s %6s %7s %7s %7s %7s %10s %10s\n", "part", "role",
                            "candidate", "value", "x1", "y1", "x2", "y2", "angle", "score");
  for (int p = 0; p < kPartCount; ++p) {
    int k = solution.picked[p];
    if (k < 0) {
      text += format("%-4d %-13s %9s\n", p, kRoleNames[p], "none");
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    text += format("%-4d %-13s %9d %6.3g %7.0f %7.0f %7.0f %7.0f %10.6g %10.6g\n", p, kRoleNames[p], k,
                   solution.picked_value[p], c.x1, c.y1, c.x2, c.y2, c.angle, c.score);
  }
  text += format("\nmodel           %s\n", model_name(solution));
  text += format("engine          %s\n", solution.engine);
  text += format("objective       %.10g\n", solution.objective);
  text += format("bound           %.10g\n", solution.bound);
  text += format("gap             %.3g\n", solution.gap);
  text += format("link costs      %.10g\n", solution.link_costs);
  text += format("credited cells  %.10g\n", solution.credited_cells);
  text += format("status          %s\n", solution.status.c_str());
  if (solution.nodes > 0) text += format("search nodes    %ld\n", solution.nodes);
  text += format("solve time      %.3f s\n", solution.solve_seconds);
  return text;
}

std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store) {
  std::string text = "{\"model\": \"" + std::string(model_name(solution)) + "\", \"engine\": \"" +
                     solution.engine + "\", \"parts\": [";
  for (int p = 0; p < kPartCount; ++p) {
    int k = solution.picked[p];
    text += p == 0 ? "\n  " : ",\n  ";
    text += format("{\"part\": %d, \"role\": \"%s\", \"candidate\": ", p, kRoleNames[p]);
    if (k < 0) {
      text += "null}";
      continue;
    }
    const Candidate& c = store.candidates[p][k];
    text += format(
        "%d, \"value\": %.17g, \"x1\": %.0f, \"y1\": %.0f, \"x2\": %.0f, \"y2\": %.0f, "
        "\"angle\": %.17g, \"score\": %.17g}",
        k, solution.picked_value[p], c.x1, c.y1, c.x2, c.y2, c.angle, c.score);
  }
  text += format(
      "],\n \"objective\": %.17g, \"bound\": %.17g, \"gap\": %.17g, \"link_costs\": %.17g, "
      "\"credited_cells\": %.17g, \"status\": \"%s\", \"nodes\": %ld, \"solve_seconds\": %.6f}\n",
      solution.objective, solution.bound, solution.gap, solution.link_costs,
      solution.credited_cells, solution.status.c_str(), solution.nodes, solution.solve_seconds);
  return text;
}

std::string draw_pose_picture(const SceneSolution& solution, const CandidateStore& store,
                              const MaskGrid& mask) {
  std::string svg = format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      2 * kFrameWidth, 2 * kFrameHeight, kFrameWidth, kFrameHeight);
  svg += "<g fill=\"#cccccc\" shape-rendering=\"crispEdges\">\n";
  const double cell_width = kFrameWidth / kGridSize, cell_height = kFrameHeight / kGridSize;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      svg += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
                    (column - 1) * cell_width, (row - 1) * cell_height, cell_width, cell_height);
    }
  }
  svg += "</g>\n<g fill=\"none\" stroke-width=\"0.4\" stroke-opacity=\"0.25\">\n";
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < store.count[p]; ++k) {
      svg += format("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                    box_points(p, store.candidates[p][k]).c_str(), kPartColours[p]);
    }
  }
  svg += "</g>\n<g fill=\"none\" stroke-width=\"2\">\n";
  for (int p = 0; p < kPartCount; ++p) {
    if (solution.picked[p] < 0) continue;
    svg += format("<polygon points=\"%s\" stroke=\"%s\"/>\n",
                  box_points(p, store.candidates[p][solution.picked[p]]).c_str(), kPartColours[p]);
  }
  svg += "</g>\n<g fill=\"black\">\n";
  // The joints: where the root predicts each proximal part, and where each
  // proximal part ends and its distal part should begin.
  for (int m : kProximalParts) {
    if (solution.picked[kRootPart] >= 0 && solution.picked[m] >= 0) {
      Point joint = root_joint(store.candidates[kRootPart][solution.picked[kRootPart]], m);
      svg += format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"/>\n", joint.x, joint.y);
    }
    if (solution.picked[m] >= 0 && solution.picked[m + 1] >= 0) {
      const Candidate& proximal = store.candidates[m][solution.picked[m]];
      svg += format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"2.5\"/>\n", proximal.x2, proximal.y2);
    }
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace partsel
