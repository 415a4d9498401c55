#include "solver/tree_bound.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace partsel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The part whose candidates a part's links run to, or -1.
constexpr int kParent[kPartCount] = {-1, 0, 0, 2, 0, 4, 0, 6, 0, 8};

// min over j < n of a[j] + b[j]. No value is a NaN, and the minimum of the
// same sums does not depend on the order in which they are compared, so
// this is the value of the plain loop, found two sums at a time.
double min_of_sums(const double* a, const double* b, int n) {
  int j = 0;
  double best = kInfinity;
#if defined(__SSE2__)
  __m128d low = _mm_set1_pd(kInfinity), high = low;
  for (; j + 4 <= n; j += 4) {
    low = _mm_min_pd(low, _mm_add_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(b + j)));
    high = _mm_min_pd(high, _mm_add_pd(_mm_loadu_pd(a + j + 2), _mm_loadu_pd(b + j + 2)));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_min_pd(low, high));
  best = std::min(lanes[0], lanes[1]);
#endif
  for (; j < n; ++j) best = std::min(best, a[j] + b[j]);
  return best;
}

// The first j < n with the smallest a[j] + b[j].
int argmin_of_sums(const double* a, const double* b, int n) {
  int best = 0;
  double best_value = kInfinity;
  for (int j = 0; j < n; ++j) {
    double value = a[j] + b[j];
    if (value < best_value) best_value = value, best = j;
  }
  return best;
}

int argmin_of(const std::vector<double>& values) {
  return static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
}

// out[j] = min(out[j], add + row[j]) for j < n.
void lower_to_sums(double* out, const double* row, double add, int n) {
  for (int j = 0; j < n; ++j) {
    double value = add + row[j];
    out[j] = value < out[j] ? value : out[j];
  }
}

void gather_matrix(const LinkMatrix& from, const std::vector<int>& rows, const std::vector<int>& columns,
                   LinkMatrix& to) {
  to.rows = static_cast<int>(rows.size());
  to.columns = static_cast<int>(columns.size());
  to.cost.resize(static_cast<std::size_t>(to.rows) * to.columns);
  if (from.cost.empty()) {
    to.cost.clear();
    to.rows = to.columns = 0;
    return;
  }
  double* at = to.cost.data();
  for (int r : rows) {
    const double* row = from.row(r);
    for (int c : columns) *at++ = row[c];
  }
}

}  // namespace

void gather_subproblem(const SceneFigures& scene, Subproblem& sub) {
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    gather_matrix(scene.root_links[i], sub.members[kRootPart], sub.members[m], sub.root_links[i]);
    gather_matrix(scene.chain_links[i], sub.members[m], sub.members[m + 1], sub.chain_links[i]);
  }
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& from = scene.covers[p];
    CoverLists& to = sub.covers[p];
    to.start.assign(1, 0);
    to.cells.clear();
    for (int k : sub.members[p]) {
      to.cells.insert(to.cells.end(), from.cells.begin() + from.start[k], from.cells.begin() + from.start[k + 1]);
      to.start.push_back(static_cast<int>(to.cells.size()));
    }
  }
}

void make_full_subproblem(const SceneFigures& scene, Subproblem& sub) {
  for (int p = 0; p < kPartCount; ++p) {
    sub.members[p].resize(static_cast<std::size_t>(scene.count[p]));
    for (int k = 0; k < scene.count[p]; ++k) sub.members[p][k] = k;
  }
  gather_subproblem(scene, sub);
}

// Messages pass up the tree (distal to proximal to root), each part's
// belief being its own term plus the best its children's subtrees add:
//
//   belief[d](j)  = unary[d](j)
//   belief[m](b)  = unary[m](b) + min_j (chain[b][j] + belief[d](j))
//   belief[0](o)  = unary[0](o) + sum over m of min_b (root[o][b] + belief[m](b))
//                               + min_t unary[1](t)
//
// and the bound is the minimum of the belief of each part that hangs from
// nothing, plus the cells' own terms. The best pose is read back from the
// root down. Min-marginals pass the other way: what the rest of the tree
// adds to a candidate, given the candidate.
void compute_tree_bound(const SceneFigures& scene, const Subproblem& sub, const double* multipliers,
                        bool want_min_marginals, TreeBound& bound) {
  for (int p = 0; p < kPartCount; ++p) {
    std::vector<double>& unary = bound.unary[p];
    const CoverLists& covers = sub.covers[p];
    unary.resize(sub.members[p].size());
    for (std::size_t k = 0; k < unary.size(); ++k) {
      double credit = 0;
      for (int j = covers.start[k]; j < covers.start[k + 1]; ++j) credit += multipliers[covers.cells[j]];
      unary[k] = -credit;
    }
  }
  double cells = 0;
  for (int c = 0; c < scene.coverable_cells; ++c) cells += std::min(0.0, multipliers[c] - 20);
  minimise_over_tree(scene, sub, cells, want_min_marginals, bound);
}

