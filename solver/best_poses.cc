#include "solver/best_poses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "solver/piece_search.h"
#include "solver/tree_bound.h"

namespace partsel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

using SharedSet = std::shared_ptr<const std::vector<int>>;

using Piece = PosePiece;

bool end_points_within(double ax, double ay, double bx, double by, double min_shift) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy <= min_shift * min_shift;
}

// Replaces pieces[at] by the pieces of its poses that lie apart from
// `pose`, each with `floor`.
void split_piece(const CandidateStore& store, const SceneFigures& scene, std::vector<Piece>& pieces,
                 std::size_t at, const int* pose, double min_shift, double floor) {
  Piece from = std::move(pieces[at]);
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
  SharedSet near_sets[kPartCount];
  for (int j = 0; j < kPartCount; ++j) {
    near_sets[j] = from.sets[j];
    if (scene.count[j] == 0) continue;  // no candidates: never apart
    auto near = std::make_shared<std::vector<int>>();
    auto apart = std::make_shared<std::vector<int>>();
    for (int k : *from.sets[j]) {
      (candidates_apart(store, j, k, pose[j], min_shift) ? apart : near)->push_back(k);
    }
    if (!apart->empty()) {
      Piece child;
      for (int i = 0; i < kPartCount; ++i)
        child.sets[i] = i < j ? near_sets[i] : i == j ? apart : from.sets[i];
      child.floor = floor;
      child.multipliers = from.multipliers;
      pieces.push_back(std::move(child));
    }
    // No candidate near the pose's: the rest of the piece is apart, and in
    // the child just made.
    if (near->empty()) return;
    near_sets[j] = std::move(near);
  }
}

void search_into(const SceneFigures& scene, Piece& piece, const SearchLimits& limits,
                 SceneFigures& cut, PieceResult& found) {
  PieceSets sets;
  for (int p = 0; p < kPartCount; ++p) sets[p] = *piece.sets[p];
  search_piece(scene, sets, piece.multipliers.get(), limits, cut, found);
  if (!found.multipliers.empty()) {
    piece.multipliers = std::make_shared<const std::vector<double>>(std::move(found.multipliers));
  }
  std::copy(found.pose, found.pose + kPartCount, piece.best.pose);
  piece.best.value = found.value;
  piece.best.exact = found.exact;
}

// One pass of the tree bound over the piece at the multipliers it starts
// from, as a bound on the objective of its poses: the bound less its
// rounding margin, offsets added back and the rounding of that sum taken
// off, as the search's own bound is made. The figures cut down to the piece
// lend their matrices to the subproblem for the pass, so that no third copy
// of them is made.
double quick_floor(const SceneFigures& scene, const Piece& piece, SceneFigures& cut,
                   Subproblem& sub, TreeBound& bound) {
  PieceSets sets;
  for (int p = 0; p < kPartCount; ++p) sets[p] = *piece.sets[p];
  cut_scene_figures(scene, sets, cut);
  for (int i = 0; i < kChainCount; ++i) {
    std::swap(sub.root_links[i], cut.root_links[i]);
    std::swap(sub.chain_links[i], cut.chain_links[i]);
  }
  for (int p = 0; p < kPartCount; ++p) {
    std::swap(sub.covers[p], cut.covers[p]);
    sub.members[p] = std::move(sets[p]);
  }
  sub.with_shared_cells = false;
  compute_tree_bound(scene, sub, piece.multipliers->data(), TreeBoundOptions{}, bound);
  for (int i = 0; i < kChainCount; ++i) {
    std::swap(sub.root_links[i], cut.root_links[i]);
    std::swap(sub.chain_links[i], cut.chain_links[i]);
  }
  for (int p = 0; p < kPartCount; ++p) std::swap(sub.covers[p], cut.covers[p]);
  return floor_with_offsets(scene, bound.value - rounding_margin(scene, bound.value));
}

}  // namespace

bool candidates_apart(const CandidateStore& store, int part, int a, int b, double min_shift) {
  if (a == b) return false;
  if (min_shift == 0) return true;
  const Candidate& x = store.candidates[part][a];
  const Candidate& y = store.candidates[part][b];
  return !(end_points_within(x.x1, x.y1, y.x1, y.y1, min_shift) &&
           end_points_within(x.x2, x.y2, y.x2, y.y2, min_shift));
}

bool poses_apart(const CandidateStore& store, const int* a, const int* b, double min_shift) {
  for (int p = 0; p < kPartCount; ++p) {
    if (a[p] >= 0 && b[p] >= 0 && candidates_apart(store, p, a[p], b[p], min_shift)) return true;
  }
  return false;
}

int compare_ranked(const RankedPose& a, const RankedPose& b) {
  // Correct rounding keeps order, so unequal roundings settle it.
  if (a.value.objective != b.value.objective) return a.value.objective < b.value.objective ? -1 : 1;
  const int sign = compare_exact(a.exact, b.exact);
  if (sign != 0) return sign;
  for (int p = 0; p < kPartCount; ++p) {
    if (a.pose[p] != b.pose[p]) return a.pose[p] < b.pose[p] ? -1 : 1;
  }
  return 0;
}

