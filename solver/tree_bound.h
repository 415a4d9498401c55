// A lower bound on the objective of every pose drawn from given candidate
// sets, by Lagrangian relaxation of the coverage rows.
//
// With a multiplier 0 <= l_c <= 20 for each coverable cell c, the credit of
// the cells moves onto the candidates: candidate k earns l_c for every cell
// it covers, and each cell adds min(0, l_c - 20) once. Every pose's
// objective is at least what that gives it (a cell covered by one chosen box
// is priced exactly, one covered twice is paid twice at most l_c each, and
// one covered by none is priced at most), and what is left is a sum of link
// costs and per-candidate terms over the tree of parts, whose minimum a
// dynamic program finds exactly:
//
//   root  0 -- tether -- 1
//         0 -- root link -- m -- chain link -- m + 1    for m = 2, 4, 6, 8
//
// A part whose parent has no candidates hangs from nothing, and its
// subtree is minimised on its own.
//
// Where it is cheap enough, the bound also prices the cells that a
// candidate shares with a candidate of the part it is linked to: a cell
// covered by two linked parts is paid l_c back once. That is still a lower
// bound (the parts covering a cell, with the links between them, form a
// forest, and the credit paid is l_c times its number of trees, at least
// one when any part covers the cell), and it prices the overlaps at the
// joints exactly.
//
// The argument holds for any tree over the parts, not only the model's: a
// link whose matrix costs nothing (every entry equal, taken off as the
// offset) ties nothing, so the program may drop it and link the parts
// through pairs the model has no link for, at cost 0, where their boxes
// overlap the most (choose_part_tree). The tether's links cost nothing
// too, but it stays on the root unless some root or chain link is dropped
// as well, so that the scenes whose links all cost something are bounded
// as before.
#pragma once

#include <vector>

#include "solver/scene_figures.h"

namespace partsel {

// The cells that candidates of a part share with candidates of the part its
// links run to (its parent): for parent candidate i, the entries
// start[i] .. start[i + 1] - 1, each naming a child candidate and the range
// cell_start[e] .. cell_start[e + 1] - 1 of `cells`. Positions are those of
// the subproblem's members.
struct SharedCells {
  std::vector<int> start, child, cell_start, cells;
};

// The model's tree: the root, the tether and the proximal parts on the
// root, each distal part on its proximal part.
constexpr int model_parent(int part) {
  return part == 0 ? -1 : part <= 2 || part % 2 == 0 ? 0 : part - 1;
}

// The candidates still allowed for each part (indices into the scene,
// rising), and the scene's figures cut down to them.
struct Subproblem {
  std::vector<int> members[kPartCount];
  LinkMatrix root_links[kChainCount];
  LinkMatrix chain_links[kChainCount];
  CoverLists covers[kPartCount];
  // The tree the program runs over: each part's parent, -1 for none. Every
  // model link that costs something joins a part to its parent, one way or
  // the other; a chain whose distal part is the parent has its links,
  // transposed ([distal][proximal]), in reversed_chain_links.
  int parent[kPartCount] = {model_parent(0), model_parent(1), model_parent(2), model_parent(3),
                            model_parent(4), model_parent(5), model_parent(6), model_parent(7),
                            model_parent(8), model_parent(9)};
  LinkMatrix reversed_chain_links[kChainCount];
  bool with_shared_cells = false;  // whether `shared` was filled
  SharedCells shared[kPartCount];  // indexed by the child part, any but a part without a parent
};

struct GatherOptions {
  bool shared_cells = false;  // add the shared cells as add_shared_cells does
  // Weigh the overlaps of parts by these multipliers, one per coverable
  // cell, when choosing the tree (every cell alike when nullptr).
  const double* multipliers = nullptr;
};

// Cuts `scene` down to the members already set in `sub`.
void gather_subproblem(const SceneFigures& scene, Subproblem& sub, const GatherOptions& options);

// Chooses the subproblem's tree (choose_part_tree), then finds the cells
// shared by every linked pair of its candidates, unless there are too many
// pairs of a cell to be worth it; returns whether it did
// (sub.with_shared_cells). Without them the tree is the model's.
bool add_shared_cells(const SceneFigures& scene, Subproblem& sub,
                      const double* multipliers = nullptr);

// The subproblem for all candidates of the scene.
void make_full_subproblem(const SceneFigures& scene, Subproblem& sub);

// The messages of the dynamic program and its results, kept between calls
// so that nothing is allocated per bound.
struct TreeBound {
  double value = 0;                        // the bound
  int argmin[kPartCount] = {};             // a pose that attains it, as positions in members
  std::vector<double> unary[kPartCount];   // -(sum of l over the cells a candidate covers)
  std::vector<double> belief[kPartCount];  // best of the subtree below, per candidate
  std::vector<double>
      up_message[kPartCount];  // what part p's subtree adds to its parent's candidates
  std::vector<double> min_marginal[kPartCount];  // the bound with the part fixed to a candidate
  std::vector<double> shared_price[kPartCount];  // per entry of Subproblem::shared: sum of l
  std::vector<double> scratch, row;
};

struct TreeBoundOptions {
  bool min_marginals =
      false;  // also find, for every candidate, the bound over the poses that use it
};

// The bound for `multipliers` (one per coverable cell, each in [0, 20]),
// with one pose that attains it; the shared cells are priced where `sub`
// has them.
void compute_tree_bound(const SceneFigures& scene, const Subproblem& sub, const double* multipliers,
                        const TreeBoundOptions& options, TreeBound& bound);

// Whether the pairs of part p and its parent in the subproblem's tree have
// their shared cells priced.
inline bool prices_shared_cells(const Subproblem& sub, int p) {
  return sub.with_shared_cells && sub.parent[p] >= 0;
}

// The candidates' terms of `multipliers`, each summed in its list's order:
// credit[p][k], the sum of l over the cells that member k of part p covers;
// and, for the parts that prices_shared_cells, shared_price[p][e], the sum
// of l over the cells of entry e of sub.shared[p].
void sum_candidate_terms(const Subproblem& sub, const double* multipliers,
                         std::vector<double> (&credit)[kPartCount],
                         std::vector<double> (&shared_price)[kPartCount]);

// The cells' own terms: the sum, in cell order, of min(0, l - 20).
double sum_cell_terms(const SceneFigures& scene, const double* multipliers);

struct TreePassOptions {
  bool shared_prices = false;  // add the pairs' terms already in bound.shared_price
  bool min_marginals = false;
};

// The same program for per-candidate terms already in bound.unary, the
// cells adding `cells` to the value.
void minimise_over_tree(const SceneFigures& scene, const Subproblem& sub, double cells,
                        const TreePassOptions& options, TreeBound& bound);

}  // namespace partsel
