// What the tests of the bound and the heuristic build their scenes from,
// and the bound's value of one pose by plain loops.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/scene_figures.h"

namespace partsel {
namespace testing {

// Makes the cells of rows first_row..last_row and columns
// first_column..last_column positive, but for about one in `one_in` of them
// (where random() % one_in is 0), taken row by row.
void sprinkle_block(std::mt19937_64& random, int first_row, int last_row, int first_column,
                    int last_column, int one_in, MaskGrid& mask);

std::unique_ptr<SceneFigures> figures_of(const CandidateStore& store, const MaskGrid& mask);

// The tree bound's value of `pose` (scene indices, every part with candidates
// picked) at `multipliers`: its link costs, less l for each box over each
// cell (less l once for a box and its parent in `parent` that share it, when
// `shared_cells`), plus min(0, l - 20) per cell, less 20 per cell no box can
// cover.
double relaxed_pose_value(const SceneFigures& scene, const int* pose,
                          const std::vector<double>& multipliers, bool shared_cells,
                          const int* parent);

}  // namespace testing
}  // namespace partsel
