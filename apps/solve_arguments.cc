/*
 * Fills a SolveRequest in one pass over argv, stopping at the first argument it refuses or at a
 * request for help or the version. read_argument looks each argument up in kSolveOptions, and the
 * index it returns selects a case of the SolveOption switch, where the value is checked and
 * stored. Rules that span several options wait until the loop has ended, so they hold in whatever
 * order the options came. When a valued option is repeated, the later value replaces the earlier
 * one.
 */
#include "apps/solve_arguments.h"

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

// Shown on standard error after a usage error, and on standard output ahead of kHelp.
const char kUsage[] =
    "usage: partsel_solve [--engine=exact|cbc] [--time-limit=S] [--relax] [--json]\n"
    "                     [--best=K] [--min-shift=D] [--margins] [--truth]\n"
    "                     [-j N] [--picture=FILE.svg|FOLDER|PATTERN] [--picture-candidates]\n"
    "                     [--quiet|--progress] [DIR...]\n";

// The range 1 to 1000 for --best is plain text here and in the error message, while the check uses
// kMaxBestPoses; a change to one needs the others changed as well.
const char kHelp[] =
    "Solves each scene whose part1.txt to part10.txt and mask.txt are in DIR (default: the\n"
    "current directory) and prints the chosen pose.\n"
    "\n"
    "  --engine=exact|cbc   the solver built for the scene (default) or CBC on the model text\n"
    "  --time-limit=S       stop each solve after S seconds with the best pose so far; S is\n"
    "                       digits with an optional fraction and exponent (5, 0.25, 1e3), or\n"
    "                       inf (or infinity) for no limit, the default\n"
    "  --relax              solve the linear relaxation (through CBC)\n"
    "  --best=K             list the K best poses, 1 to 1000 (default 1, the best alone): pose i\n"
    "                       is the best of those not listed before it, ties in the order of\n"
    "                       part 0's candidate, then part 1's, ...; fewer when fewer exist\n"
    "  --min-shift=D        list a pose only if, at some part, an end point lies more than D\n"
    "                       pixels from the same end point in every better listed pose (D >= 0,\n"
    "                       default 0: a different candidate at some part is enough)\n"
    "  --margins            for each part, how much worse the best pose that moves it (to a\n"
    "                       candidate apart, as --min-shift has it) is than the best pose;\n"
    "                       none where no pose moves it. --best, --min-shift and --margins\n"
    "                       need the exact engine and the integer model\n"
    "  --truth              score each pose against its folder's truth.txt: per part and in\n"
    "                       all, the share of correct parts and the mean end-point error in\n"
    "                       pixels; with several scenes, the scores of them all at the end\n"
    "  --json               one JSON object per scene, one per line, in the order given\n"
    "  -j N, --jobs=N       solve N scenes at a time (each on one thread); the output is the\n"
    "                       same for every N\n"
    "  --picture=P          draw each pose as SVG: P is a file ending in .svg (one scene), a\n"
    "                       folder (each scene drawn to FOLDER/NAME.svg) or a pattern ending\n"
    "                       in .svg in which {} stands for the scene folder's name\n"
    "  --picture-candidates also draw every candidate's box, faintly\n"
    "  --progress           show the progress line even when standard error is not a terminal\n"
    "  -q, --quiet          no progress line at all\n"
    "  -h, --help           print this help\n"
    "  --version            print the program's version\n"
    "\n"
    "An option's value may follow it (--jobs 4, -j 4) or be joined to it (--jobs=4, -j4).\n"
    "On a terminal, a line on standard error shows the scenes done, their total and an\n"
    "estimate of the time left while the run goes on.\n"
    "\n"
    "Exit status: 0 when every scene was solved to optimality, 1 when any failed (the others\n"
    "are still solved and reported), 2 for a wrong command line, 3 when none failed but a\n"
    "solve stopped on its time limit (1 outweighs 3).\n";

