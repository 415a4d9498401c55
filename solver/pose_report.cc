/*
 * Turns a solved scene into text: a table, a line of JSON, or an SVG drawing, each built up in one
 * string and returned. Numbers pass through small formatting helpers, while a scene's name goes
 * through the escaping that suits its output. The escapers share one UTF-8 check, which decides
 * whether bytes from 0x80 up are kept as they are or replaced. A part whose picked index is
 * negative has no candidate to look up, so each output tests for that before it reads the store.
 */
#include "solver/pose_report.h"

#include <charconv>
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

// The buffer holds 511 characters and the closing zero; snprintf cuts anything longer. The
// arguments go through C varargs, so a std::string must be passed as c_str() and each type must
// match its pattern.
std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

const char* model_name(const SceneSolution& solution) {
  return solution.kind == ModelKind::kInteger ? "integer" : "relaxation";
}

// The corners of a part's box as an SVG points list, centred midway between the candidate's two
// end points. The sines are signed for an image whose y grows downwards, so a positive angle turns
// the box anticlockwise on screen.
std::string box_points(int part, const Candidate& c) {
  const PartInfo& info = kPartModel.parts[part];
  double cx = (c.x1 + c.x2) * 0.5, cy = (c.y1 + c.y2) * 0.5;
  double ux = std::cos(c.angle), uy = -std::sin(c.angle);  // the box's own x axis
  double vx = std::sin(c.angle), vy = std::cos(c.angle);   // and its y axis
  std::string points;
  // The signs walk around the box, so that the polygon's sides do not cross. With centre (100,
  // 50), half sizes 20 and 10 and angle 0 the corners are 120,60 then 120,40 then 80,40 then
  // 80,60.
  for (auto [a, b] : {std::pair{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}) {
    double x = cx + a * info.half_width * ux + b * info.half_height * vx;
    double y = cy + a * info.half_width * uy + b * info.half_height * vy;
    points += format("%.2f,%.2f ", x, y);
  }
  // Each corner was written with a space after it; the last one goes.
  points.pop_back();
  return points;
}

// The length of the UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not one.
std::size_t utf8_sequence_length(const std::string& text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length. ASCII, continuation bytes and 0xc0 and 0xc1 (which could only
  // start overlong forms) get 0, so callers must handle ASCII themselves. Bytes from 0xf5 up fall
  // into the 3 case here and are refused on the next line.
  std::size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  // The size test must come before text[i + 1] is read: a sequence cut off by the end of the text
  // counts as invalid.
  if (c >= 0xf5 || length == 0 || i + length > text.size()) return 0;
  unsigned char second = static_cast<unsigned char>(text[i + 1]);
  // Overlong forms, surrogates and code points past U+10FFFF are refused.
  if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) ||
      (c == 0xf0 && second < 0x90) || (c == 0xf4 && second > 0x8f)) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
  }
  return length;
}

// Text for an SVG element: markup characters escaped, control bytes and
// bytes that are not UTF-8 shown as '?'.
std::string xml_text(const std::string& text) {
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Asked at the lead byte only: after a whole sequence is copied, i is left on its last byte
    // and the loop's ++i steps past it. An invalid byte advances by one, so each such byte gives
    // its own '?'.
    std::size_t length = utf8_sequence_length(text, i);
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '&') escaped += "&amp;";
    else if (c >= 0x20 && c < 0x7f) escaped += static_cast<char>(c);
    else if (c >= 0x80 && length > 0) escaped.append(text, i, length), i += length - 1;
    else escaped += '?';
  }
  return escaped;
}

}  // namespace

