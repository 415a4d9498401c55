#include "solver/tree_bound.h"

#include <algorithm>
#include <limits>

#include "model/objective_terms.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace partsel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The part whose candidates a part's links run to, or -1.
int parent_of(int part) { return kPartModel.parts[part].parent; }

#if defined(__x86_64__) && defined(__GNUC__)
#define PARTSEL_MIN_OF_SUMS_AVX2 1
#include <immintrin.h>
#endif

// min over j < n of a[j] + b[j]. No value is a NaN, and the minimum of the
// same sums does not depend on the order in which they are compared, so
// each of the forms below gives the value of the plain loop: eight sums at
// a time where the processor has AVX2 (asked once), else two at a time.
// Each sum is the one correctly rounded addition in every form; there is
// no fused or reassociated arithmetic.
double min_of_sums_sse2(const double* a, const double* b, int n) {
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

#if defined(PARTSEL_MIN_OF_SUMS_AVX2)
__attribute__((target("avx2"))) double min_of_sums_avx2(const double* a, const double* b, int n) {
  int j = 0;
  __m256d low = _mm256_set1_pd(kInfinity), high = low;
  for (; j + 8 <= n; j += 8) {
    low = _mm256_min_pd(low, _mm256_add_pd(_mm256_loadu_pd(a + j), _mm256_loadu_pd(b + j)));
    high =
        _mm256_min_pd(high, _mm256_add_pd(_mm256_loadu_pd(a + j + 4), _mm256_loadu_pd(b + j + 4)));
  }
  double lanes[4];
  _mm256_storeu_pd(lanes, _mm256_min_pd(low, high));
  double best = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
  for (; j < n; ++j) best = std::min(best, a[j] + b[j]);
  return best;
}

// __builtin_cpu_init first, as this runs among the static initializers.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

double min_of_sums(const double* a, const double* b, int n) {
#if defined(PARTSEL_MIN_OF_SUMS_AVX2)
  if (kHasAvx2) return min_of_sums_avx2(a, b, n);
#endif
  return min_of_sums_sse2(a, b, n);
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

void gather_matrix(const LinkMatrix& from, const std::vector<int>& rows,
                   const std::vector<int>& columns, LinkMatrix& to) {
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

// The links into part p from its parent, or nullptr for the tether, whose
// links cost nothing.
const LinkMatrix* links_into(const Subproblem& sub, int p) {
  if (p == kTetheredPart) return nullptr;
  const int chain = (p - 2) / 2;
  return p % 2 == 0 ? &sub.root_links[chain] : &sub.chain_links[chain];
}

// Beyond this many pairs of a cell the plain bound is left to do the work.
constexpr long kSharedCellBudget = 3000000;

// The terms of row `row` of the links into a part, with the prices of the
// cells that row shares with each child candidate, into `out`; false (and
// nothing written) when the row shares none, so that the caller may use the
// link row as it is.
bool price_row(const LinkMatrix* links, int row, int n, const SharedCells* shared,
               const double* price, std::vector<double>& out) {
  if (shared == nullptr || shared->start[row] == shared->start[row + 1]) return false;
  out.resize(static_cast<std::size_t>(n));
  if (links != nullptr) {
    std::copy(links->row(row), links->row(row) + n, out.begin());
  } else {
    std::fill(out.begin(), out.end(), 0.0);
  }
  for (int e = shared->start[row]; e < shared->start[row + 1]; ++e)
    out[shared->child[e]] += price[e];
  return true;
}

}  // namespace

bool add_shared_cells(const SceneFigures& scene, Subproblem& sub) {
  sub.with_shared_cells = false;
  for (SharedCells& shared : sub.shared) shared = SharedCells{};
  const int cells = scene.coverable_cells;
  // Per part, the members covering each cell.
  std::vector<int> covering_start[kPartCount], covering[kPartCount];
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& covers = sub.covers[p];
    std::vector<int>& start = covering_start[p];
    start.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (int c : covers.cells) ++start[c + 1];
    for (int c = 0; c < cells; ++c) start[c + 1] += start[c];
    covering[p].resize(covers.cells.size());
    std::vector<int> at(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k + 1 < covers.start.size(); ++k) {
      for (int j = covers.start[k]; j < covers.start[k + 1]; ++j)
        covering[p][at[covers.cells[j]]++] = static_cast<int>(k);
    }
  }
  long pairs = 0;
  for (int p = 1; p < kPartCount; ++p) {
    const CoverLists& parent = sub.covers[parent_of(p)];
    for (int c : parent.cells) pairs += covering_start[p][c + 1] - covering_start[p][c];
  }
  if (pairs > kSharedCellBudget) return false;
  // Per parent candidate, the child candidates sharing a cell with it, each
  // with its shared cells: counted per child, then laid out child by child.
  // The parent's cells rise, so each child's cells come out rising, and the
  // children are put in rising order: the same entries as sorting the
  // (child, cell) pairs, without sorting them.
  std::vector<int> shared_count, at, touched;
  for (int p = 1; p < kPartCount; ++p) {
    const CoverLists& parent = sub.covers[parent_of(p)];
    SharedCells& shared = sub.shared[p];
    shared.start.assign(1, 0);
    shared.cell_start.assign(1, 0);
    shared_count.assign(sub.members[p].size(), 0);
    at.resize(sub.members[p].size());
    for (std::size_t i = 0; i + 1 < parent.start.size(); ++i) {
      touched.clear();
      for (int j = parent.start[i]; j < parent.start[i + 1]; ++j) {
        const int c = parent.cells[j];
        for (int e = covering_start[p][c]; e < covering_start[p][c + 1]; ++e) {
          const int child = covering[p][e];
          if (shared_count[child]++ == 0) touched.push_back(child);
        }
      }
      std::sort(touched.begin(), touched.end());
      int next = static_cast<int>(shared.cells.size());
      for (int child : touched) {
        at[child] = next;
        next += shared_count[child];
        shared.child.push_back(child);
        shared.cell_start.push_back(next);
        shared_count[child] = 0;
      }
      shared.cells.resize(static_cast<std::size_t>(next));
      for (int j = parent.start[i]; j < parent.start[i + 1]; ++j) {
        const int c = parent.cells[j];
        for (int e = covering_start[p][c]; e < covering_start[p][c + 1]; ++e)
          shared.cells[at[covering[p][e]]++] = c;
      }
      shared.start.push_back(static_cast<int>(shared.child.size()));
    }
  }
  sub.with_shared_cells = true;
  return true;
}

void gather_subproblem(const SceneFigures& scene, Subproblem& sub, const GatherOptions& options) {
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
      to.cells.insert(to.cells.end(), from.cells.begin() + from.start[k],
                      from.cells.begin() + from.start[k + 1]);
      to.start.push_back(static_cast<int>(to.cells.size()));
    }
  }
  sub.with_shared_cells = false;
  if (options.shared_cells) add_shared_cells(scene, sub);
}

