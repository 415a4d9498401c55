// What the exact engine needs of a scene, found once before the search:
// every link cost as the model's text states it, and the positive cells
// that each candidate's box covers.
#pragma once

#include <vector>

#include "model/candidate_store.h"
#include "model/mask_grid.h"

namespace partsel {

// The costs of the links between the candidates of a parent part (rows)
// and those of a child part (columns), row by row, less `offset`: every pose
// pays exactly one cost of a matrix that is not empty, so taking the same
// offset off all of them changes no comparison between poses. The offset is
// the least cost where each difference is exact (cost - offset + offset gives
// back the cost), so that every entry is at least 0, and 0 otherwise.
struct LinkMatrix {
  int rows = 0, columns = 0;
  double offset = 0;
  // Every entry is 0: each pose pays the offset and nothing else, so the
  // links tie no choice of one part to the other's.
  bool costs_nothing = false;
  std::vector<double> cost;
  const double* row(int r) const { return cost.data() + static_cast<std::size_t>(r) * columns; }
};

// The cost as the text reads it back, offset added back (exactly).
inline double written_cost(const LinkMatrix& links, int r, int c) {
  return links.row(r)[c] + links.offset;
}

// For each candidate of one part, the cells its box covers: the ids of
// candidate k are cells[start[k]] .. cells[start[k + 1] - 1], rising.
struct CoverLists {
  std::vector<int> start{0};
  std::vector<int> cells;
};

// The four limb chains, in the order the objective walks them: chain i has
// proximal part kProximalParts[i] and distal part kProximalParts[i] + 1.
constexpr int kChainCount = 4;

struct SceneFigures {
  int count[kPartCount] = {};  // candidates of each part, 0 for an empty part
  // A matrix is empty when either of its parts is; the model then has no
  // such links. Root links: [root candidate][proximal candidate].
  LinkMatrix root_links[kChainCount];
  LinkMatrix chain_links[kChainCount];  // [proximal candidate][distal candidate]
  CoverLists covers[kPartCount];
  // Positive cells that some candidate covers get the ids 0, 1, ... in the
  // grid's order. The others have no coverage row, and the model credits
  // them whatever is chosen.
  int coverable_cells = 0;
  int uncoverable_cells = 0;
  std::vector<int> cell_column, cell_row;  // of each coverable cell

  // What the search needs to compare floating-point values safely (see
  // rounding_margin in exact_objective.h): the sum of the matrices' offsets,
  // the largest negative share any pose's terms can have, a bound on the
  // error the offsets and costs' own readings add, and a step that every
  // pose's exact objective (less the offsets) is a whole multiple of.
  double offset_sum = 0;
  double negative_mass = 0;
  double rounding_floor = 0;
  double objective_quantum = 0;
};

void find_scene_figures(const CandidateStore& store, const MaskGrid& mask, SceneFigures& figures);

// The value that the model's six-digit text of `cost` reads back as: the
// cost a reader of the text works with, for each of costs[0 .. count - 1],
// in place.
void round_to_written_costs(double* costs, int count);

// The link costs of a pose, pick[p] being a candidate of every part that
// has any, added in the objective's order: root link, then chain link, of
// parts 2, 4, 6 and 8.
double sum_link_costs(const SceneFigures& figures, const int* pick);

}  // namespace partsel
