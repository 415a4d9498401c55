// The tree bound of tree_bound.h for a run of multipliers that move a few
// cells at a time, as the subgradient steps move them: each candidate's
// credit and each shared entry's price are kept from one call to the next
// and only the cells whose multipliers changed are added in again.
//
// Same doubles as compute_tree_bound: the multipliers are whole multiples
// of 2^-20 within [0, 20] and at most the 2500 cells of the mask add into
// any term, so every partial sum, term and change of a term is a whole
// multiple of 2^-20 of magnitude at most 50000 < 2^16, 36 bits, which a
// double holds exactly. Adding the changes gives the very sum that adding
// the multipliers does, in any order, and so the same bound, pose and
// min-marginals.
#pragma once

#include <vector>

#include "solver/tree_bound.h"

namespace partsel {

// What the terms need between calls. The credits are the terms' own; the
// bound's unary is written from them at every call, and the bound's
// shared_price is taken to be as the last call left it.
struct BoundTerms {
  bool current = false;  // whether the fields below hold the terms for `multipliers`
  bool indexed = false;  // whether the per-cell lists are laid out for the subproblem
  std::vector<double> multipliers;
  std::vector<double> credit[kPartCount];  // per member: the sum of l over the cells it covers
  // Per cell, the members of part p covering it: covering[p][covering_start[p][c] ..
  // covering_start[p][c + 1] - 1], and likewise the entries of sub.shared[p]
  // that hold it.
  std::vector<int> covering_start[kPartCount], covering[kPartCount];
  std::vector<int> holding_start[kPartCount], holding[kPartCount];
  std::vector<int> changed;
};

// Forgets the terms and indexes kept: to be called after every change of
// the subproblem (gather_subproblem, add_shared_cells) and before the next
// find_tree_bound.
void start_bound_terms(BoundTerms& terms);

// compute_tree_bound(scene, sub, multipliers, options, bound), the terms
// found from the last call's by the cells that changed (afresh at the first
// call after start_bound_terms). `bound` must be the one that the last call
// since start_bound_terms filled, untouched by other calls in between.
void find_tree_bound(const SceneFigures& scene, const Subproblem& sub, const double* multipliers,
                     const TreeBoundOptions& options, BoundTerms& terms, TreeBound& bound);

}  // namespace partsel
