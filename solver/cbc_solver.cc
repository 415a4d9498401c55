#include "solver/cbc_solver.h"

#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <OsiClpSolverInterface.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lp_writer/portable_text.h"

namespace partsel {
namespace {

// A temporary file removed when the object goes.
struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(const char* suffix) {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base && *base ? base : "/tmp") + "/partsel_solve_XXXXXX" + suffix;
    fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  }
  ~TempFile() {
    if (fd < 0) return;
    close(fd);
    unlink(path.c_str());
  }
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
    if (write(to, output, size) != static_cast<ssize_t>(size)) {
      error = std::string("cannot write the model: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
  }
}

// CBC writes its messages to standard output; they are kept apart from ours.
struct QuietStandardOutput {
  int saved = -1;
  TempFile log{".log"};
  QuietStandardOutput() {
    std::fflush(stdout);
    saved = dup(1);
    if (log.fd >= 0) dup2(log.fd, 1);
  }
  ~QuietStandardOutput() {
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1), close(saved);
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

bool parse_selection_name(const char* name, int& part, int& candidate) {
  return std::sscanf(name, "xx%d,%d", &part, &candidate) == 2;
}

}  // namespace

bool solve_with_cbc(const CandidateStore& store, const MaskGrid& mask, const SolveOptions& options,
                    SceneSolution& solution, std::string& error) {
  const ModelKind kind = options.kind;
  solution = SceneSolution{};
  solution.kind = kind;
  solution.engine = "cbc";
  TempFile raw(".lp"), portable(".lp");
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
  if (!write_portable_copy(raw.fd, portable.fd, rows, error)) return false;
  bool uses_placeholder = false;
  const int columns = expected_columns(store, mask, uses_placeholder);

  OsiClpSolverInterface read_model;
  read_model.messageHandler()->setLogLevel(0);
  read_model.getModelPtr()->setLogLevel(0);
  {
    QuietStandardOutput quiet;
    int status = read_model.readLp(portable.path.c_str());
    std::string log = quiet.text();
    // The reader can report success after an error, so its output and the
    // size of what it read are checked as well.
    if (status != 0 || log.find("rror") != std::string::npos) {
      std::size_t at = log.find("rror");
      std::string said = at == std::string::npos ? "" : log.substr(at > 1 ? at - 1 : 0, 120);
      for (char& c : said) c = c == '\n' ? ' ' : c;
      error = "CBC could not read the model" + (said.empty() ? "" : ": " + said);
      return false;
    }
  }
  solution.columns = read_model.getNumCols();
  solution.rows = read_model.getNumRows();
  int integers = 0;
  for (int p = 0; p < kPartCount; ++p) integers += store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0;
  if (kind == ModelKind::kRelaxation) integers = 0;
  if (solution.columns != columns || solution.rows != rows || read_model.getNumIntegers() != integers) {
    error = "CBC read " + std::to_string(solution.columns) + " columns, " +
            std::to_string(solution.rows) + " rows and " + std::to_string(read_model.getNumIntegers()) +
            " integer variables, not the model's " + std::to_string(columns) + ", " +
            std::to_string(rows) + " and " + std::to_string(integers);
    return false;
  }

  CbcModel model(read_model);
  CbcMain0(model);
  // Dual simplex for the root LP and no preprocessing reach the same
  // optimum several times sooner on these models than the defaults.
  std::string seconds = std::to_string(options.time_limit_seconds);
  std::vector<const char*> arguments = {"partsel_solve", "-log", "0", "-dualSimplex",
                                        "-preprocess", "off"};
  if (std::isfinite(options.time_limit_seconds)) {
    arguments.push_back("-seconds");
    arguments.push_back(seconds.c_str());
  }
  arguments.push_back("-solve");
  arguments.push_back("-quit");
  auto started = std::chrono::steady_clock::now();
  {
    QuietStandardOutput quiet;
    CbcMain1(static_cast<int>(arguments.size()), arguments.data(), model);
  }
  solution.solve_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (model.isProvenInfeasible()) {
    error = "the model is infeasible";
    return false;
  }
  const bool integer = kind == ModelKind::kInteger;
  const double* values = integer ? model.bestSolution() : model.solver()->getColSolution();
  if (model.isProvenOptimal() && values != nullptr) {
    solution.status = "optimal";
  } else if (integer && model.isSecondsLimitReached() && values != nullptr) {
    solution.status = "stopped";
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
  for (int j = 0; j < solution.columns; ++j) {
    // The names come from the model as read: without preprocessing the
    // solver keeps its columns in that order.
    std::string name = read_model.getColName(j);
    int part, candidate;
    if (name[0] == 'y') solution.credited_cells += values[j];
    if (!parse_selection_name(name.c_str(), part, candidate) || part < 0 || part >= kPartCount) continue;
    if (solution.picked[part] < 0 || values[j] > solution.picked_value[part]) {
      solution.picked[part] = candidate;
      solution.picked_value[part] = values[j];
    }
  }
  solution.link_costs = solution.objective + 20 * solution.credited_cells;
  return true;
}

}  // namespace partsel
