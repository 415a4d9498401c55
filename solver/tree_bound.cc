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

static_assert(model_parent(1) == 0 && model_parent(4) == 0 && model_parent(9) == 8);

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
  to.costs_nothing = from.costs_nothing;
  if (from.cost.empty()) {
    to.cost.clear();
    to.rows = to.columns = 0;
    return;
  }
  // Cut down to some rows and columns, links that cost something in the
  // scene may cost nothing in the subproblem.
  double* at = to.cost.data();
  bool zero = true;
  for (int r : rows) {
    const double* row = from.row(r);
    for (int c : columns) zero = zero && row[c] == 0, *at++ = row[c];
  }
  to.costs_nothing = zero;
}

// The model's links into part p from model_parent(p); nullptr for the
// tether, whose links cost nothing.
const LinkMatrix* model_links_into(const Subproblem& sub, int p) {
  if (p == kTetheredPart || p == kRootPart) return nullptr;
  const int chain = (p - 2) / 2;
  return p % 2 == 0 ? &sub.root_links[chain] : &sub.chain_links[chain];
}

// Whether the model's links into p cost something: they must then join p
// to its parent in the tree.
bool model_link_costs_something(const Subproblem& sub, int p) {
  const LinkMatrix* links = model_links_into(sub, p);
  return links != nullptr && !links->cost.empty() && !links->costs_nothing;
}

// The links into part p from its parent in the tree, rows the parent's
// candidates, or nullptr where they cost nothing: the tether, a link of
// the model whose matrix costs nothing, or a pair the model does not link.
const LinkMatrix* links_into(const Subproblem& sub, int p) {
  const int parent = sub.parent[p];
  const LinkMatrix* links = nullptr;
  if (parent == model_parent(p)) {
    links = model_links_into(sub, p);
  } else if (p >= 2 && p % 2 == 0 && parent == p + 1) {
    links = &sub.reversed_chain_links[(p - 2) / 2];
  }
  return links != nullptr && !links->costs_nothing ? links : nullptr;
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

namespace {

// The order in which a part's children add their messages to its belief,
// and in which the tree is laid out: the tether last, so that over the
// model's tree the root adds the messages of parts 2, 4, 6, 8 and 1 in this
// order, as the bound always has.
constexpr int kChildOrder[kPartCount - 1] = {2, 3, 4, 5, 6, 7, 8, 9, 1};

int find_set(int* set, int p) {
  while (set[p] != p) p = set[p] = set[set[p]];
  return p;
}

// Sets sub.parent to a tree with every model link that costs something,
// the other pairs of parts joined where their candidates overlap the most.
// `count` holds, per part, the number of members covering each cell;
// `pairs` is what the shared cells of the tree's pairs will hold (see
// add_shared_cells), which the pairs chosen keep within `budget`.
//
// A pair's weight is the credit its boxes would count twice if each part
// took a member at random: the sum over cells of l_c times the shares of
// both parts' members that cover it. Any pair but those may join the
// tree: the tether's, a pair whose links cost nothing and one the model
// does not link all add no link cost on it. They are taken heaviest first
// (Kruskal's order), so that the overlaps left unpriced are the lightest.
void choose_part_tree(const SceneFigures& scene, Subproblem& sub, const std::vector<int>* count,
                      const double* multipliers, long budget, long& pairs) {
  auto pair_count = [&](int p, int q) {
    long sum = 0;
    for (int c = 0; c < scene.coverable_cells; ++c)
      sum += static_cast<long>(count[p][c]) * count[q][c];
    return sum;
  };
  bool any_dropped = false;
  for (int p = 2; p < kPartCount; ++p) {
    const LinkMatrix* links = model_links_into(sub, p);
    any_dropped = any_dropped || (!links->cost.empty() && links->costs_nothing);
  }
  pairs = 0;
  for (int p = 0; p < kPartCount; ++p) sub.parent[p] = model_parent(p);
  if (!any_dropped) {
    for (int p = 1; p < kPartCount; ++p) pairs += pair_count(p, model_parent(p));
    return;
  }
  int set[kPartCount];
  std::vector<int> linked[kPartCount];
  for (int p = 0; p < kPartCount; ++p) set[p] = p;
  for (int p = 2; p < kPartCount; ++p) {
    if (!model_link_costs_something(sub, p)) continue;
    set[find_set(set, p)] = find_set(set, model_parent(p));
    linked[p].push_back(model_parent(p));
    linked[model_parent(p)].push_back(p);
    pairs += pair_count(p, model_parent(p));
  }
  struct Pair {
    double weight;
    int p, q;
    long shared;  // pair_count(p, q)
  };
  std::vector<Pair> free_pairs;
  for (int p = 0; p < kPartCount; ++p) {
    const double p_members = static_cast<double>(sub.members[p].size());
    for (int q = p + 1; q < kPartCount && p_members > 0; ++q) {
      const double q_members = static_cast<double>(sub.members[q].size());
      if (q_members == 0 || find_set(set, p) == find_set(set, q)) continue;
      double weight = 0;
      long shared = 0;
      for (int c = 0; c < scene.coverable_cells; ++c) {
        const double l = multipliers != nullptr ? multipliers[c] : kCellCredit;
        weight += l * static_cast<double>(count[p][c]) * static_cast<double>(count[q][c]);
        shared += static_cast<long>(count[p][c]) * count[q][c];
      }
      weight /= p_members * q_members;
      if (weight > 0) free_pairs.push_back({weight, p, q, shared});
    }
  }
  std::stable_sort(free_pairs.begin(), free_pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.weight > b.weight; });
  for (const Pair& pair : free_pairs) {
    if (find_set(set, pair.p) == find_set(set, pair.q)) continue;
    if (pairs + pair.shared > budget) continue;
    pairs += pair.shared;
    set[find_set(set, pair.p)] = find_set(set, pair.q);
    linked[pair.p].push_back(pair.q);
    linked[pair.q].push_back(pair.p);
  }
  // Each tree hangs from its least part, the root where it has candidates.
  bool placed[kPartCount] = {};
  int queue[kPartCount];
  for (int top = 0; top < kPartCount; ++top) {
    if (placed[top]) continue;
    int size = 0;
    queue[size++] = top;
    placed[top] = true;
    sub.parent[top] = -1;
    for (int at = 0; at < size; ++at) {
      for (int q : linked[queue[at]]) {
        if (placed[q]) continue;
        placed[q] = true;
        sub.parent[q] = queue[at];
        queue[size++] = q;
      }
    }
  }
}

// The chain links of each chain whose distal part is the parent in the
// tree, transposed.
void gather_reversed_chains(Subproblem& sub) {
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& from = sub.chain_links[i];
    LinkMatrix& to = sub.reversed_chain_links[i];
    to.costs_nothing = from.costs_nothing;
    if (sub.parent[m] != m + 1 || from.cost.empty() || from.costs_nothing) {
      to.rows = to.columns = 0;
      to.cost.clear();
      continue;
    }
    to.rows = from.columns;
    to.columns = from.rows;
    to.cost.resize(from.cost.size());
    for (int r = 0; r < from.rows; ++r) {
      const double* row = from.row(r);
      for (int c = 0; c < from.columns; ++c)
        to.cost[static_cast<std::size_t>(c) * to.columns + r] = row[c];
    }
  }
}

}  // namespace

