#include "apps/solve_batch.h"

#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "apps/progress_line.h"
#include "model/scene_input.h"
#include "solver/concurrent_calls.h"
#include "solver/pose_report.h"

namespace partsel {
namespace {

const char kUsage[] =
    "usage: partsel_solve [--engine exact|cbc] [--time-limit S] [--relax] [--json]\n"
    "                     [-j N] [--picture FILE.svg|FOLDER|PATTERN] [DIR...]\n";

const char kHelp[] =
    "Solves each scene whose part1.txt to part10.txt and mask.txt are in DIR (default: the\n"
    "current directory) and prints the chosen pose.\n"
    "\n"
    "  --engine exact|cbc  the solver built for the scene (default) or CBC on the model text\n"
    "  --time-limit S      stop each solve after S seconds with the best pose so far; S is\n"
    "                      digits with an optional fraction and exponent (5, 0.25, 1e3), or\n"
    "                      inf (or infinity) for no limit, the default\n"
    "  --relax             solve the linear relaxation (through CBC)\n"
    "  --json              one JSON object per scene, one per line, in the order given\n"
    "  -j N, --jobs N      solve N scenes at a time (each on one thread); the output is the\n"
    "                      same for every N\n"
    "  --picture P         draw each pose as SVG: P is a file (one scene), a folder (each\n"
    "                      scene drawn to FOLDER/NAME.svg) or a pattern in which {} stands\n"
    "                      for the scene folder's name\n"
    "  -h, --help          print this help\n"
    "\n"
    "Exit status: 0 when every scene was solved, 1 when any failed (the others are still\n"
    "solved and reported), 2 for a wrong command line.\n";

// SIGINT, SIGTERM and SIGHUP are held back in every thread and taken by one
// that notes which came in `stop_signal`, which the solves poll. (A handler
// would not do: CBC's driver and its simplex point SIGINT at handlers of
// their own while they run, and those swallow it.) No report is printed
// after the signal, and the run ends as the signal would have ended it, at
// the latest half a second later, whatever it is doing (CBC reading a large
// model or presolving it, say, polls nothing). That leaves nothing behind:
// the solves' scratch files have no names, and a picture being written is
// waited for (a few seconds at most), so that none is left cut.
std::atomic<int> stop_signal{0};
std::atomic<int> pictures_being_written{0};
sigset_t stop_signals;

// Ends the run by the default action of the signal that came.
[[noreturn]] void end_by_stop_signal() {
  int number = stop_signal;
  std::signal(number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, number);
  raise(number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  std::_Exit(128 + number);
}

// A signal that the run was started with ignored (as by nohup) stays ignored.
// Without a thread to spare, the signals keep their default action.
void watch_stop_signals() {
  sigemptyset(&stop_signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&stop_signals, number);
  }
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    std::thread([] {
      int number = 0;
      if (sigwait(&stop_signals, &number) != 0) return;
      stop_signal = number;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (int wait = 0; pictures_being_written > 0 && wait < 500; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      end_by_stop_signal();
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  }
}

// One line on standard error, whatever bytes the folder names in it hold.
void print_message(const std::string& text) {
  std::fprintf(stderr, "partsel_solve: %s\n", printable_text(text).c_str());
}

int usage_error(const std::string& reason) {
  print_message(reason);
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole number from 1 to 4096, nothing else.
bool read_job_count(const char* text, int& jobs) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value > 4096 || text[0] == '+' ||
      text[0] == ' ') {
    return false;
  }
  jobs = static_cast<int>(value);
  return true;
}

// Seconds as digits with an optional fraction and an optional exponent
// ("5", "0.25", ".5", "1e3"), or "inf"/"infinity" in any case; nothing
// else (no sign, blank, hexadecimal or nan). A value too large for a double
// is no limit.
bool read_time_limit(const char* text, double& seconds) {
  if (strcasecmp(text, "inf") == 0 || strcasecmp(text, "infinity") == 0) {
    seconds = HUGE_VAL;
    return true;
  }
  const char* c = text;
  int digits = 0;
  for (; *c >= '0' && *c <= '9'; ++c) ++digits;
  if (*c == '.') {
    for (++c; *c >= '0' && *c <= '9'; ++c) ++digits;
  }
  if (digits == 0) return false;
  if (*c == 'e' || *c == 'E') {
    ++c;
    if (*c == '+' || *c == '-') ++c;
    if (*c < '0' || *c > '9') return false;
    while (*c >= '0' && *c <= '9') ++c;
  }
  if (*c != '\0') return false;
  seconds = std::strtod(text, nullptr);  // the C locale: '.' is the decimal point
  return true;
}

// The folder's own name: the last part of its path, or of its full path for
// ".", ".." and the like.
std::string scene_name(const std::string& directory) {
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (last != "." && last != ".." && !last.empty()) return last;
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return last.empty() ? "root" : last;
  std::string full = resolved;
  std::string name = full.substr(full.rfind('/') + 1);
  return name.empty() ? "root" : name;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why a picture could not be written at `path`, as an errno, or 0 when its
// folder is there to take it and a file already there may be written.
int picture_problem(const std::string& path) {
  if (is_directory(path)) return EISDIR;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), W_OK) != 0) {
    return errno;
  }
  std::string folder = folder_of(path);
  if (stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// One scene's part of the output, made by whichever thread solved it.
struct SceneOutcome {
  bool failed = false;
  std::string report;  // the table or the JSON line
  std::string error;   // the one-line message of a failed scene
};

void solve_one_scene(const SolveRequest& request, const std::string& directory,
                     const std::string& picture, SceneOutcome& outcome);

// Running short of memory fails the scene, not the run.
void solve_one_scene_in_memory(const SolveRequest& request, const std::string& directory,
                               const std::string& picture, SceneOutcome& outcome) {
  try {
    solve_one_scene(request, directory, picture, outcome);
  } catch (const std::bad_alloc&) {
    outcome = SceneOutcome{};
    outcome.failed = true;
    outcome.error = directory + ": out of memory";
    if (request.json) outcome.report = format_error_json(directory, outcome.error);
  }
}

void solve_one_scene(const SolveRequest& request, const std::string& directory,
                     const std::string& picture, SceneOutcome& outcome) {
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  bool open_failed = false;
  std::string error;
  SceneSolution solution;
  bool ok = load_scene_directory(directory.c_str(), *store, *mask, error, open_failed);
  if (ok && !solve_scene_concurrently(*store, *mask, request.options, solution, error)) {
    error = directory + ": " + error;
    ok = false;
  }
  if (ok && !picture.empty()) {
    std::string svg = draw_pose_picture(solution, *store, *mask, directory);
    ++pictures_being_written;
    ok = save_text_file(picture, svg, error);
    --pictures_being_written;
  }
  if (!ok) {
    outcome.failed = true;
    outcome.error = error;
    if (request.json) outcome.report = format_error_json(directory, error);
    return;
  }
  outcome.report = request.json ? format_pose_json(solution, *store, directory)
                                : format_pose_table(solution, *store);
  if (!request.json && request.scenes.size() > 1) outcome.report = "==> " + directory + " <==\n" + outcome.report;
}

// Prints one scene's outcome, tables apart by a blank line. Returns 0, or
// the errno of a failed write to standard output.
int print_outcome(const SolveRequest& request, const SceneOutcome& outcome, bool& printed_before) {
  if (outcome.failed) print_message(outcome.error);
  if (outcome.report.empty()) return 0;
  if (!request.json && printed_before) std::fputc('\n', stdout);
  printed_before = true;
  std::fwrite(outcome.report.data(), 1, outcome.report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : errno;
}

}  // namespace

int read_solve_arguments(int argc, char** argv, SolveRequest& request) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (options_done || argument.empty() || argument[0] != '-' || argument == "-") {
      request.scenes.push_back(argument);
    } else if (argument == "--") {
      options_done = true;
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (argument == "--relax") {
      request.options.kind = ModelKind::kRelaxation;
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument == "--engine" && has_value) {
      std::string engine = argv[++i];
      if (engine == "exact") {
        request.options.engine = Engine::kExact;
      } else if (engine == "cbc") {
        request.options.engine = Engine::kCbc;
      } else {
        return usage_error("--engine takes exact or cbc, not \"" + engine + "\"");
      }
    } else if (argument == "--time-limit" && has_value) {
      if (!read_time_limit(argv[++i], request.options.time_limit_seconds)) {
        return usage_error("--time-limit takes a number of seconds (digits, a fraction, an exponent) "
                           "or inf, not \"" + std::string(argv[i]) + "\"");
      }
    } else if ((argument == "-j" || argument == "--jobs") && has_value) {
      if (!read_job_count(argv[++i], request.jobs)) {
        return usage_error(argument + " takes a number of scenes from 1 to 4096, not \"" + argv[i] + "\"");
      }
    } else if (argument == "--picture" && has_value && argv[i + 1][0] != '\0') {
      request.picture = argv[++i];
    } else if (argument == "--engine" || argument == "--time-limit" || argument == "-j" ||
               argument == "--jobs" || argument == "--picture") {
      return usage_error(argument + " needs a value");
    } else {
      return usage_error("unknown option " + argument);
    }
  }
  if (request.scenes.empty()) request.scenes.push_back(".");
  return -1;
}

bool choose_picture_paths(const SolveRequest& request, std::vector<std::string>& paths,
                          std::string& error) {
  paths.assign(request.scenes.size(), "");
  if (request.picture.empty()) return true;
  const std::string& picture = request.picture;
  const bool pattern = picture.find("{}") != std::string::npos;
  const bool folder = !pattern && (picture.back() == '/' || is_directory(picture));
  if (!pattern && !folder && request.scenes.size() > 1) {
    error = "--picture " + picture + " names one file for " + std::to_string(request.scenes.size()) +
            " scenes: give a folder or a pattern with {}";
    return false;
  }
  std::map<std::string, std::size_t> taken;
  for (std::size_t i = 0; i < request.scenes.size(); ++i) {
    const std::string name = scene_name(request.scenes[i]);
    std::string& path = paths[i];
    if (pattern) {
      for (std::size_t at = 0; at < picture.size(); ++at) {
        bool placeholder = picture.compare(at, 2, "{}") == 0;
        path += placeholder ? name : picture.substr(at, 1);
        at += placeholder ? 1 : 0;
      }
    } else if (folder) {
      path = picture + (picture.back() == '/' ? "" : "/") + name + ".svg";
    } else {
      path = picture;
    }
    auto [earlier, fresh] = taken.emplace(path, i);
    if (!fresh) {
      error = "--picture gives scenes " + request.scenes[earlier->second] + " and " +
              request.scenes[i] + " the same file " + path;
      return false;
    }
  }
  return true;
}

int run_solve_batch(const SolveRequest& given) {
  // Past the file size limit a write fails with EFBIG and is reported.
  std::signal(SIGXFSZ, SIG_IGN);
  watch_stop_signals();
  SolveRequest request = given;
  request.options.stop = &stop_signal;
  std::vector<std::string> pictures;
  std::string error;
  if (!choose_picture_paths(request, pictures, error)) return usage_error(error);
  // A picture that could never be written fails the run before any solving.
  for (const std::string& picture : pictures) {
    if (picture.empty()) continue;
    int reason = picture_problem(picture);
    if (reason != 0) {
      print_message("cannot write " + picture + ": " + std::strerror(reason));
      return 1;
    }
  }

  const std::size_t count = request.scenes.size();
  std::vector<SceneOutcome> outcomes(count);
  std::vector<char> ready(count, 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> give_up{false};
  // Workers stay at most this many scenes ahead of the printing, so that a
  // slow scene does not hold every later report in memory.
  std::size_t printed = 0;
  const std::size_t window = 64 * static_cast<std::size_t>(request.jobs);
  auto work = [&] {
    for (std::size_t i; (i = next++) < count && !give_up;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return i < printed + window || give_up; });
      }
      SceneOutcome outcome;
      solve_one_scene_in_memory(request, request.scenes[i], pictures[i], outcome);
      std::lock_guard<std::mutex> lock(mutex);
      outcomes[i] = std::move(outcome);
      ready[i] = 1;
      finished.notify_all();
    }
  };

