// A pose per frame of a sequence, chosen together: the track minimises
//
//   sum over frames t of objective(pose_t)
//     + W * sum over t > 1 of move(pose_{t-1}, pose_t),
//
// where move sums, over the parts that both poses pick a candidate for, the
// distances (Euclidean, in pixels) between their first end points and
// between their second end points.
//
// How: each frame's list, its K_t best poses (best_poses.h, no minimum
// shift), and the best chain through the lists by dynamic programming over
// the frames. Then the proof. Write f_t for frame t's best objective and
// n_t for the least objective of any pose outside t's list (its (K_t+1)-th
// best, or +inf when the list holds every pose). Moves cost nothing less
// than 0, so a track that leaves t's list costs at least
// sum_s f_s - f_t + n_t. The proof uses a sharper form of the same bound:
// the other frames keep their lists' poses and moves (or leave theirs too),
// and the moves next to a frame outside its list are bounded from below
// rather than dropped, by the least moves that the frame's allowed
// candidates allow (part by part: from a neighbour's listed pose, between
// two neighbours' listed poses through one candidate, and between the
// allowed candidates of two neighbouring frames that both left), the least
// such cost found by a forward and a backward pass (pose_track.cc). At
// first every candidate is allowed; then a candidate whose floor (a proven
// lower bound on the objective of every pose that uses it, from the tree
// bound's min-marginals) shows that no pose using it can be in a track
// cheaper than the chain is no longer allowed, and the pass runs again over
// the fewer candidates, while the sets shrink (prove_chain).
// It is never below the plain bound. When it is at least the chain's cost
// for every t, no track beats the chain: it is optimal over every pose of
// every frame. Where it is not, the frames where the relaxation's cheapest
// tracks leave their lists have their lists doubled (the search going on
// from where it ended), and the chain is found again, until proven, or
// until the time limit, the stop flag or the cap on a list ends it with the
// gap.
//
// Numbers: everything is measured from the lists' first poses, so a
// frame's excess e = objective - f_t is the exact difference of two exact
// objectives, correctly rounded (0 exactly on a tie), and n_t - f_t is too.
// The chain's excess R = sum of e + W * sum of moves is a sum of terms that
// are all at least 0, found in doubles: each term and each partial sum
// carries a relative error of at most a few units of 2^-53 per step, and a
// chain of T frames takes fewer than 32 T + 64 steps, so
// R * (1 + (32 T + 64) 2^-52) bounds the true R from above and
// R * (1 - (32 T + 64) 2^-52) from below. The proof lowers each bound by
// the same share of the magnitude of its terms (all at least 0 but an
// unfinished list's n_t - f_t, whose magnitude is added) and compares it
// with the upper end of R, so it holds for the true costs; a chain found by
// the doubles is optimal to within that same relative rounding of its
// excess. Ties between chains go to the lower ranks, the later frames
// first, and are the same for every thread count.
#pragma once

#include <atomic>
#include <limits>
#include <vector>

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "solver/best_poses.h"
#include "solver/scene_solution.h"

namespace partsel {

// W = 0.02 outweighs most swapped limbs of the generated sequences (a swap
// moves a limb's ends by a hundred pixels and more) while a pose outside
// its list rarely beats the chain by the few pixels it could save; K = 5
// proves most frames without widening. docs/tracking.md has the trials.
constexpr double kDefaultSmooth = 0.02;
constexpr int kDefaultTrackBest = 5;
// No list grows past this many poses (the chain's pass over a pair of
// frames takes the product of their lists' sizes).
constexpr int kMaxTrackList = 4096;

struct TrackOptions {
  double smooth = kDefaultSmooth;  // W, at least 0
  int best = kDefaultTrackBest;    // K, the first lists' size, 1 to kMaxTrackList
  // For the whole track, lists and chains together.
  double time_limit_seconds = std::numeric_limits<double>::infinity();
  const std::atomic<int>* stop = nullptr;
  int jobs = 1;                        // frames listed at a time
  std::atomic<int>* listed = nullptr;  // when given, counts the first lists as they are done
};

// A frame as the tracker reads it; the caller keeps both alive.
struct TrackFrame {
  const CandidateStore* store = nullptr;
  const MaskGrid* mask = nullptr;
};

// One frame's part of the track.
struct TrackStep {
  int rank = 0;               // of the chosen pose in the frame's list, from 0
  int pose[kPartCount] = {};  // scene indices, -1 for a part without candidates
  double objective = 0;
  double link_costs = 0;
  int credited_cells = 0;
  double move = 0;  // the distances to the previous frame's pose, not weighted (0 for the first)
};

struct TrackResult {
  std::vector<TrackStep> steps;  // one per frame, in order
  double total = 0;              // sum of objectives + W * sum of moves
  double bound = 0;              // no track costs less
  double gap = 0;                // (total - bound) / max(1, |total|)
  SolveStatus status = SolveStatus::kOptimal;
  std::vector<int> list_sizes;  // per frame, the poses its final list offered the chain
  std::vector<int> widenings;   // per frame, how often its list was doubled
  int rounds = 0;               // chains found
  long nodes = 0;               // search nodes of every list
  double seconds = 0;
};

// The move between two poses of the frames' candidates: the sum over the
// parts both pick of the distances between first end points and between
// second end points, part by part in order.
double pose_move(const CandidateStore& a_store, const int* a, const CandidateStore& b_store,
                 const int* b);

// Tracks `frames` (at least one); see above. Throws std::bad_alloc when
// memory runs short, std::system_error when no thread can be started.
void track_poses(const std::vector<TrackFrame>& frames, const TrackOptions& options,
                 TrackResult& result);

}  // namespace partsel