// What partsel_solve takes; read_solve_arguments has one case for each.
enum SolveOption {
  // These values are also the row numbers of kSolveOptions, so both lists must keep the same
  // order. A new option goes before kSolveOptionCount, which sizes the table.
  kEngineOption,
  kTimeLimitOption,
  kRelaxOption,
  kJsonOption,
  kJobsOption,
  kPictureOption,
  kPictureCandidatesOption,
  kProgressOption,
  kQuietOption,
  kHelpOption,
  kVersionOption,
  kBestOption,
  kMinShiftOption,
  kMarginsOption,
  kTruthOption,
  kSolveOptionCount
};

// The size comes from the enum and not from the rows, so a forgotten row at the end would compile
// as one with a null name.
constexpr OptionSpec kSolveOptions[kSolveOptionCount] = {
    {"--engine", 0, true},
    {"--time-limit", 0, true},
    {"--relax", 0, false},
    {"--json", 0, false},
    {"--jobs", 'j', true},
    {"--picture", 0, true},
    {"--picture-candidates", 0, false},
    {"--progress", 0, false},
    {"--quiet", 'q', false},
    {"--help", 'h', false},
    {"--version", 0, false},
    {"--best", 0, true},
    {"--min-shift", 0, true},
    {"--margins", 0, false},
    {"--truth", 0, false},
};

// A whole number from 1 to `most`, nothing else.
bool read_whole_number(const char* text, long most, int& number) {
  char* end = nullptr;
  // strtol signals overflow through errno but does not clear it on success, so an error left by an
  // earlier call would otherwise refuse a good number.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // end == text means that no digits were found, and *end catches text after them, as in "4x".
  // Negative numbers parse but fall below 1.
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value > most || text[0] == '+' ||
      text[0] == ' ') {
    return false;
  }
  // The cast loses nothing as long as the caller's upper bound fits in an int.
  number = static_cast<int>(value);
  return true;
}

bool read_job_count(const char* text, int& jobs) { return read_whole_number(text, 4096, jobs); }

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
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." alone
  // does not.
  int digits = 0;
  for (; *c >= '0' && *c <= '9'; ++c) ++digits;
  if (*c == '.') {
    for (++c; *c >= '0' && *c <= '9'; ++c) ++digits;
  }
  if (digits == 0) return false;
  if (*c == 'e' || *c == 'E') {
    ++c;
    if (*c == '+' || *c == '-') ++c;
    // An exponent needs at least one digit: "1e" and "1e+" are refused.
    if (*c < '0' || *c > '9') return false;
    while (*c >= '0' && *c <= '9') ++c;
  }
  if (*c != '\0') return false;
  // The scan above has accepted the whole text, so no end pointer is needed. For "1e999" strtod
  // returns HUGE_VAL, the same value that "inf" gives.
  seconds = std::strtod(text, nullptr);  // the C locale: '.' is the decimal point
  return true;
}

// Pixels in the same forms as a time limit, finite.
bool read_min_shift(const char* text, double& pixels) {
  double value = 0;
  // The finite test turns away both "inf" and numbers too large for a double, such as "1e999". The
  // local value keeps pixels unchanged on refusal, and since no sign is accepted the result cannot
  // be negative.
  if (!read_time_limit(text, value) || !std::isfinite(value)) return false;
  pixels = value;
  return true;
}

}  // namespace

std::string message_line(const std::string& text) {
  // Only the text goes through printable_text; the line end is added afterwards so that it stays a
  // real one.
  return "partsel_solve: " + printable_text(text) + "\n";
}

// This does not take the progress line's mutex, so it suits messages printed before that line
// starts; print_beside_progress is the way to write while it runs.
void print_message(const std::string& text) { std::fputs(message_line(text).c_str(), stderr); }

// The status is returned so that a caller can report and leave in one statement.
int usage_error(const std::string& reason) {
  print_message(reason);
  std::fputs(kUsage, stderr);
  return kStatusUsage;
}