void minimise_over_tree(const SceneFigures& scene, const Subproblem& sub, double cells,
                        bool want_min_marginals, TreeBound& bound) {
  int size[kPartCount];
  for (int p = 0; p < kPartCount; ++p) size[p] = static_cast<int>(sub.members[p].size());
  auto linked = [&](int p) { return kParent[p] >= 0 && size[p] > 0 && size[kParent[p]] > 0; };
  for (int p = 0; p < kPartCount; ++p) bound.belief[p] = bound.unary[p];

  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i], d = m + 1;
    if (linked(d)) {
      std::vector<double>& message = bound.up_message[d];
      message.resize(static_cast<std::size_t>(size[m]));
      for (int b = 0; b < size[m]; ++b) {
        message[b] = min_of_sums(sub.chain_links[i].row(b), bound.belief[d].data(), size[d]);
        bound.belief[m][b] += message[b];
      }
    }
    if (linked(m)) {
      std::vector<double>& message = bound.up_message[m];
      message.resize(static_cast<std::size_t>(size[kRootPart]));
      for (int o = 0; o < size[kRootPart]; ++o) {
        message[o] = min_of_sums(sub.root_links[i].row(o), bound.belief[m].data(), size[m]);
      }
    }
  }
  // The root's belief adds the messages of parts 2, 4, 6, 8 and 1 in this
  // order, so that every bound is found by the same sums.
  double tether_best = size[kTetheredPart] > 0 ? bound.belief[kTetheredPart][argmin_of(bound.belief[kTetheredPart])] : 0;
  for (int o = 0; o < size[kRootPart]; ++o) {
    double& belief = bound.belief[kRootPart][o];
    for (int m : kProximalParts) {
      if (linked(m)) belief += bound.up_message[m][o];
    }
    if (linked(kTetheredPart)) belief += tether_best;
  }

  // Parts that hang from nothing, each with the best of its subtree.
  double total = 0;
  double subtree_best[kPartCount] = {};
  for (int p = 0; p < kPartCount; ++p) {
    if (size[p] == 0 || linked(p)) continue;
    int best = argmin_of(bound.belief[p]);
    bound.argmin[p] = best;
    subtree_best[p] = bound.belief[p][best];
    total += subtree_best[p];
  }
  bound.value = (total + cells) - 20.0 * scene.uncoverable_cells;

  // The best pose, from each hanging part down.
  if (linked(kTetheredPart)) bound.argmin[kTetheredPart] = argmin_of(bound.belief[kTetheredPart]);
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i], d = m + 1;
    if (linked(m)) {
      bound.argmin[m] = argmin_of_sums(sub.root_links[i].row(bound.argmin[kRootPart]), bound.belief[m].data(), size[m]);
    }
    if (linked(d)) {
      bound.argmin[d] = argmin_of_sums(sub.chain_links[i].row(bound.argmin[m]), bound.belief[d].data(), size[d]);
    }
  }
  if (!want_min_marginals) return;

  // The part that each part hangs from, through its links.
  auto top_of = [&](int p) {
    while (linked(p)) p = kParent[p];
    return p;
  };
  // Each part's min-marginal within its own subtree, then the rest.
  for (int p = 0; p < kPartCount; ++p) bound.min_marginal[p].assign(static_cast<std::size_t>(size[p]), kInfinity);
  if (size[kRootPart] > 0) bound.min_marginal[kRootPart] = bound.belief[kRootPart];
  if (linked(kTetheredPart)) {
    double rest = subtree_best[kRootPart] - tether_best;
    for (int t = 0; t < size[kTetheredPart]; ++t) {
      bound.min_marginal[kTetheredPart][t] = bound.belief[kTetheredPart][t] + rest;
    }
  } else if (size[kTetheredPart] > 0) {
    bound.min_marginal[kTetheredPart] = bound.belief[kTetheredPart];
  }
  std::vector<double>& outside = bound.scratch;
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i], d = m + 1;
    if (size[m] == 0) {
      if (size[d] > 0) bound.min_marginal[d] = bound.belief[d];
      continue;
    }
    std::vector<double>& proximal = bound.min_marginal[m];
    if (linked(m)) {
      // What the root and its other subtrees add to proximal candidate b.
      outside.assign(static_cast<std::size_t>(size[m]), kInfinity);
      for (int o = 0; o < size[kRootPart]; ++o) {
        double rest = bound.belief[kRootPart][o] - bound.up_message[m][o];
        lower_to_sums(outside.data(), sub.root_links[i].row(o), rest, size[m]);
      }
      for (int b = 0; b < size[m]; ++b) proximal[b] = bound.belief[m][b] + outside[b];
    } else {
      proximal = bound.belief[m];
    }
    if (linked(d)) {
      std::vector<double>& distal = bound.min_marginal[d];
      for (int b = 0; b < size[m]; ++b) {
        double rest = proximal[b] - bound.up_message[d][b];
        lower_to_sums(distal.data(), sub.chain_links[i].row(b), rest, size[d]);
      }
      for (int j = 0; j < size[d]; ++j) distal[j] += bound.unary[d][j];
    }
  }
  for (int p = 0; p < kPartCount; ++p) {
    if (size[p] == 0) continue;
    double rest = (total - subtree_best[top_of(p)] + cells) - 20.0 * scene.uncoverable_cells;
    for (double& value : bound.min_marginal[p]) value += rest;
  }
}

}  // namespace partsel
