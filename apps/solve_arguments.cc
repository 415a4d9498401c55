#include "apps/solve_arguments.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "report/text_forms.h"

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

}  // namespace

void print_message(const std::string& text) {
  std::fprintf(stderr, "partsel_solve: %s\n", printable_text(text).c_str());
}

int usage_error(const std::string& reason) {
  print_message(reason);
  std::fputs(kUsage, stderr);
  return 2;
}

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
      if (!parse_engine(argv[++i], request.options.engine)) {
        return usage_error("--engine takes exact or cbc, not \"" + std::string(argv[i]) + "\"");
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

}  // namespace partsel