namespace {

// The search from `pieces` on, with result.poses those already listed;
// with `keep`, the last pose listed splits its piece too, so that the
// pieces hold every pose not listed.
void list_from_pieces(const CandidateStore& store, const SceneFigures& scene, int count,
                      double min_shift, const SearchLimits& limits, bool keep,
                      std::vector<Piece>& pieces, BestPoses& result) {
  auto cut = std::make_unique<SceneFigures>();
  auto sub = std::make_unique<Subproblem>();
  auto bound = std::make_unique<TreeBound>();
  PieceResult found;
  while (static_cast<int>(result.poses.size()) < count) {
    // The best of the searched pieces' best poses, and the lowest floor of
    // the others.
    std::size_t best = pieces.size(), lowest = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].searched) {
        if (best == pieces.size() || compare_ranked(pieces[i].best, pieces[best].best) < 0)
          best = i;
      } else if (lowest == pieces.size() || pieces[i].floor < pieces[lowest].floor) {
        lowest = i;
      }
    }
    if (best == pieces.size() && lowest == pieces.size()) break;  // every pose listed or ruled out
    // An unsearched piece may hold a pose as good as the best found unless
    // its floor lies above that pose's rounded objective.
    if (lowest < pieces.size() &&
        (best == pieces.size() || !(pieces[lowest].floor > pieces[best].best.value.objective))) {
      Piece& piece = pieces[lowest];
      PieceSets check;
      for (int p = 0; p < kPartCount; ++p) check[p] = *piece.sets[p];
      if (!piece_has_poses(scene, check)) {
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(lowest));
        continue;
      }
      // A pass of the bound is far cheaper than a search, and often shows
      // that the piece cannot hold the next pose.
      if (!piece.bounded && piece.multipliers) {
        piece.bounded = true;
        piece.floor = std::max(piece.floor, quick_floor(scene, piece, *cut, *sub, *bound));
        continue;
      }
      search_into(scene, piece, limits, *cut, found);
      if (++result.pieces_searched == 1 && piece.multipliers)
        result.first_multipliers = *piece.multipliers;
      result.nodes += found.nodes;
      if (!found.complete) {
        double bound = found.bound;
        for (const Piece& other : pieces) {
          if (&other != &piece)
            bound = std::min(bound, other.searched ? other.best.value.objective : other.floor);
        }
        result.next_bound = bound;
        result.proven = static_cast<int>(result.poses.size());
        if (result.poses.empty()) result.poses.push_back(piece.best);
        return;
      }
      piece.searched = true;
      piece.floor = piece.best.value.objective;
      continue;
    }
    const RankedPose next = pieces[best].best;
    const RankedPose* near = nullptr;
    if (min_shift > 0) {
      for (const RankedPose& listed : result.poses) {
        if (!poses_apart(store, next.pose, listed.pose, min_shift)) {
          near = &listed;
          break;
        }
      }
    }
    if (near != nullptr) {
      split_piece(store, scene, pieces, best, near->pose, min_shift, next.value.objective);
      continue;
    }
    result.poses.push_back(next);
    if (keep || static_cast<int>(result.poses.size()) < count) {
      split_piece(store, scene, pieces, best, next.pose, min_shift, next.value.objective);
    }
  }
  result.proven = static_cast<int>(result.poses.size());
  result.complete = true;
}

void start_pieces(const SceneFigures& scene, std::vector<Piece>& pieces) {
  pieces.assign(1, Piece{});
  for (int p = 0; p < kPartCount; ++p) {
    auto all = std::make_shared<std::vector<int>>(static_cast<std::size_t>(scene.count[p]));
    for (int k = 0; k < scene.count[p]; ++k) (*all)[k] = k;
    pieces[0].sets[p] = std::move(all);
  }
}

}  // namespace

void find_best_poses(const CandidateStore& store, const SceneFigures& scene, int count,
                     double min_shift, const SearchLimits& limits, BestPoses& result) {
  result = BestPoses{};
  result.min_shift = min_shift;
  std::vector<Piece> pieces;
  start_pieces(scene, pieces);
  list_from_pieces(store, scene, count, min_shift, limits, false, pieces, result);
}

void find_more_best_poses(const CandidateStore& store, const SceneFigures& scene, int count,
                          double min_shift, const SearchLimits& limits, BestPosesRest& rest,
                          BestPoses& result) {
  if (!rest.started) {
    result = BestPoses{};
    result.min_shift = min_shift;
    start_pieces(scene, rest.pieces);
    rest.started = true;
  }
  list_from_pieces(store, scene, count, min_shift, limits, true, rest.pieces, result);
  if (!result.complete) rest = BestPosesRest{};
}

}  // namespace partsel