void make_full_subproblem(const SceneFigures& scene, Subproblem& sub) {
  for (int p = 0; p < kPartCount; ++p) {
    sub.members[p].resize(static_cast<std::size_t>(scene.count[p]));
    for (int k = 0; k < scene.count[p]; ++k) sub.members[p][k] = k;
  }
  gather_subproblem(scene, sub, GatherOptions{});
}

// Messages pass up the tree (distal to proximal to root), each part's
// belief being its own term plus the best its children's subtrees add:
//
//   belief[d](j)  = unary[d](j)
//   belief[m](b)  = unary[m](b) + min_j (chain[b][j] + shared[b][j] + belief[d](j))
//   belief[0](o)  = unary[0](o) + sum over m of min_b (root[o][b] + shared[o][b] + belief[m](b))
//                               + min_t (shared[o][t] + unary[1](t))
//
// (shared: the price of the cells the two candidates share, 0 without
// them) and the bound is the minimum of the belief of each part that hangs
// from nothing, plus the cells' own terms. The best pose is read back from
// the root down. Min-marginals pass the other way: what the rest of the
// tree adds to a candidate, given the candidate.
void compute_tree_bound(const SceneFigures& scene, const Subproblem& sub, const double* multipliers,
                        const TreeBoundOptions& options, TreeBound& bound) {
  for (int p = 0; p < kPartCount; ++p) {
    std::vector<double>& unary = bound.unary[p];
    const CoverLists& covers = sub.covers[p];
    unary.resize(sub.members[p].size());
    for (std::size_t k = 0; k < unary.size(); ++k) {
      double credit = 0;
      for (int j = covers.start[k]; j < covers.start[k + 1]; ++j)
        credit += multipliers[covers.cells[j]];
      unary[k] = -credit;
    }
    if (!sub.with_shared_cells || p == kRootPart) continue;
    const SharedCells& shared = sub.shared[p];
    std::vector<double>& price = bound.shared_price[p];
    price.resize(shared.child.size());
    for (std::size_t e = 0; e < price.size(); ++e) {
      double sum = 0;
      for (int j = shared.cell_start[e]; j < shared.cell_start[e + 1]; ++j)
        sum += multipliers[shared.cells[j]];
      price[e] = sum;
    }
  }
  double cells = 0;
  for (int c = 0; c < scene.coverable_cells; ++c)
    cells += std::min(0.0, multipliers[c] - kCellCredit);
  minimise_over_tree(scene, sub, cells,
                     TreePassOptions{sub.with_shared_cells, options.min_marginals}, bound);
}

