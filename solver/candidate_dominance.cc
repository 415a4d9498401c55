#include "solver/candidate_dominance.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace partsel {
namespace {

// Pairs compared in one part at most: enough for every group of copies of
// the benchmark's copies families (50 placements of ten copies, 45 pairs a
// group), few enough that the groups of boxes covering no cell at all in a
// generated scene of 500 per part cost about a millisecond.
constexpr long kPairBudget = 3000;

// How a's costs stand against b's over every link of the part: whether each
// is at most b's, and whether each is below it.
struct Standing {
  bool at_most = true, below = true;
};

void compare_costs(const double* a, const double* b, std::size_t stride, int n,
                   Standing& standing) {
  for (int j = 0; j < n && (standing.at_most || standing.below); ++j) {
    const double x = a[j * stride], y = b[j * stride];
    standing.at_most = standing.at_most && x <= y;
    standing.below = standing.below && x < y;
  }
}

// Candidates a and b of `part` compared over every link matrix that touches
// the part: rows where the part is the parent, columns where it is the child.
Standing compare_links(const SceneFigures& scene, int part, int a, int b) {
  Standing standing;
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& root = scene.root_links[i];
    const LinkMatrix& chain = scene.chain_links[i];
    if (!root.cost.empty() && part == kRootPart)
      compare_costs(root.row(a), root.row(b), 1, root.columns, standing);
    if (!root.cost.empty() && part == m) {
      compare_costs(root.cost.data() + a, root.cost.data() + b,
                    static_cast<std::size_t>(root.columns), root.rows, standing);
    }
    if (!chain.cost.empty() && part == m)
      compare_costs(chain.row(a), chain.row(b), 1, chain.columns, standing);
    if (!chain.cost.empty() && part == m + 1) {
      compare_costs(chain.cost.data() + a, chain.cost.data() + b,
                    static_cast<std::size_t>(chain.columns), chain.rows, standing);
    }
  }
  return standing;
}

}  // namespace

std::uint64_t hash_cells(const CoverLists& covers, int k) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (int j = covers.start[k]; j < covers.start[k + 1]; ++j) {
    hash = (hash ^ static_cast<std::uint64_t>(covers.cells[j])) * 0x100000001b3ULL;
  }
  return hash ^ static_cast<std::uint64_t>(covers.start[k + 1] - covers.start[k]);
}

bool cover_same_cells(const CoverLists& covers, int a, int b) {
  return std::equal(
      covers.cells.begin() + covers.start[a], covers.cells.begin() + covers.start[a + 1],
      covers.cells.begin() + covers.start[b], covers.cells.begin() + covers.start[b + 1]);
}

bool has_no_larger_links(const SceneFigures& scene, int part, int a, int b) {
  return compare_links(scene, part, a, b).at_most;
}

void drop_beaten_candidates(const SceneFigures& scene, std::vector<int> (&members)[kPartCount]) {
  for (int p = 0; p < kPartCount; ++p) {
    std::vector<int>& list = members[p];
    if (list.size() < 2) continue;
    const CoverLists& covers = scene.covers[p];
    // Candidates with the same cells side by side, in list order within.
    std::vector<std::pair<std::uint64_t, int>> keyed;
    for (int k : list) keyed.emplace_back(hash_cells(covers, k), k);
    std::sort(keyed.begin(), keyed.end());
    std::vector<char> beaten(static_cast<std::size_t>(scene.count[p]), 0);
    long pairs = 0;
    for (std::size_t begin = 0, end; begin < keyed.size() && pairs < kPairBudget; begin = end) {
      for (end = begin + 1; end < keyed.size() && keyed[end].first == keyed[begin].first; ++end) {
      }
      for (std::size_t x = begin; x < end && pairs < kPairBudget; ++x) {
        const int a = keyed[x].second;
        if (beaten[a]) continue;
        for (std::size_t y = x + 1; y < end && pairs < kPairBudget; ++y) {
          const int b = keyed[y].second;  // a < b
          if (beaten[b] || !cover_same_cells(covers, a, b)) continue;
          ++pairs;
          const Standing a_to_b = compare_links(scene, p, a, b);
          if (a_to_b.at_most) {
            beaten[b] = 1;
            continue;
          }
          if (compare_links(scene, p, b, a).below) {
            beaten[a] = 1;
            break;
          }
        }
      }
    }
    std::erase_if(list, [&](int k) { return beaten[k] != 0; });
  }
}

}  // namespace partsel
