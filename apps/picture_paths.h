// Where partsel_solve draws each scene's picture, and whether it can.
#pragma once

#include <string>
#include <vector>

#include "apps/solve_arguments.h"

namespace partsel {

// The picture file of each scene: for a pattern, every {} replaced by the
// scene folder's own name; for a folder, <folder>/<name>.svg; a plain file
// name serves one scene only. Returns false with the reason when the files
// cannot be told apart, a plain name is given for several scenes, or a file
// name or pattern does not end in .svg.
bool choose_picture_paths(const SolveRequest& request, std::vector<std::string>& paths,
                          std::string& error);

// Why a picture could not be written at `path`, as an errno, or 0 when its
// folder is there to take it and a file already there may be written.
int picture_problem(const std::string& path);

}  // namespace partsel