namespace {

// One pass of the tree program over a subproblem: what the steps of the
// pass below share.
struct TreePass {
  const Subproblem& sub;
  TreeBound& bound;
  bool shared_prices;
  int size[kPartCount];
};

// Whether part p takes part in its parent's program: both have candidates.
bool is_linked(const TreePass& pass, int p) {
  const int parent = parent_of(p);
  return parent >= 0 && pass.size[p] > 0 && pass.size[parent] > 0;
}

// The part that p hangs from, through its links.
int top_of(const TreePass& pass, int p) {
  while (is_linked(pass, p)) p = parent_of(p);
  return p;
}

const SharedCells* shared_cells_of(const TreePass& pass, int p) {
  return pass.shared_prices ? &pass.sub.shared[p] : nullptr;
}

// The message from part p to each candidate r of its parent:
//
//   up_message[p](r) = min_j (link[r][j] + shared[r][j] + belief[p](j))
//
// link being 0 for the tether, shared the price of the cells candidates r
// and j share (0 without shared prices); a tether row that shares no cell
// takes the plain min_j belief[p](j).
void send_up(TreePass& pass, int p) {
  TreeBound& bound = pass.bound;
  const int parent = parent_of(p);
  const LinkMatrix* links = links_into(pass.sub, p);
  const double* belief = bound.belief[p].data();
  const double own_best = *std::min_element(bound.belief[p].begin(), bound.belief[p].end());
  std::vector<double>& message = bound.up_message[p];
  message.resize(static_cast<std::size_t>(pass.size[parent]));
  for (int r = 0; r < pass.size[parent]; ++r) {
    if (price_row(links, r, pass.size[p], shared_cells_of(pass, p), bound.shared_price[p].data(),
                  bound.row)) {
      message[r] = min_of_sums(bound.row.data(), belief, pass.size[p]);
    } else {
      message[r] = links != nullptr ? min_of_sums(links->row(r), belief, pass.size[p]) : own_best;
    }
  }
}

// The first j that attains up_message[p](r): part p's candidate in the best
// pose, given its parent's candidate r.
int best_below(TreePass& pass, int p, int r) {
  TreeBound& bound = pass.bound;
  const LinkMatrix* links = links_into(pass.sub, p);
  const double* belief = bound.belief[p].data();
  if (price_row(links, r, pass.size[p], shared_cells_of(pass, p), bound.shared_price[p].data(),
                bound.row)) {
    return argmin_of_sums(bound.row.data(), belief, pass.size[p]);
  }
  return links != nullptr ? argmin_of_sums(links->row(r), belief, pass.size[p])
                          : argmin_of(bound.belief[p]);
}

// What the rest of the tree adds to each candidate j of part p, given
// rest[r], the best of the tree outside p's subtree with p's parent at r:
//
//   min_marginal[p](j) = belief[p](j) + min_r (rest[r] + link[r][j] + shared[r][j])
//   rest[r]            = min_marginal[parent](r) - up_message[p](r)
//
// Rows that share no cell add the same constant to every candidate when
// the links cost nothing (the tether). `outside` is scratch.
void send_down(TreePass& pass, int p, const std::vector<double>& rest) {
  TreeBound& bound = pass.bound;
  const LinkMatrix* links = links_into(pass.sub, p);
  std::vector<double>& outside = bound.scratch;
  outside.assign(static_cast<std::size_t>(pass.size[p]), kInfinity);
  double plain_best = kInfinity;
  for (int r = 0; r < pass.size[parent_of(p)]; ++r) {
    if (price_row(links, r, pass.size[p], shared_cells_of(pass, p), bound.shared_price[p].data(),
                  bound.row)) {
      lower_to_sums(outside.data(), bound.row.data(), rest[r], pass.size[p]);
    } else if (links != nullptr) {
      lower_to_sums(outside.data(), links->row(r), rest[r], pass.size[p]);
    } else {
      plain_best = std::min(plain_best, rest[r]);
    }
  }
  std::vector<double>& marginal = bound.min_marginal[p];
  marginal.resize(static_cast<std::size_t>(pass.size[p]));
  for (int j = 0; j < pass.size[p]; ++j)
    marginal[j] = bound.belief[p][j] + std::min(outside[j], plain_best);
}

}  // namespace

