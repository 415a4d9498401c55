// The k best poses and the margins, timed through the library: reads the
// scene in the current directory, then times a single solve (figures and
// search), and the k best poses and the margins from figures found in the
// same timed run, each the fastest of ROUNDS. Prints one line per run:
// what ran, milliseconds, the ratio to the single solve, pieces searched
// and nodes. The benchmark (solve_bench.py --best-runs) runs it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/input_files.h"
#include "solver/best_poses.h"
#include "solver/exact_solver.h"
#include "solver/pose_margins.h"
#include "solver/scene_figures.h"

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Run {
  std::string what;
  int count;
  double min_shift;
  bool margins;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace partsel;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (argc > 2 || rounds < 1) {
    std::fprintf(stderr, "usage: partsel_best_poses_times [ROUNDS]   (in a scene's directory)\n");
    return 2;
  }
  auto input = std::make_unique<InputStream>();
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  ReadError error{};
  if (!load_candidates(*input, *store, error) || !load_mask(*input, *mask, error)) {
    std::fprintf(stderr, "partsel_best_poses_times: %s\n", error.message);
    return 1;
  }
  double single = 1e300;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    SceneSolution solution;
    solve_exactly(*store, *mask, SolveOptions{}, solution);
    single = std::min(single, milliseconds_since(start));
  }
  std::printf("%-24s %9.1f ms %7.2f\n", "single solve", single, 1.0);
  const Run kRuns[] = {{"best 1", 1, 0, false},          {"best 10", 10, 0, false},
                       {"best 100", 100, 0, false},      {"best 10 min-shift 10", 10, 10, false},
                       {"best 100 min-shift 10", 100, 10, false}, {"margins", 1, 0, false},
                       {"best 10 and margins", 10, 0, true}};
  for (const Run& run : kRuns) {
    const bool margins_only = run.what == "margins";
    double fastest = 1e300;
    BestPoses poses;
    PoseMargins margins;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      auto figures = std::make_unique<SceneFigures>();
      find_scene_figures(*store, *mask, *figures);
      find_best_poses(*store, *figures, run.count, run.min_shift, SearchLimits{}, poses);
      if (margins_only || run.margins) {
        find_pose_margins(*store, *figures, poses, SearchLimits{}, margins);
      }
      fastest = std::min(fastest, milliseconds_since(start));
    }
    std::printf("%-24s %9.1f ms %7.2f  pieces %ld  nodes %ld  poses %zu\n", run.what.c_str(), fastest,
                fastest / single, poses.pieces_searched, poses.nodes + margins.nodes, poses.poses.size());
  }
  return 0;
}
