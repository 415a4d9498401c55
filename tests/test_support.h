// Helpers shared by the tests: stores built in memory, scenes written to
// temporary directories, the writer's output captured as a string, and the
// built programs run in a directory.
#pragma once

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lp_writer/lp_writer.h"
#include "lp_writer/sections.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "model/truth_file.h"

namespace partsel::testing {

// A value as C's printf("%.6g") writes it: the form of every cost in the model.
std::string printf_six_digits(double value);

// Candidates of a few parts; the other parts get count 0.
using PartList = std::map<int, std::vector<Candidate>>;

// The box from (x, y) at `angle` over `length` pixels, its second end point
// rounded to whole pixels: how the random scenes of the tests place a limb.
inline Candidate limb_from(double x, double y, double angle, double length, double score) {
  return {x,
          y,
          std::round(x + length * std::cos(angle)),
          std::round(y - length * std::sin(angle)),
          angle,
          score};
}

std::unique_ptr<CandidateStore> make_store(const PartList& parts);

// A mask whose only positive cells are the given (column, row) pairs, with value 1.
std::unique_ptr<MaskGrid> make_mask(std::initializer_list<std::pair<int, int>> positive_cells);

// The section writers' scratch for the tests, which write one model at a time.
SectionScratch& scratch();

// Everything `write` sends through a writer, as one string. The writer is
// followed in memory by guard bytes; a test fails when any of them changed,
// that is when the writer wrote past its buffer and the buffer's slack.
template <typename Write>
std::string written_text(Write&& write);

// The same, into the file at `path`, for texts too large to hold.
template <typename Write>
void written_file(const std::string& path, Write&& write);

// Everything `write` sends to a C stream, as one string.
template <typename Write>
std::string stream_text(Write&& write);

// "" for equal texts; otherwise where they first differ: the line number and
// the two lines (or the end of the shorter text). Whole-text comparisons
// check that it is "", so that a failure shows the line.
std::string first_difference(std::string_view ours, std::string_view expected);

// The same for two files, which may be far larger than memory should hold.
std::string first_file_difference(const std::string& ours_path, const std::string& expected_path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// A fresh empty directory, removed with its files when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

// Writes part1.txt to part10.txt (count and one record per line) and mask.txt.
void write_scene(const std::string& directory, const PartList& parts,
                 std::initializer_list<std::pair<int, int>> positive_cells);

struct RunResult {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in `directory`. `stdout_path` redirects
// standard output to a file ("" captures it, "-" leaves it closed). When
// captured, at most `read_limit` bytes are read before the pipe is closed.
RunResult run_program(const std::string& program, const std::string& directory,
                      const std::vector<std::string>& arguments = {},
                      const std::string& stdout_path = "",
                      std::size_t read_limit = std::string::npos);

// Runs the filter `program` with `input` on its standard input: from a file
// when `piece` is 0, otherwise through a pipe, written `piece` bytes at a
// time with a short pause between, so that the filter's reads mostly end
// at those boundaries. `stdout_path` as for run_program.
RunResult run_filter(const std::string& program, const std::string& input, std::size_t piece,
                     const std::string& stdout_path = "");

// Starts `program` as run_program does (in `directory`, the signals that end
// a run at their default action), with standard output and standard error
// going to the given files, and returns at once with its process id.
int start_program(const std::string& program, const std::string& directory,
                  const std::vector<std::string>& arguments, const std::string& stdout_path,
                  const std::string& stderr_path);

// Waits for a started program: its exit status, or 128 + signal.
int wait_program(int pid);

// Programs started while the object lives run with this soft limit on
// `resource` (RLIMIT_FSIZE, RLIMIT_NOFILE, RLIMIT_AS); this process keeps
// its own.
struct ChildLimit {
  ChildLimit(int resource, unsigned long long value);
  ~ChildLimit();
  ChildLimit(const ChildLimit&) = delete;
  ChildLimit& operator=(const ChildLimit&) = delete;
};

// Implementation of written_text and written_file: the writer goes to the
// file at `path`, or to a temporary file whose text is returned.
std::string capture_writer(void (*write)(LpWriter&, void*), void* context,
                           const std::string& path = "");
// Implementation of stream_text: the stream writes into memory.
std::string capture_stream(void (*write)(std::FILE*, void*), void* context);

template <typename Write>
std::string written_text(Write&& write) {
  return capture_writer(
      [](LpWriter& writer, void* context) { (*static_cast<Write*>(context))(writer); }, &write);
}

template <typename Write>
void written_file(const std::string& path, Write&& write) {
  capture_writer([](LpWriter& writer, void* context) { (*static_cast<Write*>(context))(writer); },
                 &write, path);
}

template <typename Write>
std::string stream_text(Write&& write) {
  return capture_stream([](std::FILE* out, void* context) { (*static_cast<Write*>(context))(out); },
                        &write);
}

}  // namespace partsel::testing

namespace partsel::testing {

// The model's objective for one choice of a candidate in every part that has
// candidates (choice[p] is ignored for the others), with every link cost
// rounded to the six digits the model text carries. A positive cell is
// credited when a chosen candidate covers it, or when no candidate does.
double evaluate_choice(const CandidateStore& store, const MaskGrid& mask, const int* choice);

// The smallest objective over every combination, and the choice that gives it.
double best_objective(const CandidateStore& store, const MaskGrid& mask, int* best_choice);

// The first pose, in the order in which part 0's candidate changes slowest,
// whose objective lies within 1e-9 of the best (relative to the best's
// magnitude, at least 1), found by trying every combination; its objective.
// pose[p] is -1 for a part without candidates.
double first_best_pose(const CandidateStore& store, const MaskGrid& mask, int* pose);

// Random figures that reach the writers' rare branches: angles huge, near
// ±π, beyond the half-angle estimate's limit, or equal to another's; scores
// negative, zero, ±1e300, or dyadic so that costs land exactly on six-digit
// ties; end points far outside the frame, or placed to meet the coincidence
// tests at their edge. counts[p] candidates in part p (0 for none).
std::unique_ptr<CandidateStore> hostile_store(std::mt19937_64& bits, const int* counts);

// Cells positive with the given share, with values from 1e-300 to infinity;
// the others 0, -0, negative or NaN.
std::unique_ptr<MaskGrid> hostile_mask(std::mt19937_64& bits, double positive_share);

// Loads a scene directory into stores (aborts the test binary on bad input).
void load_scene(const std::string& directory, CandidateStore& store, MaskGrid& mask);

// Reads a scene directory's truth.txt, checked against `candidates` when
// given (throws on bad input).
SceneTruth load_scene_truth(const std::string& directory, const CandidateStore* candidates);

}  // namespace partsel::testing