std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store) {
  std::string text = format("%-4s %-13s %9s %6s %7s %7s %7s %7s %10s %10s\n", "part", "role",
                            "candidate", "value", "x1", "y1", "x2", "y2", "angle", "score");
  for (int p = 0; p < kPartCount; ++p) {
    int k = solution.picked[p];
    // A part without a pick still gets its row, so the table has a row for every part.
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
  // Left out of the table when zero; the JSON form writes its nodes field in either case.
  if (solution.nodes > 0) text += format("search nodes    %ld\n", solution.nodes);
  text += format("solve time      %.3f s\n", solution.solve_seconds);
  return text;
}

std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store,
                             const std::string& scene) {
  std::string text = "{\"scene\": " + json_string(scene) + ", \"model\": \"" +
                     model_name(solution) + "\", \"engine\": \"" + solution.engine +
                     "\", \"parts\": [";
  for (int p = 0; p < kPartCount; ++p) {
    int k = solution.picked[p];
    // The comma goes before each part but the first, so the early continue for a part without a
    // pick cannot upset the separators.
    text += p == 0 ? "" : ", ";
    text += format("{\"part\": %d, \"role\": \"%s\", \"candidate\": ", p, kRoleNames[p]);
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
  // The figures go through json_number, since a NaN or infinity written as such would not be JSON.
  // The solve time is first rounded to whole microseconds, so 1.23456789 is written as 1.234568.
  text += "], \"objective\": " + json_number(solution.objective) +
          ", \"bound\": " + json_number(solution.bound) + ", \"gap\": " + json_number(solution.gap) +
          ", \"link_costs\": " + json_number(solution.link_costs) +
          ", \"credited_cells\": " + json_number(solution.credited_cells) + ", \"status\": \"" +
          solution.status + "\", \"nodes\": " + std::to_string(solution.nodes) +
          ", \"solve_seconds\": " +
          json_number(std::round(solution.solve_seconds * 1e6) / 1e6) + "}\n";
  return text;
}

std::string format_error_json(const std::string& scene, const std::string& error) {
  return "{\"scene\": " + json_string(scene) + ", \"error\": " + json_string(error) + "}\n";
}

std::string printable_text(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Sequences are looked for only from 0x80 up; a control byte keeps length 0 and falls to the
    // hex form, so a newline shows as \x0a and the message stays on one line.
    std::size_t length = c >= 0x80 ? utf8_sequence_length(text, i) : 0;
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else if (length > 0) {
      shown.append(text, i, length);
      i += length - 1;
    } else {
      shown += format("\\x%02x", c);
    }
  }
  return shown;
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // to_chars without a precision gives the shortest text that reads back as the same double, at
  // most 24 characters, so 32 are enough. It writes no closing zero, hence the string built from
  // two pointers. The decimal point does not depend on the locale.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = utf8_sequence_length(text, i);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else if (c >= 0x80 && length > 0) {
      quoted.append(text, i, length);
      i += length - 1;
    } else if (c < 0x80) {
      quoted += format("\\u%04x", c);  // control bytes
    } else {
      // A byte that is not part of valid UTF-8, as the lone surrogate
      // U+DC80 to U+DCFF that stands for it: UTF-8 cannot encode surrogates,
      // so no other name gives this text.
      quoted += format("\\udc%02x", c);
    }
  }
  return quoted + "\"";
}

// SVG paints in document order, so the layers run from back to front: mask cells, all candidates,
// the chosen boxes, then the joints. Shared stroke and fill settings sit on each layer's group,
// which keeps the single shapes short.
std::string draw_pose_picture(const SceneSolution& solution, const CandidateStore& store,
                              const MaskGrid& mask, const std::string& scene) {
  // The frame sits between a title band above it and a legend below it.
  constexpr double kTitleBand = 22, kLegendBand = 22;
  const double height = kTitleBand + kFrameHeight + kLegendBand;
  // The viewBox is in frame pixels and the outer size is twice that: a frame of 377 by 365 gives a
  // viewBox of 377 by 409 shown at 754 by 818. A literal percent sign must be doubled in these
  // patterns.
  std::string svg = format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      2 * kFrameWidth, 2 * height, kFrameWidth, height);
  // The name and status are joined on outside format, so its buffer does not limit their length,
  // and both are escaped because they are free text inside markup.
  svg += "<text x=\"4\" y=\"15\" font-size=\"11\">" + xml_text(scene) + ": objective " +
         format("%.10g", solution.objective) + ", " + xml_text(solution.status) + "</text>\n";
  // Shifts the group below the title band, so that everything up to the legend can use frame
  // coordinates directly.
  svg += format("<g transform=\"translate(0 %.0f)\">\n", kTitleBand);
  svg += format("<rect width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#999999\" "
                "stroke-width=\"0.5\"/>\n",
                kFrameWidth, kFrameHeight);
  svg += "<g fill=\"#cccccc\" shape-rendering=\"crispEdges\">\n";
  const double cell_width = kFrameWidth / kGridSize, cell_height = kFrameHeight / kGridSize;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      // Rows and columns count from 1, so the cell at row 1, column 1 is drawn at 0,0 and the
      // shift by one below is needed.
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
    // Relies on each distal part having the index after its proximal part, as in 2 and 3. Both
    // must be picked for the joint to be drawn.
    if (solution.picked[m] >= 0 && solution.picked[m + 1] >= 0) {
      const Candidate& proximal = store.candidates[m][solution.picked[m]];
      svg += format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"2.5\"/>\n", proximal.x2, proximal.y2);
    }
  }
  svg += "</g>\n</g>\n";
  // One swatch per colour: root, tethered part, and each limb chain.
  svg += format("<g font-size=\"9\" transform=\"translate(0 %.0f)\">\n", kTitleBand + kFrameHeight);
  const int legend_parts[] = {0, 1, 2, 4, 6, 8};
  const char* const legend_names[] = {"root 0", "tethered 1", "chain 2-3",
                                      "chain 4-5", "chain 6-7", "chain 8-9"};
  // The swatches are 62 apart, so the last starts at 4 + 5 * 62 = 314 with its label at 328. The
  // two arrays are read in step and must keep the same order and length.
  for (int i = 0; i < 6; ++i) {
    double x = 4 + i * 62.0;
    svg += format("<rect x=\"%.0f\" y=\"7\" width=\"10\" height=\"10\" fill=\"none\" "
                  "stroke=\"%s\" stroke-width=\"2\"/><text x=\"%.0f\" y=\"16\">%s</text>\n",
                  x, kPartColours[legend_parts[i]], x + 14, legend_names[i]);
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace partsel
