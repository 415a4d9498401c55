// The tracker against exhaustive search: every pose of every frame of tiny
// sequences, every chain through them, its cost summed in plain loops; and
// its properties on a generated sequence too large for that.
#include "solver/pose_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geometry/box_coverage.h"
#include "solver/solve_scene.h"
#include "test_support.h"

namespace partsel {
namespace {

struct TinyFrame {
  std::unique_ptr<CandidateStore> store;
  std::unique_ptr<MaskGrid> mask;
};

// Three parts with up to three candidates each, placed about one of two
// placements per part and drifting from frame to frame; now and then a
// part without candidates in one frame only. Scores on a coarse grid, so
// that poses tie.
std::vector<TinyFrame> make_tiny_sequence(std::uint64_t seed, int frame_count) {
  std::mt19937_64 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  const int kParts[] = {0, 2, 3};  // the root and a leg: two links
  double placements[kPartCount][2][4];
  for (int p : kParts) {
    for (auto& placement : placements[p]) {
      const double x = 150 + below(40), y = 140 + below(40), angle = below(8) * 0.7853981633974483;
      const double length = 20 + below(30);
      placement[0] = x, placement[1] = y;
      placement[2] = std::round(x + length * std::cos(angle)),
      placement[3] = std::round(y - length * std::sin(angle));
    }
  }
  std::vector<TinyFrame> frames;
  for (int t = 0; t < frame_count; ++t) {
    testing::PartList parts;
    for (int p : kParts) {
      const int count = below(6) == 0 ? 0 : 1 + below(3);
      for (int k = 0; k < count; ++k) {
        const double* at = placements[p][below(2)];
        const double x1 = at[0] + below(6) + 2 * t, y1 = at[1] + below(6),
                     x2 = at[2] + below(6) + 2 * t, y2 = at[3] + below(6);
        parts[p].push_back({x1, y1, x2, y2, std::atan2(y1 - y2, x2 - x1), (below(13) - 4) / 2.0});
      }
    }
    TinyFrame frame{testing::make_store(parts), testing::make_mask({})};
    for (int row = 16; row <= 27; ++row) {
      for (int column = 18; column <= 28; ++column) {
        if (below(3) == 0) continue;
        frame.mask->cells[row][column] = 1;
        frame.mask->positive_count += 1;
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

struct JudgedPose {
  int pose[kPartCount];
  double objective;
};

std::vector<JudgedPose> every_pose(const CandidateStore& store, const MaskGrid& mask) {
  std::vector<JudgedPose> poses;
  int pose[kPartCount];
  auto n = [&](int p) { return walk_length(store.count[p]); };
  for (int p = 0; p < kPartCount; ++p) pose[p] = n(p) > 0 ? 0 : -1;
  for (;;) {
    JudgedPose& judged = poses.emplace_back();
    std::copy(pose, pose + kPartCount, judged.pose);
    judged.objective = testing::evaluate_choice(store, mask, pose);
    int p = kPartCount - 1;
    for (; p >= 0; --p) {
      if (n(p) > 0 && ++pose[p] < n(p)) break;
      if (n(p) > 0) pose[p] = 0;
    }
    if (p < 0) return poses;
  }
}

double plain_move(const CandidateStore& a_store, const int* a, const CandidateStore& b_store,
                  const int* b) {
  double sum = 0;
  for (int p = 0; p < kPartCount; ++p) {
    if (a[p] < 0 || b[p] < 0) continue;
    const Candidate& u = a_store.candidates[p][a[p]];
    const Candidate& v = b_store.candidates[p][b[p]];
    sum += std::hypot(u.x1 - v.x1, u.y1 - v.y1) + std::hypot(u.x2 - v.x2, u.y2 - v.y2);
  }
  return sum;
}

// The least cost of every chain, each tried in full.
double exhaustive_track(const std::vector<TinyFrame>& frames,
                        const std::vector<std::vector<JudgedPose>>& poses, double smooth) {
  const std::size_t count = frames.size();
  std::vector<std::size_t> at(count, 0);
  double least = std::numeric_limits<double>::infinity();
  for (;;) {
    double cost = 0;
    for (std::size_t t = 0; t < count; ++t) {
      cost += poses[t][at[t]].objective;
      if (t > 0) {
        cost += smooth * plain_move(*frames[t - 1].store, poses[t - 1][at[t - 1]].pose,
                                    *frames[t].store, poses[t][at[t]].pose);
      }
    }
    least = std::min(least, cost);
    std::size_t t = count;
    while (t > 0 && ++at[t - 1] == poses[t - 1].size()) at[--t] = 0;
    if (t == 0) return least;
  }
}

// The track's own figures: the objectives and moves it reports are those of
// the poses it picked, and its total is their sum.
double check_track_figures(const std::vector<TinyFrame>& frames, const TrackResult& track,
                           double smooth) {
  double cost = 0;
  for (std::size_t t = 0; t < frames.size(); ++t) {
    const TrackStep& step = track.steps[t];
    const double objective = testing::evaluate_choice(*frames[t].store, *frames[t].mask, step.pose);
    EXPECT_NEAR(step.objective, objective, 1e-9 * std::max(1.0, std::fabs(objective)))
        << "frame " << t;
    cost += objective;
    if (t > 0) {
      const double move =
          plain_move(*frames[t - 1].store, track.steps[t - 1].pose, *frames[t].store, step.pose);
      EXPECT_NEAR(step.move, move, 1e-9 * std::max(1.0, move)) << "frame " << t;
      cost += smooth * move;
    }
    for (int p = 0; p < kPartCount; ++p) {
      EXPECT_EQ(step.pose[p] < 0, walk_length(frames[t].store->count[p]) == 0)
          << "frame " << t << " part " << p;
    }
  }
  EXPECT_NEAR(track.total, cost, 1e-9 * std::max(1.0, std::fabs(cost)));
  return cost;
}

std::vector<TrackFrame> frames_of(const std::vector<TinyFrame>& frames) {
  std::vector<TrackFrame> view;
  for (const TinyFrame& frame : frames) view.push_back({frame.store.get(), frame.mask.get()});
  return view;
}

// Optimal means optimal over every chain of every pose: the first lists
// hold one to three poses, so the proof must widen wherever a better chain
// leaves them; and the widened lists still hold the optimum.
TEST(PoseTrack, MatchesExhaustiveSearchOverEveryChain) {
  int widened = 0, beyond_first_list = 0, empty_parts = 0, complete_lists = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    const int frame_count = 2 + static_cast<int>(seed % 3);
    const std::vector<TinyFrame> frames = make_tiny_sequence(seed, frame_count);
    std::vector<std::vector<JudgedPose>> poses;
    for (const TinyFrame& frame : frames) {
      poses.push_back(every_pose(*frame.store, *frame.mask));
      for (int p : {0, 2, 3}) empty_parts += frame.store->count[p] == 0;
    }
    for (double smooth : {0.0, 0.25, 3.0}) {
      for (int best : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", W " + std::to_string(smooth) + ", K " +
                     std::to_string(best));
        TrackOptions options;
        options.smooth = smooth;
        options.best = best;
        options.jobs = 1 + static_cast<int>(seed % 2);
        TrackResult track;
        track_poses(frames_of(frames), options, track);
        ASSERT_EQ(track.steps.size(), frames.size());
        EXPECT_EQ(track.status, SolveStatus::kOptimal);
        const double least = exhaustive_track(frames, poses, smooth);
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(least));
        EXPECT_NEAR(check_track_figures(frames, track, smooth), least, tolerance);
        EXPECT_LE(track.bound, least + tolerance);
        EXPECT_GE(track.bound, track.total - tolerance);
        for (std::size_t t = 0; t < frames.size(); ++t) {
          widened += track.widenings[t];
          beyond_first_list += track.steps[t].rank >= best;
          complete_lists += track.list_sizes[t] == static_cast<int>(poses[t].size());
          EXPECT_LT(track.steps[t].rank, track.list_sizes[t]);
        }
      }
    }
  }
  // The sequences do reach the cases.
  EXPECT_GT(widened, 50);
  EXPECT_GT(beyond_first_list, 20);
  EXPECT_GT(empty_parts, 10);
  EXPECT_GT(complete_lists, 50);
}

// Frames of the root part alone, so that a pose is one candidate: each
// frame's candidates are one upright placement moved by each of `shifts`
// (x, y; the move between two of them twice the distance between their
// shifts), and its positive cells are those that its first two candidates
// both cover, and one that only the first covers. So the first candidate is
// the frame's best pose and the second's excess is exactly one cell's
// credit, 20; any other loses the credit of every positive cell it misses.
using Shifts = std::vector<std::vector<std::pair<double, double>>>;

std::vector<TinyFrame> make_root_frames(const Shifts& shifts) {
  std::vector<TinyFrame> frames;
  for (const auto& frame_shifts : shifts) {
    testing::PartList parts;
    for (auto [x, y] : frame_shifts)
      parts[kRootPart].push_back({x, 150 + y, x, 210 + y, -1.5707963267948966, 0});
    TinyFrame frame{testing::make_store(parts), testing::make_mask({})};
    const Candidate& first = frame.store->candidates[kRootPart][0];
    const Candidate& second = frame.store->candidates[kRootPart][1];
    bool alone_added = false;
    for (int row = 1; row <= kGridSize; ++row) {
      for (int column = 1; column <= kGridSize; ++column) {
        const Point centre = cell_centre(column, row);
        if (!box_contains(kRootPart, first, centre)) continue;
        const bool shared = box_contains(kRootPart, second, centre);
        if (!shared && alone_added) continue;
        alone_added = alone_added || !shared;
        frame.mask->cells[row][column] = 1;
        frame.mask->positive_count += 1;
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The excess of each candidate of each root frame over the frame's first.
std::vector<std::vector<double>> root_excesses(const std::vector<TinyFrame>& frames) {
  std::vector<std::vector<double>> excesses;
  for (const TinyFrame& frame : frames) {
    std::vector<double>& row = excesses.emplace_back();
    int pose[kPartCount];
    std::fill(pose, pose + kPartCount, -1);
    double first = 0;
    for (int k = 0; k < walk_length(frame.store->count[kRootPart]); ++k) {
      pose[kRootPart] = k;
      const double objective = testing::evaluate_choice(*frame.store, *frame.mask, pose);
      if (k == 0) first = objective;
      row.push_back(objective - first);
    }
  }
  return excesses;
}

// The proof against the two sides of its relaxation. With one pose listed
// per frame (K = 1) and W = 1:
// - "chain proven": the best poses a (x = 100, then 140) cost 80 in moves.
//   Each frame's second pose c, 8 pixels further out, costs 20 more, and a
//   third, d, stands where the other frame's a stands but misses most of
//   the cells. Both frames outside their lists, with the moves between
//   them free, would cost 20 + 20 < 80, and d next to the other frame's a
//   moves nothing; only the floors (d's excess is past what could beat the
//   chain) and the least move between the frames' remaining candidates (a
//   to a, 80) prove the chain without widening a list.
// - "both outside": the best poses stand 60 pixels apart (120 in moves),
//   the second poses 10 apart, 40 above the middle: 20 + 20 + 20 = 60. One
//   second pose with the other frame's best costs 20 + 2 * 50 = 120 or
//   more, no less than the chain: only a track that leaves both lists beats
//   the chain, which a bound too strong on the moves between two frames
//   outside their lists would miss.
TEST(PoseTrack, ProvesWithFloorsAndMovesBetweenFramesOutsideTheirLists) {
  struct Case {
    const char* name;
    Shifts shifts;
    std::vector<int> ranks;  // of the optimum
    bool widens;
  };
  const Case cases[] = {
      {"chain proven",
       {{{100, 0}, {92, 0}, {140, 0}}, {{140, 0}, {148, 0}, {100, 0}}},
       {0, 0},
       false},
      {"both outside", {{{100, 0}, {125, -40}}, {{160, 0}, {135, -40}}}, {1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TinyFrame> frames = make_root_frames(c.shifts);
    const std::vector<std::vector<double>> excesses = root_excesses(frames);
    for (const std::vector<double>& row : excesses) {
      ASSERT_EQ(row[1], 20);
      for (std::size_t k = 2; k < row.size(); ++k) ASSERT_GT(row[k], 80);
    }
    std::vector<std::vector<JudgedPose>> poses;
    for (const TinyFrame& frame : frames) poses.push_back(every_pose(*frame.store, *frame.mask));
    TrackOptions options;
    options.smooth = 1;
    options.best = 1;
    TrackResult track;
    track_poses(frames_of(frames), options, track);
    EXPECT_EQ(track.status, SolveStatus::kOptimal);
    const double least = exhaustive_track(frames, poses, options.smooth);
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(least));
    EXPECT_NEAR(check_track_figures(frames, track, options.smooth), least, tolerance);
    EXPECT_LE(track.bound, least + tolerance);
    for (std::size_t t = 0; t < frames.size(); ++t) {
      EXPECT_EQ(track.steps[t].rank, c.ranks[t]) << "frame " << t;
      EXPECT_EQ(track.widenings[t] > 0, c.widens) << "frame " << t;
    }
  }
}

// The least track over every pose of every frame, by dynamic programming
// over all pairs of poses of consecutive frames, for frames with too many
// poses for every chain to be tried one by one.
double least_track_over_every_pose(const std::vector<TinyFrame>& frames,
                                   const std::vector<std::vector<JudgedPose>>& poses,
                                   double smooth) {
  std::vector<double> cost;
  for (const JudgedPose& pose : poses[0]) cost.push_back(pose.objective);
  for (std::size_t t = 1; t < frames.size(); ++t) {
    std::vector<double> next;
    for (const JudgedPose& here : poses[t]) {
      double least = std::numeric_limits<double>::infinity();
      for (std::size_t j = 0; j < poses[t - 1].size(); ++j) {
        least = std::min(least,
                         cost[j] + smooth * plain_move(*frames[t - 1].store, poses[t - 1][j].pose,
                                                       *frames[t].store, here.pose));
      }
      next.push_back(least + here.objective);
    }
    cost.swap(next);
  }
  return *std::min_element(cost.begin(), cost.end());
}

// A sequence of `count` frames that make_scene generates into the test's
// temporary folder `name`, read back.
void make_frames(const std::string& name, int candidates, int seed, int count,
                 std::vector<TinyFrame>& frames) {
  const std::string folder = ::testing::TempDir() + name;
  std::filesystem::remove_all(folder);
  const auto run = testing::run_program(
      PARTSEL_MAKE_SCENE_PATH, ".",
      {"--candidates=" + std::to_string(candidates), "--seed=" + std::to_string(seed),
       "--frames=" + std::to_string(count), folder});
  ASSERT_EQ(run.status, 0) << run.err;
  for (int t = 1; t <= count; ++t) {
    TinyFrame& frame = frames.emplace_back(
        TinyFrame{std::make_unique<CandidateStore>(), std::make_unique<MaskGrid>()});
    char frame_name[16];
    std::snprintf(frame_name, sizeof frame_name, "/frame%04d", t);
    testing::load_scene(folder + frame_name, *frame.store, *frame.mask);
  }
}

// Generated frames of every part with two candidates each (1024 poses a
// frame, more than the search tries one by one, so that the candidates'
// floors come from the tree bound at the search's multipliers), against
// the least track over every pose, from no smoothing to smoothing that
// outweighs the frames' own objectives.
TEST(PoseTrack, MatchesEveryPoseOnGeneratedFramesWhoseFloorsComeFromTheTreeBound) {
  std::vector<TinyFrame> frames;
  ASSERT_NO_FATAL_FAILURE(make_frames("pose_track_pairs", 2, 5, 4, frames));
  std::vector<std::vector<JudgedPose>> poses;
  for (const TinyFrame& frame : frames) poses.push_back(every_pose(*frame.store, *frame.mask));
  int beyond_first_list = 0;
  for (double smooth : {0.0, 0.3, 2.0, 20.0}) {
    const double least = least_track_over_every_pose(frames, poses, smooth);
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(least));
    for (int best : {1, 4}) {
      SCOPED_TRACE("W " + std::to_string(smooth) + ", K " + std::to_string(best));
      TrackOptions options;
      options.smooth = smooth;
      options.best = best;
      options.jobs = 2;
      TrackResult track;
      track_poses(frames_of(frames), options, track);
      EXPECT_EQ(track.status, SolveStatus::kOptimal);
      EXPECT_NEAR(check_track_figures(frames, track, smooth), least, tolerance);
      EXPECT_LE(track.bound, least + tolerance);
      for (const TrackStep& step : track.steps) beyond_first_list += step.rank >= best;
    }
  }
  // The smoothing does take the track past the first lists.
  EXPECT_GT(beyond_first_list, 0);
}

// A generated sequence, smoothed hard enough that the frames' first lists do
// not hold the track: the lists widen, the track is proven, it costs no more
// than the frames' own best poses chained, and no more than any track of the
// first lists. Stopped at once, it still has a track and a bound.
TEST(PoseTrack, WidensListsOnAGeneratedSequence) {
  std::vector<TinyFrame> frames;
  ASSERT_NO_FATAL_FAILURE(make_frames("pose_track_sequence", 12, 3, 6, frames));
  TrackOptions options;
  options.smooth = 1;
  options.best = 1;
  TrackResult track, alone;
  track_poses(frames_of(frames), options, track);
  EXPECT_EQ(track.status, SolveStatus::kOptimal);
  int widened = 0;
  for (int count : track.widenings) widened += count;
  EXPECT_GT(widened, 0);
  EXPECT_GT(track.rounds, 1);
  const double cost = check_track_figures(frames, track, options.smooth);
  // The frames' best poses, each alone, chained.
  options.smooth = 0;
  track_poses(frames_of(frames), options, alone);
  double chained = 0;
  for (std::size_t t = 0; t < frames.size(); ++t) {
    chained += alone.steps[t].objective;
    if (t > 0)
      chained += plain_move(*frames[t - 1].store, alone.steps[t - 1].pose, *frames[t].store,
                            alone.steps[t].pose);
  }
  EXPECT_LE(cost, chained + 1e-9 * std::fabs(chained));
  for (int count : alone.widenings) EXPECT_EQ(count, 0);
  // Stopped before any list is done: still a pose per frame, and a bound
  // below the optimum.
  std::atomic<int> stop{1};
  options.smooth = 1;
  options.stop = &stop;
  TrackResult stopped;
  track_poses(frames_of(frames), options, stopped);
  EXPECT_EQ(stopped.status, SolveStatus::kStopped);
  EXPECT_LE(stopped.bound, track.total + 1e-9 * std::fabs(track.total));
  EXPECT_GE(check_track_figures(frames, stopped, 1), track.total - 1e-9 * std::fabs(track.total));
}

}  // namespace
}  // namespace partsel
