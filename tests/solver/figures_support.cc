/*
 * Fills random masks, derives the figures of a scene, and prices one pose with the cell credit
 * relaxed by multipliers, cell by cell from the cover lists.
 */
#include "solver/figures_support.h"

#include <algorithm>
#include <cstdint>

namespace partsel {
namespace testing {

// Adds to positive_count without resetting it, so the block's cells must not be counted already;
// one_in must not be zero.
void sprinkle_block(std::mt19937_64& random, int first_row, int last_row, int first_column,
                    int last_column, int one_in, MaskGrid& mask) {
  const auto n = static_cast<std::uint64_t>(one_in);
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      mask.cells[row][column] = random() % n ? 1 : 0;
      mask.positive_count += mask.cells[row][column] > 0;
    }
  }
}

std::unique_ptr<SceneFigures> figures_of(const CandidateStore& store, const MaskGrid& mask) {
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(store, mask, *figures);
  return figures;
}

double relaxed_pose_value(const SceneFigures& scene, const int* pose,
                          const std::vector<double>& multipliers, bool shared_cells,
                          const int* parent) {
  std::vector<std::vector<int>> covering(static_cast<std::size_t>(scene.coverable_cells));
  for (int p = 0; p < kPartCount; ++p) {
    if (scene.count[p] == 0) continue;
    const CoverLists& covers = scene.covers[p];
    for (int j = covers.start[pose[p]]; j < covers.start[pose[p] + 1]; ++j)
      covering[covers.cells[j]].push_back(p);
  }
  double value = sum_link_costs(scene, pose);
  for (int c = 0; c < scene.coverable_cells; ++c) {
    // A box whose parent also covers the cell joins the parent's group: three boxes with two such
    // links leave 3 - 2 = 1.
    double groups = static_cast<double>(covering[c].size());
    if (shared_cells) {
      for (int p : covering[c]) {
        for (int q : covering[c]) groups -= parent[p] == q;
      }
    }
    // At a multiplier of 5 a cell gives -15 with no group, -20 with one and -25 with two, at or
    // below the true 0, -20 and -20.
    value += std::min(0.0, multipliers[c] - 20) - multipliers[c] * groups;
  }
  return value - 20.0 * scene.uncoverable_cells;
}

}  // namespace testing
}  // namespace partsel