bool add_shared_cells(const SceneFigures& scene, Subproblem& sub, const double* multipliers) {
  sub.with_shared_cells = false;
  for (SharedCells& shared : sub.shared) shared = SharedCells{};
  const int cells = scene.coverable_cells;
  // Per part, the members covering each cell.
  std::vector<int> covering_start[kPartCount], covering[kPartCount], count[kPartCount];
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& covers = sub.covers[p];
    std::vector<int>& start = covering_start[p];
    count[p].assign(static_cast<std::size_t>(cells), 0);
    for (int c : covers.cells) ++count[p][c];
    start.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (int c = 0; c < cells; ++c) start[c + 1] = start[c] + count[p][c];
    covering[p].resize(covers.cells.size());
    std::vector<int> at(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k + 1 < covers.start.size(); ++k) {
      for (int j = covers.start[k]; j < covers.start[k + 1]; ++j)
        covering[p][at[covers.cells[j]]++] = static_cast<int>(k);
    }
  }
  long pairs = 0;
  choose_part_tree(scene, sub, count, multipliers, kSharedCellBudget, pairs);
  if (pairs > kSharedCellBudget) {
    for (int p = 0; p < kPartCount; ++p) sub.parent[p] = model_parent(p);
    return false;
  }
  gather_reversed_chains(sub);
  // Per parent candidate, the child candidates sharing a cell with it, each
  // with its shared cells: counted per child, then laid out child by child.
  // The parent's cells rise, so each child's cells come out rising, and the
  // children are put in rising order: the same entries as sorting the
  // (child, cell) pairs, without sorting them.
  std::vector<int> shared_count, at, touched;
  for (int p = 0; p < kPartCount; ++p) {
    if (sub.parent[p] < 0) continue;
    const CoverLists& parent = sub.covers[sub.parent[p]];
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
  for (int p = 0; p < kPartCount; ++p) sub.parent[p] = model_parent(p);
  if (options.shared_cells) add_shared_cells(scene, sub, options.multipliers);
}

