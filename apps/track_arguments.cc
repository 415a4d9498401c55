/*
 * Turns the arguments of a track run into a TrackRequest, or into an exit status when there is
 * nothing to run. read_argument sorts each argument by the option table; one switch then parts
 * operands from options, and a second checks an option's value, using two strict number readers,
 * and stores it. The first refusal ends the reading with its reason and the usage, so the request
 * may be half filled by then. Choices that depend on several arguments are settled after the loop.
 */
#include "apps/track_arguments.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/command_line.h"
#include "partsel_version.h"
#include "report/text_forms.h"

namespace partsel {
namespace {

const char kUsage[] =
    "usage: partsel_track [--smooth=W] [--best=K] [--json] [--time-limit=S] [-j N]\n"
    "                     [--picture=FILE.svg] [--truth] [--quiet|--progress] FRAME...\n";

const char kHelp[] =
    "Chooses one pose per frame so that the figure moves smoothly: the track minimises the\n"
    "sum of the frames' objectives plus W times the distances (in pixels) that the end\n"
    "points of every part chosen in two consecutive frames move between them. Each FRAME\n"
    "is a scene folder (part1.txt to part10.txt and mask.txt); the frames follow each other\n"
    "in the order given. The track is proven optimal over every pose of every frame, or the\n"
    "run stops with the gap.\n"
    "\n"
    "  --smooth=W           the weight of a pixel moved (default 0.02; 0 solves each frame alone)\n"
    "  --best=K             each frame's first list of best poses (default 5, at most 4096);\n"
    "                       a list the proof needs longer is doubled\n"
    "  --json               one JSON object per frame, one per line, in order, then one\n"
    "                       {\"track\": ...} object for the whole track\n"
    "  --time-limit=S       stop after S seconds for the whole track with the best track of\n"
    "                       the lists so far; S as partsel_solve takes it, inf the default\n"
    "  -j N, --jobs=N       list N frames at a time (each on one thread); the output is the\n"
    "                       same for every N\n"
    "  --picture=FILE.svg   draw the track: the frames side by side, in rows\n"
    "  --truth              score each frame's pose against the frame's truth.txt\n"
    "  --progress           show the progress line even when standard error is not a terminal\n"
    "  -q, --quiet          no progress line at all\n"
    "  -h, --help           print this help\n"
    "  --version            print the program's version\n"
    "\n"
    "An option's value may follow it (--best 20) or be joined to it (--best=20).\n"
    "\n"
    "Exit status: 0 when the track was proven optimal, 1 when a frame could not be read or\n"
    "the report could not be written, 2 for a wrong command line, 3 when the time limit\n"
    "stopped the run before the proof.\n";

// The order here must be that of the rows of kTrackOptions, since read_track_arguments switches on
// these values after the lookup in that table. kTrackOptionCount stays last because it sizes the
// table.
enum TrackOption {
  kSmoothOption,
  kBestOption,
  kJsonOption,
  kTimeLimitOption,
  kJobsOption,
  kPictureOption,
  kTruthOption,
  kProgressOption,
  kQuietOption,
  kHelpOption,
  kVersionOption,
  kTrackOptionCount
};

// Each row holds the long name, the short letter (0 for none) and whether a value is taken. One
// row too many does not compile, but a missing one is silently filled with zeros.
constexpr OptionSpec kTrackOptions[kTrackOptionCount] = {
    {"--smooth", 0, true},     {"--best", 0, true},      {"--json", 0, false},
    {"--time-limit", 0, true}, {"--jobs", 'j', true},    {"--picture", 0, true},
    {"--truth", 0, false},     {"--progress", 0, false}, {"--quiet", 'q', false},
    {"--help", 'h', false},    {"--version", 0, false},
};

// Digits with an optional fraction and exponent, nothing else (no sign,
// blank, hexadecimal, inf or nan); `infinity_allowed` adds inf/infinity.
bool read_plain_real(const char* text, bool infinity_allowed, double& value) {
  if (infinity_allowed && (strcasecmp(text, "inf") == 0 || strcasecmp(text, "infinity") == 0)) {
    value = HUGE_VAL;
    return true;
  }
  // The text is walked by hand first because strtod alone would also take signs, leading blanks,
  // hexadecimal and nan. "5." and ".5" pass with one digit each, "." fails with none, and "1e"
  // fails for want of a digit in the exponent. On refusal `value` keeps what it had.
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
  // A number too large is not refused here: "1e999" comes back as HUGE_VAL, so a caller that needs
  // a finite value, as --smooth does, must test for it.
  value = std::strtod(text, nullptr);
  return true;
}

// A whole number from `least` to `most`, digits only.
bool read_whole(const char* text, long least, long most, int& value) {
  // strtol would skip blanks and accept a sign, so the first character has to be a digit; this
  // also refuses empty text.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  // strtol tells of overflow through errno and does not clear it on success, so an older error
  // left there would refuse a good number.
  errno = 0;
  long read = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || read < least || read > most) return false;
  value = static_cast<int>(read);
  return true;
}

int track_usage_error(const std::string& reason) {
  std::fputs(track_message_line(reason).c_str(), stderr);
  std::fputs(kUsage, stderr);
  return kStatusUsage;
}

}  // namespace

