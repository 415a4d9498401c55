#include "apps/solve_batch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "apps/picture_paths.h"
#include "apps/progress_line.h"
#include "apps/stop_signals.h"
#include "io/save_text_file.h"
#include "model/scene_input.h"
#include "report/pose_json.h"
#include "report/pose_picture.h"
#include "report/pose_table.h"
#include "report/score_report.h"
#include "solver/solve_scene.h"

namespace partsel {
namespace {

// One scene's part of the output, made by whichever thread solved it.
struct SceneOutcome {
  bool failed = false;
  bool stopped = false;  // on the time limit, with the best pose found
  std::string report;    // the table or the JSON line
  std::string error;     // the one-line message of a failed scene
  bool scored = false;   // with --truth, `scores` holds the pose's
  PoseScores scores;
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
  if (ok && !solve_scene(*store, *mask, request.options, solution, error)) {
    error = directory + ": " + error;
    ok = false;
  }
  if (ok && !picture.empty()) {
    std::string svg =
        draw_pose_picture(solution, *store, *mask, directory, request.picture_candidates);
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
  SceneTruth truth;
  if (request.truth &&
      !load_truth_directory(directory.c_str(), store.get(), truth, error, open_failed)) {
    outcome.failed = true;
    outcome.error = error;
    if (request.json) outcome.report = format_error_json(directory, error);
    return;
  }
  outcome.stopped = solution.status == SolveStatus::kStopped;
  outcome.report = request.json ? format_pose_json(solution, *store, directory)
                                : format_pose_table(solution, *store);
  if (request.truth) {
    outcome.scored = true;
    outcome.scores = score_pose(*store, solution.picked, truth);
    // The JSON line gains its scores as its last field.
    if (request.json) {
      outcome.report.resize(outcome.report.size() - 2);
      outcome.report += ", \"truth\": " + format_scores_json(outcome.scores) + "}\n";
    } else {
      outcome.report += '\n';
      outcome.report += format_scores_table(outcome.scores);
    }
  }
  if (!request.json && request.scenes.size() > 1)
    outcome.report = "==> " + directory + " <==\n" + outcome.report;
}

// Prints one scene's outcome, tables apart by a blank line. Returns 0, or
// the errno of a failed write to standard output.
int print_outcome(const SolveRequest& request, const SceneOutcome& outcome, ProgressLine& progress,
                  bool& printed_before) {
  if (outcome.failed) print_beside_progress(progress, message_line(outcome.error));
  if (outcome.report.empty()) return 0;
  auto held = hold_progress_line(progress);
  if (!request.json && printed_before) std::fputc('\n', stdout);
  printed_before = true;
  // A report longer than the buffer is written at once, and a failure then
  // shows in what fwrite returns, not in the flush.
  if (std::fwrite(outcome.report.data(), 1, outcome.report.size(), stdout) != outcome.report.size())
    return errno;
  return std::fflush(stdout) == 0 ? 0 : errno;
}

}  // namespace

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
  progress.on_terminal = isatty(STDERR_FILENO) == 1;
  const bool show_progress =
      request.progress == ProgressMode::kAlways ||
      (request.progress == ProgressMode::kOnTerminal && progress.on_terminal);
  try {
    if (show_progress) start_progress_line(progress);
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

  bool any_failed = false, any_stopped = false, printed_before = false;
  PoseScores all_scores;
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
    if (stop_signal != 0) {
      stop_progress_line(progress);  // off the terminal before the run ends
      end_by_stop_signal();
    }
    any_failed = any_failed || outcome.failed;
    any_stopped = any_stopped || outcome.stopped;
    if (outcome.scored) add_scores(all_scores, outcome.scores);
    output_error = print_outcome(request, outcome, progress, printed_before);
    ++progress.done;
  }
  // With several scenes, the scores of all the scored ones.
  if (request.truth && count > 1 && output_error == 0) {
    SceneOutcome summary;
    summary.report = request.json ? "{\"truth\": " + format_scores_json(all_scores) + "}\n"
                                  : "==> all scenes <==\n" + format_scores_table(all_scores);
    output_error = print_outcome(request, summary, progress, printed_before);
  }
  if (output_error != 0) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      give_up = true;
    }
    finished.notify_all();
    print_beside_progress(progress, message_line(std::string("cannot write the report: ") +
                                                 std::strerror(output_error)));
  }
  for (std::thread& worker : workers) worker.join();
  stop_progress_line(progress);
  if (stop_signal != 0) end_by_stop_signal();
  if (any_failed || output_error != 0) return kStatusFailed;
  return any_stopped ? kStatusStopped : kStatusOptimal;
}

}  // namespace partsel
