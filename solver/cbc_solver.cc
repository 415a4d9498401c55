#include "solver/cbc_solver.h"

#include <fcntl.h>
#include <unistd.h>

#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <ClpEventHandler.hpp>
#include <CoinError.hpp>
#include <CoinLpIO.hpp>
#include <OsiClpSolverInterface.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lp_writer/lp_writer.h"
#include "lp_writer/portable_text.h"

namespace partsel {
namespace {

// CBC's simplex stops the process on an objective coefficient of magnitude
// 1e25 or more (an assertion), and calls feasible models with coefficients
// near 1e19 infeasible; so every coefficient is checked against this limit
// before the solve. Below 2^53 a double holds every whole cost exactly.
constexpr double kMaxCbcCost = 1e15;

// A file for the solve's own use that has no name, so that no way out of
// the run (a signal or an abort included) leaves it behind: made without one
// where the file system allows it, otherwise unlinked as soon as it is made
// with every signal held back in between. It is read back through its
// descriptor.
struct ScratchFile {
  int fd = -1;
  ScratchFile() {
    const char* base = std::getenv("TMPDIR");
    std::string directory = base && *base ? base : "/tmp";
    fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
    std::string path = directory + "/partsel_solve_XXXXXX";
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    fd = mkostemp(path.data(), O_CLOEXEC);
    int reason = errno;
    if (fd >= 0) unlink(path.c_str());
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = reason;
  }
  ~ScratchFile() {
    if (fd >= 0) close(fd);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
};

// The number of variables the model has, from the counts alone.
int expected_columns(const CandidateStore& store, const MaskGrid& mask, bool& uses_placeholder) {
  auto n = [&](int p) { return store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0; };
  int columns = static_cast<int>(mask.positive_count);
  int candidates = 0;
  for (int p = 0; p < kPartCount; ++p) candidates += n(p);
  columns += candidates + n(kRootPart) * n(kTetheredPart);
  for (int m : kProximalParts) columns += n(kRootPart) * n(m) + n(m) * n(m + 1);
  uses_placeholder = candidates == 0 && mask.positive_count == 0;
  return columns + (uses_placeholder ? 1 : 0);
}

// Copies the model text into the portable form and counts its rows: every
// line of the constraint section that ends with its relation.
bool write_portable_copy(int from, int to, int& rows, std::string& error) {
  static char input[1 << 16];
  static char output[2 * sizeof input + 1];
  PortableFilter filter;
  rows = 0;
  bool in_constraints = false;
  std::string line;
  lseek(from, 0, SEEK_SET);
  for (;;) {
    ssize_t got = read(from, input, sizeof input);
    if (got < 0) {
      error = std::string("cannot read the model back: ") + std::strerror(errno);
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (input[i] != '\n') {
        if (line.size() < 64) line += input[i];
        continue;
      }
      if (line == "Subject To") in_constraints = true;
      if (line == "Bounds") in_constraints = false;
      auto ends = [&](const char* tail) {
        std::size_t size = std::strlen(tail);
        return line.size() >= size && line.compare(line.size() - size, size, tail) == 0;
      };
      if (in_constraints && (ends(" = 0") || ends(" = 1") || ends(" >= 0"))) ++rows;
      line.clear();
    }
    std::size_t size = got == 0 ? finish_portable(filter, output)
                                : make_portable(filter, input, static_cast<std::size_t>(got), output);
    if (int failed = write_all(to, output, size)) {
      error = std::string("cannot write the model: ") + std::strerror(failed);
      return false;
    }
    if (got == 0) return true;
  }
}

// CBC writes its messages to standard output; they are kept apart from ours.
// Nothing is redirected when that cannot be done whole (short of file
// descriptors, say); `failed` then holds the errno.
struct QuietStandardOutput {
  int saved = -1;
  int failed = 0;
  ScratchFile log;
  QuietStandardOutput() {
    std::fflush(stdout);
    if (log.fd >= 0) saved = fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (log.fd < 0 || saved < 0 || dup2(log.fd, 1) < 0) failed = errno;
  }
  ~QuietStandardOutput() {
    std::fflush(stdout);
    if (saved >= 0 && failed == 0) dup2(saved, 1);
    if (saved >= 0) close(saved);
  }
  std::string text() {
    std::fflush(stdout);
    std::string result;
    char chunk[4096];
    lseek(log.fd, 0, SEEK_SET);
    ssize_t got;
    while ((got = read(log.fd, chunk, sizeof chunk)) > 0) result.append(chunk, static_cast<std::size_t>(got));
    return result;
  }
};

// CBC's cut generators end the process with exit(0) when they run short of
// memory, having said so on standard output (its log here). An exit while
// the driver runs is turned into a failure that gives CBC's last words.
bool in_driver = false;
int driver_log_fd = -1;

void refuse_exit_from_driver() {
  if (!in_driver) return;
  std::fflush(stdout);
  char log[512];
  ssize_t got = driver_log_fd >= 0 ? pread(driver_log_fd, log, sizeof log - 1, 0) : -1;
  // Its words on one line, each run of white space one blank.
  std::string words;
  for (ssize_t i = 0; i < got; ++i) {
    bool blank = log[i] == ' ' || log[i] == '\n' || log[i] == '\t' || log[i] == '\r';
    if (!blank) words += log[i];
    if (blank && !words.empty() && words.back() != ' ') words += ' ';
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  std::fprintf(stderr, "%s: CBC ended the process while solving%s%s\n",
               program_invocation_short_name, words.empty() ? "" : ": ", words.c_str());
  std::fflush(stderr);
  _exit(1);
}

bool parse_selection_name(const char* name, int& part, int& candidate) {
  return std::sscanf(name, "xx%d,%d", &part, &candidate) == 2;
}

// CBC's search and CLP's simplex stop soon after *flag is set (on a signal,
// say): the search at its next event, the simplex at the end of an
// iteration (of the model itself; a presolved copy does not report them).
// The library's own classes for this are subclassed because that is how it
// takes them.
struct StopSearchOnFlag : CbcEventHandler {
  const std::atomic<int>* flag;
  explicit StopSearchOnFlag(const std::atomic<int>* stop_flag) : flag(stop_flag) {}
  CbcAction event(CbcEvent) override { return *flag != 0 ? CbcAction::stop : CbcAction::noAction; }
  CbcEventHandler* clone() const override { return new StopSearchOnFlag(*this); }
};

struct StopSimplexOnFlag : ClpEventHandler {
  const std::atomic<int>* flag;
  explicit StopSimplexOnFlag(const std::atomic<int>* stop_flag) : flag(stop_flag) {}
  int event(Event which) override { return which == endOfIteration && *flag != 0 ? 0 : -1; }
  ClpEventHandler* clone() const override { return new StopSimplexOnFlag(*this); }
};

bool solve_read_model(const CandidateStore& store, const MaskGrid& mask,
                      const SolveOptions& options, SceneSolution& solution, std::string& error);

}  // namespace

bool solve_with_cbc(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                    SceneSolution& solution, std::string& error) {
  // CBC reports what it cannot go on with by throwing (its own errors, and
  // running out of memory); these end the solve with a message.
  try {
    return solve_read_model(store, mask, options, solution, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const CoinError& failure) {
    error = "CBC failed: " + failure.message();
  }
  for (char& c : error) c = c == '\n' ? ' ' : c;
  return false;
}

namespace {

bool solve_read_model(const CandidateStore& store, const MaskGrid& mask,
                      const SolveOptions& options, SceneSolution& solution, std::string& error) {
  const ModelKind kind = options.kind;
  solution = SceneSolution{};
  solution.kind = kind;
  solution.engine = "cbc";
  // Between the steps that do not look at the stop flag.
  auto stopped = [&] {
    if (options.stop == nullptr || *options.stop == 0) return false;
    error = "stopped before CBC found a pose";
    return true;
  };
  ScratchFile raw, portable;
  if (raw.fd < 0 || portable.fd < 0) {
    error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  auto writer = std::make_unique<LpWriter>();
  auto scratch = std::make_unique<SectionScratch>();
  writer->fd = raw.fd;
  write_model(*writer, *scratch, store, mask, kind);
  if (writer->error != 0) {
    error = std::string("cannot write the model: ") + std::strerror(writer->error);
    return false;
  }
  int rows = 0;
  if (stopped() || !write_portable_copy(raw.fd, portable.fd, rows, error) || stopped())
    return false;
  bool uses_placeholder = false;
  const int columns = expected_columns(store, mask, uses_placeholder);

  OsiClpSolverInterface read_model;
  read_model.messageHandler()->setLogLevel(0);
  read_model.getModelPtr()->setLogLevel(0);
  // What the pose is read back from: the selection columns with their part
  // and candidate, and the cell columns.
  std::vector<int> selection_columns, selection_parts, selection_candidates, cell_columns;
  {
    // The model is handed to CBC's reader as an open stream: the scratch
    // file has no path, and given a path the reader stops the process when
    // it cannot open it.
    lseek(portable.fd, 0, SEEK_SET);
    int copy = dup(portable.fd);
    std::FILE* file = copy < 0 ? nullptr : fdopen(copy, "r");
    if (file == nullptr) {
      error = std::string("cannot open the model for CBC: ") + std::strerror(errno);
      if (copy >= 0) close(copy);
      return false;
    }
    // The reader does not check its allocations (it dies on a null pointer
    // when short of memory), so room for it is made sure of first: it takes
    // up to about 11 times the text's size.
    off_t text_size = lseek(portable.fd, 0, SEEK_END);
    lseek(portable.fd, 0, SEEK_SET);
    std::size_t room_size =
        12 * static_cast<std::size_t>(text_size > 0 ? text_size : 0) + (1 << 20);
    void* room = std::malloc(room_size);
    if (room == nullptr) {
      std::fclose(file);
      throw std::bad_alloc();
    }
    std::free(room);
    CoinLpIO text;
    text.passInMessageHandler(read_model.messageHandler());
    std::string said;
    {
      QuietStandardOutput quiet;
      if (quiet.failed != 0) {
        error = std::string("cannot keep CBC's messages apart: ") + std::strerror(quiet.failed);
        return false;
      }
      try {
        text.readLp(file);  // which closes the stream
      } catch (const CoinError& failure) {
        said = failure.message();
      }
      std::string log = quiet.text();
      // The reader can go on after an error, so its output and the size of
      // what it read are checked as well.
      std::size_t at = log.find("rror");
      if (said.empty() && at != std::string::npos) said = log.substr(at > 1 ? at - 1 : 0, 120);
    }
    if (!said.empty()) {
      for (char& c : said) c = c == '\n' ? ' ' : c;
      error = "CBC could not read the model: " + said;
      return false;
    }
    if (stopped()) return false;
    solution.columns = text.getNumCols();
    solution.rows = text.getNumRows();
    int integers = 0;
    for (int j = 0; j < solution.columns; ++j) integers += text.isInteger(j);
    int expected_integers = 0;
    for (int p = 0; p < kPartCount; ++p) {
      expected_integers += store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0;
    }
    if (kind == ModelKind::kRelaxation) expected_integers = 0;
    if (solution.columns != columns || solution.rows != rows || integers != expected_integers) {
      error = "CBC read " + std::to_string(solution.columns) + " columns, " +
              std::to_string(solution.rows) + " rows and " + std::to_string(integers) +
              " integer variables, not the model's " + std::to_string(columns) + ", " +
              std::to_string(rows) + " and " + std::to_string(expected_integers);
      return false;
    }
    const double* costs = text.getObjCoefficients();
    for (int j = 0; j < solution.columns; ++j) {
      if (!(std::fabs(costs[j]) <= kMaxCbcCost)) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "the cost %g of %s is beyond what CBC solves reliably (magnitude at most "
                      "1e15)",
                      costs[j], text.columnName(j));
        error = message;
        return false;
      }
    }
    for (int j = 0; j < solution.columns; ++j) {
      const char* name = text.columnName(j);
      int part, candidate;
      if (name[0] == 'y') cell_columns.push_back(j);
      if (parse_selection_name(name, part, candidate) && part >= 0 && part < kPartCount) {
        selection_columns.push_back(j);
        selection_parts.push_back(part);
        selection_candidates.push_back(candidate);
      }
    }
    read_model.loadProblem(*text.getMatrixByRow(), text.getColLower(), text.getColUpper(), costs,
                           text.getRowLower(), text.getRowUpper());
    for (int j = 0; j < solution.columns; ++j) {
      if (text.isInteger(j)) read_model.setInteger(j);
    }
  }

  if (options.stop != nullptr) {
    StopSimplexOnFlag stop_simplex(options.stop);
    read_model.getModelPtr()->passInEventHandler(&stop_simplex);
  }
  CbcModel model(read_model);
  if (options.stop != nullptr) {
    StopSearchOnFlag stop_search(options.stop);
    model.passInEventHandler(&stop_search);
  }
  CbcMain0(model);
  // Dual simplex for the root LP and no preprocessing reach the same
  // optimum several times sooner on these models than the defaults.
  // All of the limit's digits (std::to_string keeps six decimals: 1e-7 would
  // be 0, and 1e300 three hundred digits), read back by CBC as the same double.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.17g", options.time_limit_seconds);
  std::vector<const char*> arguments = {"partsel_solve", "-log", "0", "-dualSimplex",
                                        "-preprocess", "off"};
  if (std::isfinite(options.time_limit_seconds)) {
    arguments.push_back("-seconds");
    arguments.push_back(seconds);
  }
  arguments.push_back("-solve");
  arguments.push_back("-quit");
  auto started = std::chrono::steady_clock::now();
  {
    QuietStandardOutput quiet;
    if (quiet.failed != 0) {
      error = std::string("cannot keep CBC's messages apart: ") + std::strerror(quiet.failed);
      return false;
    }
    static bool guarded = std::atexit(refuse_exit_from_driver) == 0;
    (void)guarded;
    driver_log_fd = quiet.log.fd;
    struct InDriver {
      InDriver() { in_driver = true; }
      ~InDriver() { in_driver = false; }
    } in_the_driver;
    // The driver leaves a SIGINT handler of its own behind, which refers to
    // the model it solved; the handler before it is put back.
    struct KeepInterruptHandler {
      struct sigaction saved {};
      KeepInterruptHandler() { sigaction(SIGINT, nullptr, &saved); }
      ~KeepInterruptHandler() { sigaction(SIGINT, &saved, nullptr); }
    } keep_interrupt_handler;
    CbcMain1(static_cast<int>(arguments.size()), arguments.data(), model);
  }
  solution.solve_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const bool flagged = options.stop != nullptr && *options.stop != 0;
  if (model.isProvenInfeasible() && !flagged) {
    error = "the model is infeasible";
    return false;
  }
  const bool integer = kind == ModelKind::kInteger;
  const double* values = integer ? model.bestSolution() : model.solver()->getColSolution();
  if (model.isProvenOptimal() && values != nullptr && !flagged) {
    solution.status = "optimal";
  } else if (integer && (model.isSecondsLimitReached() || flagged) && values != nullptr) {
    solution.status = "stopped";
  } else if (flagged) {
    error = "stopped before CBC found a pose";
    return false;
  } else {
    error = "CBC stopped without " + std::string(values == nullptr ? "a solution" : "an optimum") +
            " (status " + std::to_string(model.status()) + ", secondary status " +
            std::to_string(model.secondaryStatus()) + ")";
    return false;
  }
  solution.objective = integer ? model.getObjValue() : model.solver()->getObjValue();
  solution.bound = solution.status == "optimal" ? solution.objective : model.getBestPossibleObjValue();
  solution.gap = relative_gap(solution.objective, solution.bound);
  for (int p = 0; p < kPartCount; ++p) {
    solution.picked[p] = -1;
    solution.picked_value[p] = 0;
  }
  // Without preprocessing the solver keeps the columns in the order read.
  for (int j : cell_columns) solution.credited_cells += values[j];
  for (std::size_t k = 0; k < selection_columns.size(); ++k) {
    int part = selection_parts[k];
    double value = values[selection_columns[k]];
    if (solution.picked[part] < 0 || value > solution.picked_value[part]) {
      solution.picked[part] = selection_candidates[k];
      solution.picked_value[part] = value;
    }
  }
  solution.link_costs = solution.objective + 20 * solution.credited_cells;
  return true;
}

}  // namespace
}  // namespace partsel