void make_full_subproblem(const SceneFigures& scene, Subproblem& sub) {
  for (int p = 0; p < kPartCount; ++p) {
    sub.members[p].resize(static_cast<std::size_t>(scene.count[p]));
    for (int k = 0; k < scene.count[p]; ++k) sub.members[p][k] = k;
  }
  gather_subproblem(scene, sub, GatherOptions{});
}

// Messages pass up the tree (sub.parent), each part's belief being its own
// term plus the best its children's subtrees add:
//
//   belief[p](r) = unary[p](r) + sum over children q of min_j (link[r][j] + shared[r][j]
//                                                               + belief[q](j))
//
// (link: the links into q, 0 where they cost nothing; shared: the price of
// the cells the two candidates share, 0 without them); over the model's
// tree that is chain links into the proximal parts and root links and the
// tether into the root. The bound is the minimum of the belief of each
// part that hangs from nothing, plus the cells' own terms. The best pose
// is read back from the top down. Min-marginals pass the other way: what
// the rest of the tree adds to a candidate, given the candidate.
void compute_tree_bound(const SceneFigures& scene, const Subproblem& sub, const double* multipliers,
                        const TreeBoundOptions& options, TreeBound& bound) {
  sum_candidate_terms(sub, multipliers, bound.unary, bound.shared_price);
  // The unary terms are the credits negated (-0.0 for a credit of 0).
  for (std::vector<double>& unary : bound.unary) {
    for (double& term : unary) term = -term;
  }
  minimise_over_tree(scene, sub, sum_cell_terms(scene, multipliers),
                     TreePassOptions{sub.with_shared_cells, options.min_marginals}, bound);
}

void sum_candidate_terms(const Subproblem& sub, const double* multipliers,
                         std::vector<double> (&credit)[kPartCount],
                         std::vector<double> (&shared_price)[kPartCount]) {
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& covers = sub.covers[p];
    credit[p].resize(sub.members[p].size());
    for (std::size_t k = 0; k < credit[p].size(); ++k) {
      double sum = 0;
      for (int j = covers.start[k]; j < covers.start[k + 1]; ++j)
        sum += multipliers[covers.cells[j]];
      credit[p][k] = sum;
    }
    if (!prices_shared_cells(sub, p)) continue;
    const SharedCells& shared = sub.shared[p];
    std::vector<double>& price = shared_price[p];
    price.resize(shared.child.size());
    for (std::size_t e = 0; e < price.size(); ++e) {
      double sum = 0;
      for (int j = shared.cell_start[e]; j < shared.cell_start[e + 1]; ++j)
        sum += multipliers[shared.cells[j]];
      price[e] = sum;
    }
  }
}

double sum_cell_terms(const SceneFigures& scene, const double* multipliers) {
  double cells = 0;
  for (int c = 0; c < scene.coverable_cells; ++c)
    cells += std::min(0.0, multipliers[c] - kCellCredit);
  return cells;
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
  const int parent = pass.sub.parent[p];
  return parent >= 0 && pass.size[p] > 0 && pass.size[parent] > 0;
}

// The part that p hangs from, through its links.
int top_of(const TreePass& pass, int p) {
  while (is_linked(pass, p)) p = pass.sub.parent[p];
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
  const int parent = pass.sub.parent[p];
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
  for (int r = 0; r < pass.size[pass.sub.parent[p]]; ++r) {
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
  // The parts from each hanging part down, every part after its parent.
  int order[kPartCount];
  int placed = 0;
  for (int top = 0; top < kPartCount; ++top) {
    if (is_linked(pass, top)) continue;
    order[placed++] = top;
    for (int at = placed - 1; at < placed; ++at) {
      for (int q : kChildOrder) {
        if (sub.parent[q] == order[at] && is_linked(pass, q)) order[placed++] = q;
      }
    }
  }

  // Messages up, children before parents: each belief adds its children's
  // messages in kChildOrder, so that every bound is found by the same sums.
  for (int i = kPartCount - 1; i >= 0; --i) {
    const int p = order[i];
    for (int q : kChildOrder) {
      if (sub.parent[q] != p || !is_linked(pass, q)) continue;
      const double* message = bound.up_message[q].data();
      for (int r = 0; r < size[p]; ++r) bound.belief[p][r] += message[r];
    }
    if (is_linked(pass, p)) send_up(pass, p);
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
  for (int p : order) {
    if (is_linked(pass, p)) bound.argmin[p] = best_below(pass, p, bound.argmin[sub.parent[p]]);
  }
  if (!options.min_marginals) return;

  // From the hanging parts down: a hanging part's min-marginal is its belief.
  std::vector<double> rest;
  for (int p = 0; p < kPartCount; ++p) bound.min_marginal[p] = bound.belief[p];
  for (int p : order) {
    if (!is_linked(pass, p)) continue;
    const int parent = sub.parent[p];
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