std::string track_message_line(const std::string& text) {
  // The line feed is added after the escaping, so one inside a file name is shown as an escape and
  // the message stays on one line.
  return "partsel_track: " + printable_text(text) + "\n";
}

int read_track_arguments(int argc, char** argv, TrackRequest& request) {
  bool options_done = false, quiet = false, progress = false;
  for (int i = 1; i < argc; ++i) {
    Argument argument =
        read_argument(argc, argv, i, kTrackOptions, kTrackOptionCount, options_done);
    const std::string given = argument.given;
    const std::string value = argument.value != nullptr ? argument.value : "";
    switch (argument.kind) {
      case ArgumentKind::kOperand:
        request.frames.push_back(value);
        continue;
      case ArgumentKind::kEndOfOptions:
        options_done = true;
        continue;
      case ArgumentKind::kOption:
        break;
      default:
        return track_usage_error(refusal_of(argument));
    }
    switch (argument.option) {
      case kSmoothOption: {
        double smooth = 0;
        if (!read_plain_real(value.c_str(), false, smooth) || !std::isfinite(smooth)) {
          return track_usage_error(
              given + " takes a weight of 0 or more (digits, a fraction, an exponent), not \"" +
              value + "\"");
        }
        request.options.smooth = smooth;
        break;
      }
      case kBestOption:
        // The check uses kMaxTrackList, but the message below and the help text spell out 4096, so
        // a change of the constant has to reach both.
        if (!read_whole(value.c_str(), 1, kMaxTrackList, request.options.best)) {
          return track_usage_error(given + " takes a number of poses from 1 to 4096, not \"" +
                                   value + "\"");
        }
        break;
      case kJsonOption:
        request.json = true;
        break;
      case kTimeLimitOption:
        if (!read_plain_real(value.c_str(), true, request.options.time_limit_seconds)) {
          return track_usage_error(
              "--time-limit takes a number of seconds (digits, a fraction, an exponent) "
              "or inf, not \"" +
              value + "\"");
        }
        break;
      case kJobsOption:
        if (!read_whole(value.c_str(), 1, 4096, request.options.jobs)) {
          return track_usage_error(given + " takes a number of frames from 1 to 4096, not \"" +
                                   value + "\"");
        }
        break;
      case kPictureOption:
        // The size is tested first because size() - 4 would wrap round for a shorter text. It also
        // refuses a bare ".svg", while "a.svg", with its five characters, passes.
        if (value.size() < 5 || value.compare(value.size() - 4, 4, ".svg") != 0) {
          return track_usage_error(given + " takes a file name ending in .svg, not \"" + value +
                                   "\"");
        }
        request.picture = value;
        break;
      case kTruthOption:
        request.truth = true;
        break;
      case kProgressOption:
        progress = true;
        break;
      case kQuietOption:
        quiet = true;
        break;
      case kHelpOption:
        // Arguments after --help are not read, and no frame is needed. The flush brings out a
        // write error, such as a full disk, while the exit status can still tell of it.
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case kVersionOption:
        std::printf("partsel_track %s\n", kVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // --quiet wins over --progress in whichever order the two were given.
  request.progress = quiet      ? ProgressMode::kNever
                     : progress ? ProgressMode::kAlways
                                : ProgressMode::kOnTerminal;
  if (request.frames.empty()) return track_usage_error("no frames given");
  return -1;
}

}  // namespace partsel
