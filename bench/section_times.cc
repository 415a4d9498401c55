// Where a generator's time goes: reads the scene in the current directory
// once, then writes the integer model to /dev/null again and again, timing
// each group of sections, and prints the fastest time of each group. The
// flushes are real write(2) calls, as in a run; reading and start-up are
// left out. A tool for work on the writers, not a measure of a whole run
// (the benchmark is that).
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lp_writer/sections.h"
#include "model/input_files.h"

namespace {

partsel::InputStream input;
partsel::CandidateStore store;
partsel::MaskGrid mask;
partsel::LpWriter writer;
partsel::SectionScratch scratch;

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace partsel;
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (argc > 2 || rounds < 1) {
    std::fprintf(stderr, "usage: partsel_section_times [ROUNDS]   (in a scene's directory)\n");
    return 2;
  }
  ReadError error{};
  if (!load_candidates(input, store, error) || !load_mask(input, mask, error)) {
    std::fprintf(stderr, "partsel_section_times: %s\n", error.message);
    return 1;
  }
  writer.fd = open("/dev/null", O_WRONLY);

  const char* names[] = {"objective", "link rows", "selection and coverage rows",
                         "bounds, binaries, end", "all"};
  double best[5];
  for (double& b : best) b = 1e300;
  for (int round = 0; round < rounds; ++round) {
    double times[5];
    auto start = std::chrono::steady_clock::now();
    write_objective(writer, scratch, store, mask);
    flush_output(writer);
    times[0] = milliseconds_since(start);
    start = std::chrono::steady_clock::now();
    write_link_constraints(writer, store);
    flush_output(writer);
    times[1] = milliseconds_since(start);
    start = std::chrono::steady_clock::now();
    write_selection_constraints(writer, store);
    write_coverage_constraints(writer, scratch, mask, store);
    flush_output(writer);
    times[2] = milliseconds_since(start);
    start = std::chrono::steady_clock::now();
    write_bounds(writer, mask);
    write_binaries(writer, store);
    write_end(writer);
    flush_output(writer);
    times[3] = milliseconds_since(start);
    times[4] = times[0] + times[1] + times[2] + times[3];
    for (int i = 0; i < 5; ++i) best[i] = times[i] < best[i] ? times[i] : best[i];
  }
  if (writer.error != 0) {
    std::fprintf(stderr, "partsel_section_times: cannot write: %s\n", std::strerror(writer.error));
    return 1;
  }
  std::printf("fastest of %d rounds, ms\n", rounds);
  for (int i = 0; i < 5; ++i) std::printf("%-28s %8.2f\n", names[i], best[i]);
  return 0;
}