void minimise_over_tree(const SceneFigures& scene, const Subproblem& sub, double cells,
                        const TreePassOptions& options, TreeBound& bound) {
  TreePass pass{sub, bound, options.shared_prices, {}};
  for (int p = 0; p < kPartCount; ++p) pass.size[p] = static_cast<int>(sub.members[p].size());
  const int* size = pass.size;
  for (int p = 0; p < kPartCount; ++p) bound.belief[p] = bound.unary[p];

  // belief[m](b) = unary[m](b) + up_message[m + 1](b), then the messages up.
  for (int m : kProximalParts) {
    if (is_linked(pass, m + 1)) {
      send_up(pass, m + 1);
      for (int b = 0; b < size[m]; ++b) bound.belief[m][b] += bound.up_message[m + 1][b];
    }
    if (is_linked(pass, m)) send_up(pass, m);
  }
  if (is_linked(pass, kTetheredPart)) send_up(pass, kTetheredPart);
  // The root's belief adds the messages of parts 2, 4, 6, 8 and 1 in this
  // order, so that every bound is found by the same sums.
  for (int o = 0; o < size[kRootPart]; ++o) {
    double& belief = bound.belief[kRootPart][o];
    for (int m : kProximalParts) {
      if (is_linked(pass, m)) belief += bound.up_message[m][o];
    }
    if (is_linked(pass, kTetheredPart)) belief += bound.up_message[kTetheredPart][o];
  }

  // Parts that hang from nothing, each with the best of its subtree.
  double total = 0;
  double subtree_best[kPartCount] = {};
  for (int p = 0; p < kPartCount; ++p) {
    if (size[p] == 0 || is_linked(pass, p)) continue;
    int best = argmin_of(bound.belief[p]);
    bound.argmin[p] = best;
    subtree_best[p] = bound.belief[p][best];
    total += subtree_best[p];
  }
  bound.value = (total + cells) - kCellCredit * scene.uncoverable_cells;

  // The best pose, from each hanging part down.
  if (is_linked(pass, kTetheredPart))
    bound.argmin[kTetheredPart] = best_below(pass, kTetheredPart, bound.argmin[kRootPart]);
  for (int m : kProximalParts) {
    if (is_linked(pass, m)) bound.argmin[m] = best_below(pass, m, bound.argmin[kRootPart]);
    if (is_linked(pass, m + 1)) bound.argmin[m + 1] = best_below(pass, m + 1, bound.argmin[m]);
  }
  if (!options.min_marginals) return;

  // From the root down: a hanging part's min-marginal is its belief.
  std::vector<double> rest;
  for (int p = 0; p < kPartCount; ++p) bound.min_marginal[p] = bound.belief[p];
  for (int p : {kTetheredPart, 2, 3, 4, 5, 6, 7, 8, 9}) {
    if (!is_linked(pass, p)) continue;
    const int parent = parent_of(p);
    rest.resize(static_cast<std::size_t>(size[parent]));
    for (int r = 0; r < size[parent]; ++r)
      rest[r] = bound.min_marginal[parent][r] - bound.up_message[p][r];
    send_down(pass, p, rest);
  }
  // The other hanging parts' subtrees add their best.
  for (int p = 0; p < kPartCount; ++p) {
    if (size[p] == 0) continue;
    double others =
        (total - subtree_best[top_of(pass, p)] + cells) - kCellCredit * scene.uncoverable_cells;
    for (double& value : bound.min_marginal[p]) value += others;
  }
}

}  // namespace partsel
