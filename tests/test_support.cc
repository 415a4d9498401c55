#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "model/input_files.h"

namespace partsel::testing {

std::string printf_six_digits(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::unique_ptr<CandidateStore> make_store(const PartList& parts) {
  auto store = std::make_unique<CandidateStore>();
  for (const auto& [part, candidates] : parts) {
    store->count[part] = static_cast<double>(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) store->candidates[part][k] = candidates[k];
  }
  return store;
}

std::unique_ptr<MaskGrid> make_mask(std::initializer_list<std::pair<int, int>> positive_cells) {
  auto mask = std::make_unique<MaskGrid>();
  for (auto [column, row] : positive_cells) {
    mask->cells[row][column] = 1;
    mask->positive_count += 1;
  }
  return mask;
}

std::string capture_writer(void (*write)(LpWriter&, void*), void* context) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  auto writer = std::make_unique<LpWriter>();
  writer->fd = fileno(file);
  write(*writer, context);
  flush_output(*writer);
  std::string text;
  std::rewind(file);
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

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
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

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

rlim_t child_file_size_limit = RLIM_INFINITY;

std::string drain(int fd, std::size_t limit) {
  std::string text;
  char chunk[65536];
  ssize_t got;
  while (text.size() < limit &&
         (got = read(fd, chunk, std::min(sizeof chunk, limit - text.size()))) > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

}  // namespace

RunResult run_program(const std::string& program, const std::string& directory,
                      const std::vector<std::string>& arguments, const std::string& stdout_path,
                      std::size_t read_limit) {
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
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (child_file_size_limit != RLIM_INFINITY) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = child_file_size_limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (chdir(directory.c_str()) != 0) _exit(127);
    dup2(err_fd, 2);
    close(out_pipe[0]);
    if (stdout_path == "-") {
      close(1);
    } else if (!stdout_path.empty()) {
      int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    close(out_pipe[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_fd);
  RunResult result;
  result.out = drain(out_pipe[0], read_limit);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = read_file(err_path);
  std::remove(err_path.c_str());
  return result;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) { child_file_size_limit = bytes; }

FileSizeLimit::~FileSizeLimit() { child_file_size_limit = RLIM_INFINITY; }

}  // namespace partsel::testing


namespace partsel::testing {
namespace {

double as_written(double cost) { return std::strtod(printf_six_digits(cost).c_str(), nullptr); }

}  // namespace

namespace {

// What the objective of a choice depends on, worked out once: the covering
// candidates of every positive cell and the written cost of every link.
struct ObjectiveTables {
  std::vector<std::vector<std::pair<int, int>>> covering;  // per positive cell
  std::vector<double> root_costs[kPartCount];   // [o * n(m) + b] for proximal m
  std::vector<double> chain_costs[kPartCount];  // [b * n(m+1) + d] for proximal m
};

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

double evaluate_with(const ObjectiveTables& tables, const CandidateStore& store, const int* choice) {
  auto n = [&](int p) { return store.count[p] > 0 ? static_cast<int>(store.count[p]) : 0; };
  double total = 0;
  for (int m : kProximalParts) {
    if (n(m) == 0) continue;
    if (n(kRootPart) > 0) total += tables.root_costs[m][choice[kRootPart] * n(m) + choice[m]];
    if (n(m + 1) > 0) total += tables.chain_costs[m][choice[m] * n(m + 1) + choice[m + 1]];
  }
  for (const auto& cell : tables.covering) {
    bool credited = cell.empty();
    for (auto [p, k] : cell) credited = credited || choice[p] == k;
    if (credited) total -= 20;
  }
  return total;
}

}  // namespace

double evaluate_choice(const CandidateStore& store, const MaskGrid& mask, const int* choice) {
  return evaluate_with(make_tables(store, mask), store, choice);
}

double best_objective(const CandidateStore& store, const MaskGrid& mask, int* best_choice) {
  ObjectiveTables tables = make_tables(store, mask);
  int choice[kPartCount] = {};
  double best = 0;
  bool first = true;
  for (;;) {
    double value = evaluate_with(tables, store, choice);
    if (first || value < best) {
      best = value;
      std::copy(choice, choice + kPartCount, best_choice);
      first = false;
    }
    int p = 0;
    for (; p < kPartCount; ++p) {
      if (++choice[p] < store.count[p]) break;
      choice[p] = 0;
    }
    if (p == kPartCount) return best;
  }
}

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
  std::vector<double> objectives;  // in the order described
  int choice[kPartCount] = {};
  do {
    objectives.push_back(evaluate_with(tables, store, choice));
  } while (next(choice));
  const double best = *std::min_element(objectives.begin(), objectives.end());
  const double limit = best + 1e-9 * std::max(1.0, std::fabs(best));
  std::fill(choice, choice + kPartCount, 0);
  for (double objective : objectives) {
    if (objective <= limit) break;
    next(choice);
  }
  for (int p = 0; p < kPartCount; ++p) pose[p] = n(p) > 0 ? choice[p] : -1;
  return evaluate_with(tables, store, choice);
}

void load_scene(const std::string& directory, CandidateStore& store, MaskGrid& mask) {
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  ReadError error{};
  bool ok = load_candidates(*in, store, error) && load_mask(*in, mask, error);
  close(in->directory_fd);
  if (!ok) throw std::runtime_error(directory + ": " + error.message);
}

}  // namespace partsel::testing