  ProgressLine progress;
  progress.program = "partsel_solve";
  progress.scenes = static_cast<int>(count);
  try {
    start_progress_line(progress);
  } catch (const std::system_error&) {
    // No thread to spare: no progress line.
  }
  std::vector<std::thread> workers;
  const std::size_t wanted = request.jobs > 1 ? std::min<std::size_t>(request.jobs, count) : 0;
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // as many as could be started
    }
  }
  const std::size_t threads = workers.size();

  bool any_failed = false, printed_before = false;
  int output_error = 0;
  for (std::size_t i = 0; i < count && output_error == 0; ++i) {
    SceneOutcome outcome;
    if (threads == 0) {
      solve_one_scene_in_memory(request, request.scenes[i], pictures[i], outcome);
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return ready[i] != 0; });
      outcome = std::move(outcomes[i]);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      printed = i + 1;
    }
    finished.notify_all();
    if (stop_signal != 0) end_by_stop_signal();
    any_failed = any_failed || outcome.failed;
    // CBC takes over standard output while it solves.
    with_standard_output([&] { output_error = print_outcome(request, outcome, printed_before); });
    ++progress.done;
  }
  if (output_error != 0) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      give_up = true;
    }
    finished.notify_all();
    std::fprintf(stderr, "partsel_solve: cannot write the report: %s\n", std::strerror(output_error));
  }
  for (std::thread& worker : workers) worker.join();
  stop_progress_line(progress);
  if (stop_signal != 0) end_by_stop_signal();
  return any_failed || output_error != 0 ? 1 : 0;
}

}  // namespace partsel
