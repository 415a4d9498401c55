// The chosen pose of a solved scene, as a table, as JSON and as a picture.
#pragma once

#include <string>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_solution.h"

namespace partsel {

// A plain-text table: one line per part, then the figures of the solution.
std::string format_pose_table(const SceneSolution& solution, const CandidateStore& store);

// The same as one JSON object on one line, with the scene's name first.
// Numbers are written in the shortest form that reads back as the same
// double (null where a figure is not finite).
std::string format_pose_json(const SceneSolution& solution, const CandidateStore& store,
                             const std::string& scene);

// {"scene": ..., "error": ...} on one line, for a scene that failed.
std::string format_error_json(const std::string& scene, const std::string& error);

std::string json_number(double value);

// A JSON string that keeps every byte of `text`: quotes and backslashes
// escaped, control bytes as \u00NN, valid UTF-8 kept, and every other byte
// NN as \udcNN (the lone surrogate that stands for it, as Python's
// os.fsdecode has it, so os.fsencode gives the bytes back).
std::string json_string(const std::string& text);

// Text for a one-line message: control bytes and bytes that are not part of
// valid UTF-8 written as \xNN, everything else kept.
std::string printable_text(const std::string& text);

// An SVG of the 377 by 365 frame: the mask's positive cells shaded, every
// candidate's box drawn faintly, the chosen boxes strongly in the colour of
// their limb chain (root and tethered part in their own), the joints marked;
// a title above names the scene, the objective and the status, and a legend
// below gives the colours.
std::string draw_pose_picture(const SceneSolution& solution, const CandidateStore& store,
                              const MaskGrid& mask, const std::string& scene);

}  // namespace partsel
