// Solves a scene and prints, and optionally draws, the chosen pose.
//
//   partsel_solve [--engine cbc] [--time-limit S] [--relax] [--json] [--picture FILE.svg] [DIR]
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "apps/progress_line.h"
#include "model/input_files.h"
#include "solver/pose_report.h"
#include "solver/scene_solution.h"

namespace {

using namespace partsel;

int usage() {
  std::fprintf(stderr,
               "usage: partsel_solve [--engine cbc] [--time-limit S] [--relax] [--json]\n"
               "                     [--picture FILE.svg] [DIR]\n"
               "  solves the scene whose part1.txt to part10.txt and mask.txt are in DIR\n"
               "  (default: the current directory) and prints the chosen pose\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SolveOptions options;
  bool json = false;
  const char* picture = nullptr;
  const char* directory = ".";
  bool directory_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--relax") == 0) {
      options.kind = ModelKind::kRelaxation;
    } else if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) {
      const char* engine = argv[++i];
      if (std::strcmp(engine, "exact") == 0) {
        options.engine = Engine::kExact;
      } else if (std::strcmp(engine, "cbc") == 0) {
        options.engine = Engine::kCbc;
      } else {
        return usage();
      }
    } else if (std::strcmp(argv[i], "--time-limit") == 0 && i + 1 < argc) {
      char* end = nullptr;
      options.time_limit_seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(options.time_limit_seconds >= 0)) return usage();
    } else if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
      picture = argv[++i];
    } else if (argv[i][0] != '-' && !directory_given) {
      directory = argv[i];
      directory_given = true;
    } else {
      return usage();
    }
  }

  auto input = std::make_unique<InputStream>();
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  input->directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (input->directory_fd < 0) {
    std::fprintf(stderr, "partsel_solve: cannot open the scene directory %s: %s\n", directory,
                 std::strerror(errno));
    return 1;
  }
  ReadError error{};
  if (!load_candidates(*input, *store, error) || !load_mask(*input, *mask, error)) {
    std::fprintf(stderr, "partsel_solve: %s/%s\n", directory, error.message);
    return 1;
  }
  close(input->directory_fd);

  SceneSolution solution;
  std::string reason;
  ProgressLine progress;
  progress.program = "partsel_solve";
  start_progress_line(progress);
  bool solved = solve_scene(*store, *mask, options, solution, reason);
  stop_progress_line(progress);
  if (!solved) {
    std::fprintf(stderr, "partsel_solve: %s: %s\n", directory, reason.c_str());
    return 1;
  }
  std::string report = json ? format_pose_json(solution, *store, directory) : format_pose_table(solution, *store);
  std::fputs(report.c_str(), stdout);
  if (picture != nullptr) {
    std::FILE* file = std::fopen(picture, "w");
    std::string svg = draw_pose_picture(solution, *store, *mask, directory);
    bool ok = file != nullptr && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "partsel_solve: cannot write %s: %s\n", picture, std::strerror(errno));
      return 1;
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "partsel_solve: cannot write the report: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
