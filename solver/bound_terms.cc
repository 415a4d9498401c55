#include "solver/bound_terms.h"

namespace partsel {
namespace {

// The cells of each list of `lists` (ids below `cells`), inverted: for each
// cell, the lists holding it, in rising order.
void invert_lists(const std::vector<int>& list_start, const std::vector<int>& list_cells, int cells,
                  std::vector<int>& start, std::vector<int>& holders) {
  start.assign(static_cast<std::size_t>(cells) + 1, 0);
  for (int c : list_cells) ++start[c + 1];
  for (int c = 0; c < cells; ++c) start[c + 1] += start[c];
  holders.resize(list_cells.size());
  std::vector<int> at(start.begin(), start.end() - 1);
  for (std::size_t k = 0; k + 1 < list_start.size(); ++k) {
    for (int j = list_start[k]; j < list_start[k + 1]; ++j)
      holders[at[list_cells[j]]++] = static_cast<int>(k);
  }
}

// The terms moved by the changed cells, each by its multiplier's change.
void add_changes(const Subproblem& sub, const double* multipliers, BoundTerms& terms,
                 TreeBound& bound) {
  for (int c : terms.changed) {
    const double change = multipliers[c] - terms.multipliers[c];
    for (int p = 0; p < kPartCount; ++p) {
      const std::vector<int>& covering = terms.covering[p];
      double* credit = terms.credit[p].data();
      for (int i = terms.covering_start[p][c]; i < terms.covering_start[p][c + 1]; ++i)
        credit[covering[i]] += change;
      if (!prices_shared_cells(sub, p)) continue;
      const std::vector<int>& holding = terms.holding[p];
      double* price = bound.shared_price[p].data();
      for (int i = terms.holding_start[p][c]; i < terms.holding_start[p][c + 1]; ++i)
        price[holding[i]] += change;
    }
  }
}

// The indexes, laid out at the first call that adds changes after a start:
// a node that takes a single pass (most nodes of the ties family, the one
// node of the wide-scores family) never needs them.
void index_terms(const SceneFigures& scene, const Subproblem& sub, BoundTerms& terms) {
  const int cells = scene.coverable_cells;
  for (int p = 0; p < kPartCount; ++p) {
    invert_lists(sub.covers[p].start, sub.covers[p].cells, cells, terms.covering_start[p],
                 terms.covering[p]);
    if (prices_shared_cells(sub, p)) {
      invert_lists(sub.shared[p].cell_start, sub.shared[p].cells, cells, terms.holding_start[p],
                   terms.holding[p]);
    } else {
      terms.holding_start[p].clear();
      terms.holding[p].clear();
    }
  }
  terms.indexed = true;
}

}  // namespace

void start_bound_terms(BoundTerms& terms) {
  terms.current = false;
  terms.indexed = false;
}

void find_tree_bound(const SceneFigures& scene, const Subproblem& sub, const double* multipliers,
                     const TreeBoundOptions& options, BoundTerms& terms, TreeBound& bound) {
  const int cells = scene.coverable_cells;
  // Adding the changes costs a scattered update of every term a changed
  // cell adds into, against reading every cell of every term in order. On
  // the extreme-mask and square families (300 and 500 per part, six
  // scenes, where a step moves 5 to 25 % of the cells on average), summing
  // afresh whenever more than a half, a quarter or an eighth of the terms'
  // cells had changed took 12, 17 and 76 % longer than always adding the
  // changes, so the terms are summed afresh only after a start.
  if (terms.current) {
    if (!terms.indexed) index_terms(scene, sub, terms);
    terms.changed.clear();
    for (int c = 0; c < cells; ++c) {
      if (multipliers[c] != terms.multipliers[c]) terms.changed.push_back(c);
    }
    add_changes(sub, multipliers, terms, bound);
  } else {
    sum_candidate_terms(sub, multipliers, terms.credit, bound.shared_price);
  }
  terms.multipliers.assign(multipliers, multipliers + cells);
  terms.current = true;
  // The unary terms as compute_tree_bound writes them: -0.0 for a credit of 0.
  for (int p = 0; p < kPartCount; ++p) {
    bound.unary[p].resize(terms.credit[p].size());
    for (std::size_t k = 0; k < terms.credit[p].size(); ++k)
      bound.unary[p][k] = -terms.credit[p][k];
  }
  minimise_over_tree(scene, sub, sum_cell_terms(scene, multipliers),
                     TreePassOptions{sub.with_shared_cells, options.min_marginals}, bound);
}

}  // namespace partsel
