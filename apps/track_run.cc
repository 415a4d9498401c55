/*
 * Carries a track request through to its exit status. run_track sets up the signals, tests the
 * picture's path and loads the frames before any tracking; track_loaded then lends them to the
 * solver, prints the report and saves the picture. The solver is given stop_signal to poll and the
 * progress line's own counter. A failed report or picture changes the status but does not undo
 * what was already written.
 */
#include "apps/track_run.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "apps/picture_paths.h"
#include "apps/progress_line.h"
#include "apps/stop_signals.h"
#include "io/save_text_file.h"
#include "model/scene_input.h"
#include "report/track_picture.h"
#include "report/track_report.h"

namespace partsel {
namespace {

void print_track_message(const std::string& text) {
  std::fputs(track_message_line(text).c_str(), stderr);
}

// Owns the scenes for the whole run, while the solver's frames and the report input borrow
// pointers into it, so it must outlive both. Stores and masks follow the order of request.frames;
// truths do too with --truth, and are empty without it. The truths line up for certain only when
// load_frames returned true.
struct LoadedFrames {
  std::vector<std::unique_ptr<CandidateStore>> stores;
  std::vector<std::unique_ptr<MaskGrid>> masks;
  std::vector<SceneTruth> truths;
};

// Every frame (and truth) read; false after reporting each one that fails.
bool load_frames(const TrackRequest& request, LoadedFrames& frames) {
  bool ok = true;
  for (const std::string& name : request.frames) {
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    std::string error;
    bool open_failed = false;
    if (!load_scene_directory(name.c_str(), *store, *mask, error, open_failed)) {
      print_track_message(error);
      ok = false;
    } else if (request.truth) {
      SceneTruth& truth = frames.truths.emplace_back();
      if (!load_truth_directory(name.c_str(), store.get(), truth, error, open_failed)) {
        print_track_message(error);
        ok = false;
      }
    }
    frames.stores.push_back(std::move(store));
    frames.masks.push_back(std::move(mask));
  }
  return ok;
}

int track_loaded(const TrackRequest& request, LoadedFrames& loaded, ProgressLine& progress) {
  std::vector<TrackFrame> frames;
  for (std::size_t t = 0; t < loaded.stores.size(); ++t) {
    frames.push_back({loaded.stores[t].get(), loaded.masks[t].get()});
  }
  TrackOptions options = request.options;
  options.stop = &stop_signal;
  options.listed = &progress.done;
  TrackResult track;
  track_poses(frames, options, track);
  // A track cut short by a signal is not reported. The progress line is stopped first because
  // end_by_stop_signal does not return.
  if (stop_signal != 0) {
    stop_progress_line(progress);
    end_by_stop_signal();
  }
  TrackReportInput input;
  input.track = &track;
  input.names = &request.frames;
  for (const auto& store : loaded.stores) input.stores.push_back(store.get());
  input.smooth = request.options.smooth;
  input.best = request.options.best;
  input.truths = loaded.truths;
  const std::string report = request.json ? format_track_json(input) : format_track_table(input);
  int status = track.status == SolveStatus::kOptimal ? kStatusOptimal : kStatusStopped;
  {
    auto held = hold_progress_line(progress);
    // A report longer than the buffer fails in fwrite, a short one in the flush.
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
        std::fflush(stdout) != 0) {
      std::fputs(track_message_line(std::string("cannot write the report: ") + std::strerror(errno))
                     .c_str(),
                 stderr);
      status = kStatusFailed;
    }
  }
  if (!request.picture.empty()) {
    std::vector<const MaskGrid*> masks;
    for (const auto& mask : loaded.masks) masks.push_back(mask.get());
    const std::string svg = draw_track_picture(input, masks);
    std::string error;
    // The signal thread waits while this count is above zero, for at most 500 naps of 10 ms, or
    // about 5 seconds. It must therefore go up before the save begins and come down only after it.
    ++pictures_being_written;
    const bool saved = save_text_file(request.picture, svg, error);
    --pictures_being_written;
    if (!saved) {
      print_beside_progress(progress, track_message_line(error));
      status = kStatusFailed;
    }
  }
  return status;
}

}  // namespace

int run_track(const TrackRequest& request) {
  // With SIGXFSZ ignored, a write past the file size limit fails with an error that can be
  // reported, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // This has to come before any other thread starts, since threads inherit the signal mask of the
  // one that starts them.
  watch_stop_signals();
  if (!request.picture.empty()) {
    int reason = picture_problem(request.picture);
    if (reason != 0) {
      print_track_message("cannot write " + request.picture + ": " + std::strerror(reason));
      return kStatusFailed;
    }
  }
  LoadedFrames loaded;
  if (!load_frames(request, loaded)) return kStatusFailed;

  ProgressLine progress;
  progress.program = "partsel_track";
  progress.scenes = static_cast<int>(request.frames.size());
  progress.on_terminal = isatty(STDERR_FILENO) == 1;
  const bool show_progress =
      request.progress == ProgressMode::kAlways ||
      (request.progress == ProgressMode::kOnTerminal && progress.on_terminal);
  try {
    if (show_progress) start_progress_line(progress);
  } catch (const std::system_error&) {
    // No thread to spare: no progress line.
  }
  // Both handlers below leave this value as it is, so a run cut short by an exception counts as
  // failed.
  int status = kStatusFailed;
  try {
    status = track_loaded(request, loaded, progress);
  } catch (const std::bad_alloc&) {
    print_beside_progress(progress, track_message_line("out of memory"));
  } catch (const std::system_error& error) {
    print_beside_progress(
        progress, track_message_line(std::string("cannot start a thread: ") + error.what()));
  }
  stop_progress_line(progress);
  // A signal that came during the report or the picture still ends the run by that signal, not by
  // an ordinary status.
  if (stop_signal != 0) end_by_stop_signal();
  return status;
}

}  // namespace partsel
