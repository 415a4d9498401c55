// The k best poses and the margins, timed through the library: reads the
// scene in the current directory, then solves it ROUNDS times with the
// exact engine (figures and search; reading and writing left out) and
// prints one JSON line: the fastest time in milliseconds, the search nodes,
// the number of poses, the status, the best pose and the margins (null
// where none). With BEST 1, SHIFT 0 and MARGINS 0 it is the single solve.
// The benchmark (solve_bench.py --best-sizes) runs it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/input_files.h"
#include "solver/exact_solver.h"

int main(int argc, char** argv) {
  using namespace partsel;
  if (argc != 5) {
    std::fprintf(
        stderr,
        "usage: partsel_best_poses_times ROUNDS BEST SHIFT MARGINS   (in a scene's directory)\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  SolveOptions options;
  options.best = std::atoi(argv[2]);
  options.min_shift = std::atof(argv[3]);
  options.margins = std::atoi(argv[4]) != 0;
  if (rounds < 1 || options.best < 1 || options.best > kMaxBestPoses || !(options.min_shift >= 0)) {
    std::fprintf(stderr, "partsel_best_poses_times: bad arguments\n");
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
  double fastest = INFINITY;
  SceneSolution solution;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    solve_exactly(*store, *mask, options, solution);
    fastest = std::fmin(
        fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::string line =
      "{\"ms\": " + std::to_string(fastest) + ", \"nodes\": " + std::to_string(solution.nodes) +
      ", \"poses\": " + std::to_string(solution.poses.empty() ? 1 : solution.poses.size()) +
      ", \"status\": \"" + status_name(solution.status) + "\", \"picked\": [";
  for (int p = 0; p < kPartCount; ++p) line += (p ? ", " : "") + std::to_string(solution.picked[p]);
  line += "], \"margins\": [";
  for (int p = 0; p < kPartCount; ++p) {
    const double margin = solution.margin[p];
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", margin);
    line +=
        (p ? ", " : "") + std::string(solution.has_margins && !std::isnan(margin) ? text : "null");
  }
  line += "]}";
  std::printf("%s\n", line.c_str());
  return 0;
}
