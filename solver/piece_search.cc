#include "solver/piece_search.h"

#include <algorithm>

namespace partsel {
namespace {

void cut_matrix(const LinkMatrix& from, const std::vector<int>& rows,
                const std::vector<int>& columns, LinkMatrix& to) {
  to.offset = from.offset;
  if (from.cost.empty()) {
    to.rows = to.columns = 0;
    to.cost.clear();
    return;
  }
  to.rows = static_cast<int>(rows.size());
  to.columns = static_cast<int>(columns.size());
  // Room for the whole matrix from the first cut on, so that cuts of
  // other sizes do not reallocate and leave holes in the heap between the
  // searches' own matrices.
  to.cost.reserve(from.cost.size());
  to.cost.resize(static_cast<std::size_t>(to.rows) * to.columns);
  double* at = to.cost.data();
  for (int r : rows) {
    const double* row = from.row(r);
    for (int c : columns) *at++ = row[c];
  }
}

}  // namespace

bool piece_has_poses(const SceneFigures& scene, const PieceSets& sets) {
  for (int p = 0; p < kPartCount; ++p) {
    if (scene.count[p] > 0 && sets[p].empty()) return false;
  }
  return true;
}

void cut_scene_figures(const SceneFigures& scene, const PieceSets& sets, SceneFigures& cut) {
  for (int p = 0; p < kPartCount; ++p)
    cut.count[p] = scene.count[p] > 0 ? static_cast<int>(sets[p].size()) : 0;
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    cut_matrix(scene.root_links[i], sets[kRootPart], sets[m], cut.root_links[i]);
    cut_matrix(scene.chain_links[i], sets[m], sets[m + 1], cut.chain_links[i]);
  }
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& from = scene.covers[p];
    CoverLists& to = cut.covers[p];
    to.start.assign(1, 0);
    to.cells.clear();
    for (int k : sets[p]) {
      to.cells.insert(to.cells.end(), from.cells.begin() + from.start[k],
                      from.cells.begin() + from.start[k + 1]);
      to.start.push_back(static_cast<int>(to.cells.size()));
    }
  }
  cut.coverable_cells = scene.coverable_cells;
  cut.uncoverable_cells = scene.uncoverable_cells;
  cut.cell_column = scene.cell_column;
  cut.cell_row = scene.cell_row;
  cut.offset_sum = scene.offset_sum;
  cut.negative_mass = scene.negative_mass;
  cut.rounding_floor = scene.rounding_floor;
  cut.objective_quantum = scene.objective_quantum;
}

void search_piece(const SceneFigures& scene, const PieceSets& sets,
                  const std::vector<double>* multipliers, const SearchLimits& limits,
                  SceneFigures& cut, PieceResult& result) {
  bool whole = true;
  for (int p = 0; p < kPartCount; ++p)
    whole = whole && static_cast<int>(sets[p].size()) == scene.count[p];
  // The sets are rising, so a set as large as the part's is all of it.
  if (!whole) cut_scene_figures(scene, sets, cut);
  SearchResult found;
  SearchStart start;
  // Over the whole scene the search is the single search, candidates set
  // aside included; in a piece the pairs it compares cost more than the
  // candidates it sets aside save.
  start.set_aside_beaten = whole;
  start.multipliers = multipliers != nullptr && !multipliers->empty() ? multipliers : nullptr;
  result.multipliers.clear();
  start.first_node_multipliers = &result.multipliers;
  search_best_pose(whole ? scene : cut, limits, start, found);
  for (int p = 0; p < kPartCount; ++p)
    result.pose[p] = found.pose[p] < 0 ? -1 : sets[p][found.pose[p]];
  result.value = found.value;
  result.exact = find_exact_objective(scene, result.pose, found.value.credited_cells);
  result.bound = found.bound;
  result.complete = found.complete;
  result.nodes = found.nodes;
}

}  // namespace partsel