// After a refusal the request keeps whatever was read before it, so it is fit for use only when
// the result is -1.
int read_solve_arguments(int argc, char** argv, SolveRequest& request) {
  bool options_done = false, quiet = false, progress = false;
  for (int i = 1; i < argc; ++i) {
    // The call may move i onto a separate value, and the loop's own step then passes it: for "-j 4
    // a", i goes from 1 to 2 inside the call and to 3 for the operand.
    Argument argument =
        read_argument(argc, argv, i, kSolveOptions, kSolveOptionCount, options_done);
    const std::string given = argument.given;
    // A flag has a null value, which a std::string cannot be built from. An option lacking its
    // value comes back as kMissingValue, so it is never mistaken for an empty one.
    const std::string value = argument.value != nullptr ? argument.value : "";
    switch (argument.kind) {
      case ArgumentKind::kOperand:
        request.scenes.push_back(value);
        continue;
      case ArgumentKind::kEndOfOptions:
        options_done = true;
        continue;
      case ArgumentKind::kOption:
        break;
      default:
        return usage_error(refusal_of(argument));
    }
    // There is no default case, so a table row without a case here would be accepted and do
    // nothing.
    switch (argument.option) {
      case kEngineOption:
        if (!parse_engine(value, request.options.engine)) {
          return usage_error("--engine takes exact or cbc, not \"" + value + "\"");
        }
        break;
      case kTimeLimitOption:
        if (!read_time_limit(value.c_str(), request.options.time_limit_seconds)) {
          return usage_error(
              "--time-limit takes a number of seconds (digits, a fraction, an exponent) "
              "or inf, not \"" +
              value + "\"");
        }
        break;
      case kRelaxOption:
        request.options.kind = ModelKind::kRelaxation;
        break;
      case kJsonOption:
        request.json = true;
        break;
      case kJobsOption:
        if (!read_job_count(value.c_str(), request.jobs)) {
          return usage_error(given + " takes a number of scenes from 1 to 4096, not \"" + value +
                             "\"");
        }
        break;
      case kPictureOption:
        // An empty value counts as given, so "--picture=" gets this far. It is refused because an
        // empty picture in the request means that none is drawn.
        if (value.empty()) return usage_error(given + " needs a value");
        request.picture = value;
        break;
      case kPictureCandidatesOption:
        request.picture_candidates = true;
        break;
      case kProgressOption:
        progress = true;
        break;
      case kQuietOption:
        quiet = true;
        break;
      case kHelpOption:
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        // Output may sit in the buffer until the flush, so a full disk or closed pipe can show
        // only here and turns the status into 1. Arguments after --help are not read.
        return std::fflush(stdout) == 0 ? 0 : 1;
      case kVersionOption:
        std::printf("partsel_solve %s\n", kVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case kBestOption:
        if (!read_whole_number(value.c_str(), kMaxBestPoses, request.options.best)) {
          return usage_error(given + " takes a number of poses from 1 to 1000, not \"" + value +
                             "\"");
        }
        break;
      case kMinShiftOption:
        if (!read_min_shift(value.c_str(), request.options.min_shift)) {
          return usage_error(given +
                             " takes a number of pixels (digits, a fraction, an exponent), not \"" +
                             value + "\"");
        }
        break;
      case kMarginsOption:
        request.options.margins = true;
        break;
      case kTruthOption:
        request.truth = true;
        break;
    }
  }
  // Checked after the loop because --relax or --engine may come after the option it conflicts
  // with.
  if (wants_best_poses(request.options) &&
      (request.options.engine != Engine::kExact || request.options.kind != ModelKind::kInteger)) {
    return usage_error("--best and --margins need the exact engine and the integer model");
  }
  // Quiet is tested first, so it wins over --progress in either order.
  request.progress = quiet      ? ProgressMode::kNever
                     : progress ? ProgressMode::kAlways
                                : ProgressMode::kOnTerminal;
  // With no operand the current directory is the one scene, so the run has at least one to solve.
  if (request.scenes.empty()) request.scenes.push_back(".");
  // No exit status is negative, so -1 cannot be confused with one.
  return -1;
}

}  // namespace partsel
