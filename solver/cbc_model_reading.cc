#include "solver/cbc_model_reading.h"

#include <unistd.h>

#include <CoinError.hpp>
#include <CoinLpIO.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/scratch_file.h"
#include "lp_writer/lp_writer.h"
#include "lp_writer/model_to_fd.h"
#include "lp_writer/portable_text.h"
#include "solver/cbc_process_guards.h"

namespace partsel {
namespace {

// The number of variables the model has, from the counts alone.
int expected_columns(const CandidateStore& store, const MaskGrid& mask) {
  auto n = [&](int p) { return store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0; };
  int columns = static_cast<int>(mask.positive_count);
  int candidates = 0;
  for (int p = 0; p < kPartCount; ++p) candidates += n(p);
  columns += candidates + n(kRootPart) * n(kTetheredPart);
  for (int m : kProximalParts) columns += n(kRootPart) * n(m) + n(m) * n(m + 1);
  const bool uses_placeholder = candidates == 0 && mask.positive_count == 0;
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
    std::size_t size = got == 0
                           ? finish_portable(filter, output)
                           : make_portable(filter, input, static_cast<std::size_t>(got), output);
    if (int failed = write_all(to, output, size)) {
      error = std::string("cannot write the model: ") + std::strerror(failed);
      return false;
    }
    if (got == 0) return true;
  }
}

bool parse_selection_name(const char* name, int& part, int& candidate) {
  return std::sscanf(name, "xx%d,%d", &part, &candidate) == 2;
}

// Reads the portable text with CBC's reader. The reader can go on after an
// error, so its output is checked as well as what it throws.
bool read_portable_text(int portable, CoinLpIO& text, CbcMessageLog& messages, std::string& error) {
  // The text is handed to the reader as an open stream: the scratch file
  // has no path, and given a path the reader stops the process when it
  // cannot open it.
  off_t text_size = lseek(portable, 0, SEEK_END);
  lseek(portable, 0, SEEK_SET);
  make_sure_of_reader_room(static_cast<std::size_t>(text_size > 0 ? text_size : 0));
  int copy = dup(portable);
  std::FILE* file = copy < 0 ? nullptr : fdopen(copy, "r");
  if (file == nullptr) {
    error = std::string("cannot open the model for CBC: ") + std::strerror(errno);
    if (copy >= 0) close(copy);
    return false;
  }
  std::string said;
  // At level 1 the reader logs its errors (and nothing for a good text).
  // A few of them it prints to standard output instead, which is left
  // alone: those come only with text it cannot read, which fails the scene.
  text.passInMessageHandler(&messages.handler);
  messages.handler.setLogLevel(1);
  try {
    text.readLp(file);  // which closes the stream
  } catch (const CoinError& failure) {
    said = failure.message();
  }
  messages.handler.setLogLevel(0);
  std::string log = messages.text();
  std::size_t at = log.find("rror");
  if (said.empty() && at != std::string::npos) said = log.substr(at > 1 ? at - 1 : 0, 120);
  if (!said.empty()) {
    for (char& c : said) c = c == '\n' ? ' ' : c;
    error = "CBC could not read the model: " + said;
    return false;
  }
  return true;
}

// What CBC read is the whole model, and its costs are within what CBC
// solves reliably.
bool check_read_model(const CandidateStore& store, const MaskGrid& mask, ModelKind kind, int rows,
                      const CoinLpIO& text, std::string& error) {
  const int columns = expected_columns(store, mask);
  const int read_columns = text.getNumCols(), read_rows = text.getNumRows();
  int integers = 0;
  for (int j = 0; j < read_columns; ++j) integers += text.isInteger(j);
  int expected_integers = 0;
  for (int p = 0; p < kPartCount; ++p) {
    expected_integers += store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0;
  }
  if (kind == ModelKind::kRelaxation) expected_integers = 0;
  if (read_columns != columns || read_rows != rows || integers != expected_integers) {
    error = "CBC read " + std::to_string(read_columns) + " columns, " + std::to_string(read_rows) +
            " rows and " + std::to_string(integers) + " integer variables, not the model's " +
            std::to_string(columns) + ", " + std::to_string(rows) + " and " +
            std::to_string(expected_integers);
    return false;
  }
  const double* costs = text.getObjCoefficients();
  for (int j = 0; j < read_columns; ++j) {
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
  return true;
}

}  // namespace

bool stop_requested(const SolveOptions& options, std::string& error) {
  if (options.stop == nullptr || *options.stop == 0) return false;
  error = kStoppedBeforePose;
  return true;
}

bool read_model_into_cbc(const CandidateStore& store, const MaskGrid& mask,
                         const SolveOptions& options, CbcMessageLog& messages,
                         OsiClpSolverInterface& solver, CbcColumns& columns,
                         SceneSolution& solution, std::string& error) {
  ScratchFile raw, portable;
  if (raw.fd < 0 || portable.fd < 0) {
    error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  if (int failed = write_model_to_fd(raw.fd, store, mask, options.kind)) {
    error = std::string("cannot write the model: ") + std::strerror(failed);
    return false;
  }
  int rows = 0;
  if (stop_requested(options, error) || !write_portable_copy(raw.fd, portable.fd, rows, error) ||
      stop_requested(options, error)) {
    return false;
  }
  CoinLpIO text;
  if (!read_portable_text(portable.fd, text, messages, error) || stop_requested(options, error)) {
    return false;
  }
  solution.columns = text.getNumCols();
  solution.rows = text.getNumRows();
  if (!check_read_model(store, mask, options.kind, rows, text, error)) return false;
  for (int j = 0; j < solution.columns; ++j) {
    const char* name = text.columnName(j);
    int part, candidate;
    if (name[0] == 'y') columns.cell_columns.push_back(j);
    if (parse_selection_name(name, part, candidate) && part >= 0 && part < kPartCount) {
      columns.selection_columns.push_back(j);
      columns.selection_parts.push_back(part);
      columns.selection_candidates.push_back(candidate);
    }
  }
  solver.loadProblem(*text.getMatrixByRow(), text.getColLower(), text.getColUpper(),
                     text.getObjCoefficients(), text.getRowLower(), text.getRowUpper());
  for (int j = 0; j < solution.columns; ++j) {
    if (text.isInteger(j)) solver.setInteger(j);
  }
  return true;
}

}  // namespace partsel
