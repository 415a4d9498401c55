/*
 * Builds scenes in memory or on disk, runs programs on them, captures what writers and child
 * processes put out, and works out by enumeration the objective values that tests compare against.
 * Stores and masks made here feed both the scene files and the exhaustive evaluators, which first
 * tabulate the written link costs and the covering candidates and then step through the poses. The
 * helpers that wait for a program share one path: fork, set signals and limits, redirect, exec,
 * drain, wait. The limits live in a list that every later program start reads, so a limit has to
 * be in place before the start it is meant for. Random extreme inputs come from generators that
 * draw from the caller's engine, so the counts and earlier draws shape everything that follows.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "model/input_files.h"
#include "model/objective_terms.h"

namespace partsel::testing {

// Six significant digits, not six decimals: 1234567 becomes "1.23457e+06". The longest results are
// about a dozen characters, well inside the buffer.
std::string printf_six_digits(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Built at the first call and kept until the process ends. Callers get the same object, so
// whatever one use leaves in it is there for the next.
SectionScratch& scratch() {
  static auto scratch = std::make_unique<SectionScratch>();
  return *scratch;
}

// Candidates keep their order in the list, so index k in a pose or choice means the k-th one
// given. The count is stored as a double, as the store holds it.
std::unique_ptr<CandidateStore> make_store(const PartList& parts) {
  auto store = std::make_unique<CandidateStore>();
  for (const auto& [part, candidates] : parts) {
    store->count[part] = static_cast<double>(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) store->candidates[part][k] = candidates[k];
  }
  return store;
}

// Pairs are (column, row), while the array is indexed [row][column], both from 1. The cells given
// must be distinct, because the count goes up once per pair and not once per cell.
std::unique_ptr<MaskGrid> make_mask(std::initializer_list<std::pair<int, int>> positive_cells) {
  auto mask = std::make_unique<MaskGrid>();
  for (auto [column, row] : positive_cells) {
    mask->cells[row][column] = 1;
    mask->positive_count += 1;
  }
  return mask;
}

namespace {

// A writer with guard bytes right after its buffer's slack.
struct GuardedWriter {
  // Must stay the first member, with the guard directly after it: the two assertions below rule
  // out padding on either side of that border, so the first byte written past the writer lands in
  // the guard.
  LpWriter writer;
  unsigned char guard[1 << 16];
};
constexpr unsigned char kGuardByte = 0xa5;
static_assert(offsetof(LpWriter, buffer) + sizeof(LpWriter::buffer) == sizeof(LpWriter),
              "the buffer ends the writer");
static_assert(offsetof(GuardedWriter, guard) == sizeof(LpWriter), "the guard follows the buffer");

}  // namespace

// With an empty path the bytes go through a temporary file and come back as the result. With a
// path they stay in that file and the result is an empty string, so the caller has to compare the
// file itself.
std::string capture_writer(void (*write)(LpWriter&, void*), void* context,
                           const std::string& path) {
  std::FILE* file = path.empty() ? std::tmpfile() : std::fopen(path.c_str(), "w+b");
  if (file == nullptr) throw std::runtime_error("cannot open a file for the writer");
  auto guarded = std::make_unique<GuardedWriter>();
  std::memset(guarded->guard, kGuardByte, sizeof guarded->guard);
  LpWriter& writer = guarded->writer;
  // The writer works on the bare descriptor and the stream's own buffer stays unused until the
  // rewind below, so the later reads see what was written.
  writer.fd = fileno(file);
  write(writer, context);
  // Has to come before the checks: the last bytes reach the file only here, and an error in
  // writing them would otherwise go unseen.
  flush_output(writer);
  std::size_t spoiled = 0;
  // Counts changed guard bytes. A stray byte that happens to equal the guard value does not show,
  // but a longer overrun of ordinary text does.
  for (unsigned char byte : guarded->guard) spoiled += byte != kGuardByte;
  EXPECT_EQ(spoiled, 0u) << "the writer wrote past its buffer and slack";
  EXPECT_EQ(writer.error, 0) << std::strerror(writer.error);
  std::string text;
  if (!path.empty()) {
    std::fclose(file);
    return text;
  }
  std::rewind(file);
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

std::string capture_stream(void (*write)(std::FILE*, void*), void* context) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  if (out == nullptr) throw std::runtime_error("open_memstream failed");
  write(out, context);
  // The stream sets `data` and `size` to their final values only when flushed or closed, so the
  // string is built after this call. The memory then belongs to the caller of open_memstream and
  // is freed here.
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

std::string first_difference(std::string_view ours, std::string_view expected) {
  if (ours == expected) return "";
  std::size_t at = 0;
  while (at < ours.size() && at < expected.size() && ours[at] == expected[at]) ++at;
  // Both texts are equal before `at`, so a line start found in ours is also the start of the same
  // line in the expected text.
  std::size_t line_start = ours.substr(0, at).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  long line = 1 + std::count(ours.begin(), ours.begin() + static_cast<long>(line_start), '\n');
  auto line_at = [&](std::string_view text) {
    // Reached when one text ends exactly where the differing line would begin, as when it is a
    // whole number of lines shorter than the other.
    if (line_start >= text.size()) return std::string("(end of text)");
    std::size_t end = text.find('\n', line_start);
    // Shows at most 200 bytes. Without a line end, `end` is npos and the difference is huge, so
    // the minimum still holds.
    std::string shown(text.substr(line_start, std::min<std::size_t>(end - line_start, 200)));
    return "\"" + shown + (end == std::string_view::npos ? "\" (no line end)" : "\"");
  };
  return "first difference on line " + std::to_string(line) + " (byte " + std::to_string(at) +
         "): ours " + line_at(ours) + ", expected " + line_at(expected) + "; sizes " +
         std::to_string(ours.size()) + " and " + std::to_string(expected.size());
}

namespace {

// A file's bytes, mapped for reading.
struct MappedFile {
  explicit MappedFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat info;
    fstat(fd, &info);
    size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file is left unmapped with `data` null; text()
    // and the destructor test `size` for the same reason.
    if (size > 0) data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping outlives its descriptor, so closing here is fine, and it happens before the throw
    // so that a failed mapping leaves no descriptor open.
    close(fd);
    if (data == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  }
  ~MappedFile() {
    if (size > 0) munmap(data, size);
  }
  // A copy would unmap the same pages a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view text() const {
    return size > 0 ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
  }
  void* data = nullptr;
  std::size_t size = 0;
};

}  // namespace

// Compares through mappings, so neither file is copied into a string; both stay mapped until the
// message has been built.
std::string first_file_difference(const std::string& ours_path, const std::string& expected_path) {
  MappedFile ours(ours_path), expected(expected_path);
  return first_difference(ours.text(), expected.text());
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "partsel_test_XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` holds the real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used so that a failed removal does not throw out of a
  // destructor.
  std::filesystem::remove_all(path, ignored);
}

// Part p goes to a file numbered p + 1, and a part absent from the list still gets a file, with
// the count 0. The mask is written one grid row per line, so the cell (3, 1) is the third figure
// of the first line.
void write_scene(const std::string& directory, const PartList& parts,
                 std::initializer_list<std::pair<int, int>> positive_cells) {
  for (int p = 0; p < kPartCount; ++p) {
    std::ostringstream text;
    auto found = parts.find(p);
    if (found == parts.end()) {
      text << "0\n";
    } else {
      text << found->second.size() << "\n";
      for (const Candidate& c : found->second) {
        char line[200];
        // Coordinates are written as whole numbers, while 17 significant digits bring angle and
        // score back as the very same doubles. With coordinates in the 32-bit range a line takes
        // under 100 bytes.
        std::snprintf(line, sizeof line, "%.0f %.0f %.0f %.0f %.17g %.17g\n", c.x1, c.y1, c.x2,
                      c.y2, c.angle, c.score);
        text << line;
      }
    }
    write_file(directory + "/part" + std::to_string(p + 1) + ".txt", text.str());
  }
  auto mask = make_mask(positive_cells);
  std::ostringstream text;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      text << (mask->cells[row][column] > 0 ? "1" : "0") << (column == kGridSize ? "\n" : " ");
    }
  }
  write_file(directory + "/mask.txt", text.str());
}

namespace {

// Used as a stack by ChildLimit and applied in order in each child, so for one resource the latest
// entry wins.
std::vector<std::pair<int, rlim_t>> child_limits;

// In a child about to run a program: the limits, and the signals that end a
// run as a fresh process has them.
void prepare_child() {
  // Ignored signals and the blocked mask survive exec, so what the test process has set would
  // otherwise carry over into the program. With SIGPIPE at its default, a program whose reader has
  // gone away is ended by the signal.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (auto [resource, value] : child_limits) {
    rlimit limit{};
    getrlimit(resource, &limit);
    // Only the soft limit changes. A value above the hard limit makes setrlimit fail, and the
    // child then ends with 127 without running the program.
    limit.rlim_cur = value;
    if (setrlimit(resource, &limit) != 0) _exit(127);
  }
}

// Never returns. execv does not search PATH, and as callers change directory first, a relative
// program path is taken from the new directory.
void exec_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only if execv fails. _exit skips the exit handlers and the buffered output that the
  // fork copied from the test process.
  _exit(127);
}

// Stops at the end of the stream or at `limit` bytes, whichever comes first. With a limit of
// 100000 and a first read of 65536, the next asks for at most 34464.
std::string drain(int fd, std::size_t limit) {
  std::string text;
  char chunk[65536];
  ssize_t got;
  while (text.size() < limit &&
         (got = read(fd, chunk, std::min(sizeof chunk, limit - text.size()))) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  // Closing at the limit, while the program may still be writing, makes its next write meet a pipe
  // without a reader.
  close(fd);
  return text;
}

}  // namespace

namespace {

// run_program, with standard input taken from `stdin_fd` when it is not -1.
RunResult run_with_input(const std::string& program, const std::string& directory,
                         const std::vector<std::string>& arguments, const std::string& stdout_path,
                         std::size_t read_limit, int stdin_fd) {
  // Standard error goes to a file so that a large standard output cannot
  // block the child while the parent reads the other pipe.
  std::string err_path =
      (std::filesystem::temp_directory_path() / "partsel_stderr_XXXXXX").string();
  int err_fd = mkstemp(err_path.data());
  if (err_fd < 0) throw std::runtime_error("mkstemp failed");
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child == 0) {
    prepare_child();
    // Comes before the output file is opened, so a relative `stdout_path` lies in `directory`.
    if (chdir(directory.c_str()) != 0) _exit(127);
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    dup2(err_fd, 2);
    close(err_fd);
    // If the child kept its own copy of the read end, the pipe would still have a reader after the
    // parent closes its end, and a program cut off at the read limit would block instead of
    // ending.
    close(out_pipe[0]);
    if (stdout_path == "-") {
      // "-" runs the program with no standard output at all. An empty path means the pipe, any
      // other a file.
      close(1);
    } else if (!stdout_path.empty()) {
      int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    close(out_pipe[1]);
    exec_program(program, arguments);
  }
  // The parent's copy of the write end must go before draining, or the read would never see the
  // end of the stream.
  close(out_pipe[1]);
  close(err_fd);
  RunResult result;
  // Drain first, then wait: a program with more output than the pipe holds would block, and
  // waiting for it first would never end. When the output goes elsewhere the pipe ends at once and
  // this gives an empty string.
  result.out = drain(out_pipe[0], read_limit);
  result.status = wait_program(child);
  result.err = read_file(err_path);
  std::remove(err_path.c_str());
  return result;
}

}  // namespace

RunResult run_program(const std::string& program, const std::string& directory,
                      const std::vector<std::string>& arguments, const std::string& stdout_path,
                      std::size_t read_limit) {
  return run_with_input(program, directory, arguments, stdout_path, read_limit, -1);
}

// Piece 0 makes the input a regular file; otherwise it comes through a pipe, `piece` bytes at a
// time. Ten bytes in pieces of 4 are written as 4, 4 and 2, with short pauses so that the program
// tends to meet short reads.
RunResult run_filter(const std::string& program, const std::string& input, std::size_t piece,
                     const std::string& stdout_path) {
  if (piece == 0) {
    TempDir dir;
    write_file(dir.path + "/input", input);
    int fd = open((dir.path + "/input").c_str(), O_RDONLY);
    RunResult result = run_with_input(program, dir.path, {}, stdout_path, std::string::npos, fd);
    close(fd);
    return result;
  }
  int in_pipe[2];
  if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  // A process of its own feeds the pipe, because the parent is busy draining the output; doing
  // both in turn could leave each side waiting on a full pipe.
  pid_t feeder = fork();
  if (feeder == 0) {
    close(in_pipe[0]);
    for (std::size_t at = 0; at < input.size(); at += piece) {
      std::size_t size = std::min(piece, input.size() - at);
      if (write_all(in_pipe[1], input.data() + at, size) != 0) _exit(1);
      usleep(100);
    }
    _exit(0);
  }
  // Must precede the start of the program, which would otherwise inherit the write end and never
  // see its input end.
  close(in_pipe[1]);
  RunResult result = run_with_input(program, "/", {}, stdout_path, std::string::npos, in_pipe[0]);
  // Must precede the wait: if the program ended without reading everything, the feeder may be
  // blocked on a full pipe, and only the loss of the last read end releases it.
  close(in_pipe[0]);
  waitpid(feeder, nullptr, 0);
  return result;
}

// Returns the process id at once; the caller collects the process with wait_program. Both output
// files are opened before the change of directory, so relative paths are taken from the caller's
// directory, unlike in run_program.
int start_program(const std::string& program, const std::string& directory,
                  const std::vector<std::string>& arguments, const std::string& stdout_path,
                  const std::string& stderr_path) {
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    prepare_child();
    int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    exec_program(program, arguments);
  }
  return child;
}

int wait_program(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention: a program ended by SIGKILL, signal 9, gives 137. A 127 may
  // also come from the child's own setup, when the program was never started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The destructor removes the last entry, whichever it is, so these objects must end in the reverse
// order of their making, as nested scopes do.
ChildLimit::ChildLimit(int resource, unsigned long long value) {
  child_limits.emplace_back(resource, value);
}

ChildLimit::~ChildLimit() { child_limits.pop_back(); }

}  // namespace partsel::testing

namespace partsel::testing {
namespace {

// The cost after a trip through its six-digit text: 1234567 comes back as 1234570. Sums over such
// values match what a reader of the written text would add up.
double as_written(double cost) { return std::strtod(printf_six_digits(cost).c_str(), nullptr); }

}  // namespace

namespace {

// What the objective of a choice depends on, worked out once: the covering
// candidates of every positive cell and the written cost of every link.
struct ObjectiveTables {
  // An inner list may be empty: a positive cell that no candidate covers still has its entry.
  std::vector<std::vector<std::pair<int, int>>> covering;  // per positive cell
  std::vector<double> root_costs[kPartCount];              // [o * n(m) + b] for proximal m
  std::vector<double> chain_costs[kPartCount];             // [b * n(m+1) + d] for proximal m
};

// The order of the loops fixes the layout that evaluate_with indexes. With three candidates for m,
// the root link of o = 1 and b = 2 is pushed as entry 1 * 3 + 2 = 5.
ObjectiveTables make_tables(const CandidateStore& store, const MaskGrid& mask) {
  ObjectiveTables tables;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      Point centre = cell_centre(column, row);
      auto& cell = tables.covering.emplace_back();
      for (int p = 0; p < kPartCount; ++p) {
        for (int k = 0; k < store.count[p]; ++k) {
          if (box_contains(p, store.candidates[p][k], centre)) cell.emplace_back(p, k);
        }
      }
    }
  }
  auto n = [&](int p) { return store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0; };
  for (int m : kProximalParts) {
    for (int o = 0; o < n(kRootPart); ++o) {
      for (int b = 0; b < n(m); ++b) {
        tables.root_costs[m].push_back(
            as_written(root_link_cost(store.candidates[kRootPart][o], store.candidates[m][b], m)));
      }
    }
    for (int b = 0; b < n(m); ++b) {
      for (int d = 0; d < n(m + 1); ++d) {
        tables.chain_costs[m].push_back(
            as_written(chain_link_cost(store.candidates[m][b], store.candidates[m + 1][d])));
      }
    }
  }
  return tables;
}

// Parts without candidates add no link, and their entry in `choice` is not used. Without a
// proximal part both of its links drop out, even if the distal part has candidates.
double evaluate_with(const ObjectiveTables& tables, const CandidateStore& store,
                     const int* choice) {
  auto n = [&](int p) { return store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0; };
  double total = 0;
  for (int m : kProximalParts) {
    if (n(m) == 0) continue;
    if (n(kRootPart) > 0) total += tables.root_costs[m][choice[kRootPart] * n(m) + choice[m]];
    if (n(m + 1) > 0) total += tables.chain_costs[m][choice[m] * n(m + 1) + choice[m + 1]];
  }
  for (const auto& cell : tables.covering) {
    // A cell that nothing covers is credited under every choice, which shifts all objectives
    // equally. Any other cell is credited once, however many chosen boxes cover it.
    bool credited = cell.empty();
    for (auto [p, k] : cell) credited = credited || choice[p] == k;
    if (credited) total -= kCellCredit;
  }
  return total;
}

}  // namespace

double evaluate_choice(const CandidateStore& store, const MaskGrid& mask, const int* choice) {
  return evaluate_with(make_tables(store, mask), store, choice);
}

// Tries every choice, with part 0 turning fastest, and on equal values keeps the first one met.
// The time grows with the product of the counts, so this suits small scenes only.
double best_objective(const CandidateStore& store, const MaskGrid& mask, int* best_choice) {
  ObjectiveTables tables = make_tables(store, mask);
  int choice[kPartCount] = {};
  double best = 0;
  bool first = true;
  for (;;) {
    double value = evaluate_with(tables, store, choice);
    // `first` is needed because the starting value of `best` is no objective: if all were
    // positive, none would beat 0.
    if (first || value < best) {
      best = value;
      std::copy(choice, choice + kPartCount, best_choice);
      first = false;
    }
    int p = 0;
    for (; p < kPartCount; ++p) {
      // For a part without candidates the step to 1 fails the test at once and is set back to 0,
      // so it passes the carry on and its choice stays 0.
      if (++choice[p] < store.count[p]) break;
      choice[p] = 0;
    }
    if (p == kPartCount) return best;
  }
}

// Goes through the poses with the last part turning fastest, in lexicographic order, and picks the
// first whose objective lies within the tolerance of the least. Parts without candidates come back
// as -1.
double first_best_pose(const CandidateStore& store, const MaskGrid& mask, int* pose) {
  ObjectiveTables tables = make_tables(store, mask);
  auto n = [&](int p) { return store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0; };
  auto next = [&](int* choice) {
    for (int p = kPartCount - 1; p >= 0; --p) {
      if (++choice[p] < n(p)) return true;
      choice[p] = 0;
    }
    return false;
  };
  // Two passes are needed, since the limit is known only after every pose has been valued. The
  // list holds one double per pose.
  std::vector<double> objectives;  // in the order described
  int choice[kPartCount] = {};
  do {
    objectives.push_back(evaluate_with(tables, store, choice));
  } while (next(choice));
  const double best = *std::min_element(objectives.begin(), objectives.end());
  // The tolerance is relative for large objectives and absolute below 1: at a best of -200 the
  // limit lies 200 tolerances higher.
  const double limit = best + kObjectiveTolerance * std::max(1.0, std::fabs(best));
  std::fill(choice, choice + kPartCount, 0);
  for (double objective : objectives) {
    // The test comes before the step, so at the break `choice` is the pose this objective belongs
    // to.
    if (objective <= limit) break;
    next(choice);
  }
  for (int p = 0; p < kPartCount; ++p) pose[p] = n(p) > 0 ? choice[p] : -1;
  // The value of the chosen pose itself, which may lie above the least by up to the tolerance.
  return evaluate_with(tables, store, choice);
}

namespace {

// Listing a value more than once makes it likelier, as hostile_mask does with 1.0 and 0.0.
double pick(std::mt19937_64& bits, std::initializer_list<double> values) {
  return values.begin()[bits() % values.size()];
}

double uniform(std::mt19937_64& bits, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(bits);
}

// Ten draws in sixteen are plain angles within 7 of zero; the rest are special values, neighbours
// of pi in floating point, and sizes far past a full turn.
double hostile_angle(std::mt19937_64& bits) {
  const double pi = std::acos(-1.0);
  switch (bits() % 16) {
    case 0:
      return pick(bits, {0.0, -0.0, pi, -pi, pi / 2, -pi / 2, 2 * pi});
    case 1:
      return pick(bits, {std::nextafter(pi, 0.0), std::nextafter(-pi, 0.0), std::nextafter(pi, 4.0),
                         std::nextafter(-pi, -4.0)});
    case 2:
      return pick(bits, {200.0, -200.0, 128.0, -128.0, std::nextafter(128.0, 200.0), 129.0,
                         127.999});  // about the half-angle estimate's limit
    case 3:
      return pick(bits, {1.0, -1.0}) * std::pow(10.0, uniform(bits, 2, 300));
    case 4:
      return pick(bits, {1e300, -1e300, 0x1p53, 1e17, 5e-324, -1e-300, 1.7e308, -1.7e308});
    case 5:
      return uniform(bits, -130, 130);
    default:
      return uniform(bits, -7, 7);
  }
}

double hostile_score(std::mt19937_64& bits) {
  switch (bits() % 14) {
    case 0:
      return pick(bits, {0.0, -0.0, 1e300, -1e300, 5e-324});
    case 1:
      return pick(bits, {1.0, -1.0}) * uniform(bits, 0, 1e300);
    // Dyadic scores put many costs exactly on a tie at the sixth digit:
    // k + 1/2 near 10^5, k + 1/4 near 10^4, k + 1/8 near 10^3, ...
    case 2:
      // Six digits before the point and a half after it: 123456.5 lies midway between the two
      // nearest six-digit numbers, so the rounding has to settle a tie.
      return std::floor(uniform(bits, 100000, 999999)) + 0.5;
    case 3:
      return std::floor(uniform(bits, 10000, 99999)) + pick(bits, {0.25, 0.75});
    case 4:
      return std::floor(uniform(bits, 1000, 9999)) + pick(bits, {0.125, 0.375, 0.625});
    case 5:
      return std::floor(uniform(bits, -64, 64)) / 32;
    case 6:
      // Here "%.6g" changes its form: 999999 prints as it is, while 999999.6 rounds up and prints
      // as 1e+06.
      return pick(bits, {1.0, -1.0}) * uniform(bits, 999990, 1000010);  // about 1e+06
    case 7:
      return pick(bits, {1.0, -1.0}) * std::pow(10.0, uniform(bits, -8, -3));
    case 8:
      return pick(bits, {1.0, -1.0}) * std::pow(10.0, uniform(bits, 6, 20));
    case 9:
      return -std::floor(uniform(bits, 0, 400));  // cancels a distance
    default:
      return std::floor(uniform(bits, -30000, 30000)) / 1e4;  // four decimals
  }
}

// Gives whole numbers only, mostly within reach of a small image, now and then up to the ends of
// the 32-bit range.
double hostile_coordinate(std::mt19937_64& bits) {
  switch (bits() % 24) {
    case 0:
      return pick(bits, {2147483647.0, -2147483648.0, 0.0});
    case 1:
      return std::floor(uniform(bits, -2147483648.0, 2147483647.0));
    default:
      return std::floor(uniform(bits, -20, 400));
  }
}

Candidate hostile_candidate(std::mt19937_64& bits) {
  // Initialisers in braces are evaluated from left to right, so the draws fall to the fields in a
  // fixed order.
  Candidate c{hostile_coordinate(bits), hostile_coordinate(bits), hostile_coordinate(bits),
              hostile_coordinate(bits), hostile_angle(bits),      hostile_score(bits)};
  if (bits() % 4 == 0) c.angle = 0;  // exact joints, so that dyadic scores give exact costs
  return c;
}

// A distal candidate related to a proximal one as the chain link cares:
// the same segment, reversed, one unit short of either coincidence test or
// exactly at its edge, or joined at the end with the same angle or a turn.
Candidate related_distal(std::mt19937_64& bits, const Candidate& p) {
  const double pi = std::acos(-1.0);
  // Drawn in full first, so the cases below can keep its angle, its score or its free end.
  Candidate d = hostile_candidate(bits);
  switch (bits() % 8) {
    case 0:
      d = {p.x1, p.y1, p.x2, p.y2, d.angle, d.score};
      break;
    case 1:
      d = {p.x2, p.y2, p.x1, p.y1, d.angle, d.score};
      break;
    case 2:
      d = {p.x1 + 10, p.y1, p.x2, p.y2, d.angle, d.score};
      break;  // S1 exactly 10
    case 3:
      d = {p.x1 + 9, p.y1, p.x2, p.y2, d.angle, d.score};
      break;  // S1 just under
    case 4:
      // The reversed segment with its ends moved by 4 and 6, which add up to the 10.
      d = {p.x2, p.y2 + 4, p.x1 + 6, p.y1, d.angle, d.score};
      break;  // S2 exactly 10
    case 5:
      d = {p.x2, p.y2, d.x2, d.y2, p.angle, d.score};
      break;  // no bend
    case 6:
      d = {p.x2 + 1, p.y2, d.x2, d.y2, p.angle + pick(bits, {pi, -pi, 2 * pi}), d.score};
      break;
    default:
      break;
  }
  // Only coordinates that the readers accept.
  for (double* x : {&d.x1, &d.y1, &d.x2, &d.y2}) *x = std::clamp(*x, -2147483648.0, 2147483647.0);
  return d;
}

}  // namespace

std::unique_ptr<CandidateStore> hostile_store(std::mt19937_64& bits, const int* counts) {
  auto store = std::make_unique<CandidateStore>();
  for (int p = 0; p < kPartCount; ++p) {
    store->count[p] = counts[p];
    bool distal = kPartModel.parts[p].role == PartRole::kDistal;
    for (int k = 0; k < counts[p]; ++k) {
      Candidate& c = store->candidates[p][k];
      int proximals = counts[p > 0 ? p - 1 : 0];
      if (distal && proximals > 0 && bits() % 3 == 0) {
        // Relies on the parts being filled in ascending order: the candidates of part p - 1 are
        // already there when the distal part p draws from them.
        c = related_distal(bits, store->candidates[p - 1][bits() % proximals]);
      } else if (k > 0 && bits() % 8 == 0) {
        c = store->candidates[p][k - 1];  // a repeated candidate
        c.score = hostile_score(bits);
      } else {
        c = hostile_candidate(bits);
      }
    }
  }
  return store;
}

std::unique_ptr<MaskGrid> hostile_mask(std::mt19937_64& bits, double positive_share) {
  auto mask = std::make_unique<MaskGrid>();
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      double& cell = mask->cells[row][column];
      // A share of 0 leaves no cell positive, since no draw is below it.
      if (uniform(bits, 0, 1) < positive_share) {
        // Positive means greater than 0, however tiny or infinite, and the count is kept in step.
        // The other branch holds what fails that test, NaN included, as it compares false with
        // everything.
        cell = pick(bits, {1.0, 1.0, 1.0, 0.001, 1e-300, 1e300, INFINITY});
        mask->positive_count += 1;
      } else {
        cell = pick(bits, {0.0, 0.0, 0.0, -0.0, -1.0, -INFINITY, NAN});
      }
    }
  }
  return mask;
}

void load_scene(const std::string& directory, CandidateStore& store, MaskGrid& mask) {
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  ReadError error{};
  // The mask is read only if the candidates were, so `error` tells of the first failure.
  bool ok = load_candidates(*in, store, error) && load_mask(*in, mask, error);
  // Closed before the throw, so that a failed load leaves no descriptor open.
  close(in->directory_fd);
  if (!ok) throw std::runtime_error(directory + ": " + error.message);
}

SceneTruth load_scene_truth(const std::string& directory, const CandidateStore* candidates) {
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  ReadError error{};
  SceneTruth truth;
  bool ok = load_truth(*in, candidates, truth, error);
  close(in->directory_fd);
  if (!ok) throw std::runtime_error(directory + ": " + error.message);
  return truth;
}

}  // namespace partsel::testing
