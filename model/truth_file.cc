#include "model/truth_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace partsel {
namespace {

const char* const kPointNames[4] = {"x1", "y1", "x2", "y2"};

using Line = unsigned long long;

// The current token as a whole number from `low` to `high`.
bool read_whole(const InputStream& in, int low, int high, int& value) {
  if (in.token_length > InputStream::kMaxTokenLength) return false;
  auto parsed = parse_int32(token_text(in));
  if (!parsed || *parsed < low || *parsed > high) return false;
  value = *parsed;
  return true;
}

bool read_finite(const InputStream& in, double& value) {
  if (in.token_length > InputStream::kMaxTokenLength) return false;
  auto parsed = parse_real(token_text(in));
  if (!parsed || !std::isfinite(*parsed)) return false;
  value = *parsed;
  return true;
}

// Where the current token ends: the column a missing value would have had.
std::uint64_t column_after(const InputStream& in) { return in.token_column + in.token_length; }

void report_cut_line(const InputStream& in, Line line, std::uint64_t column, const char* what,
                     int part, ReadError& error) {
  std::snprintf(error.message, sizeof error.message,
                "%s:%llu:%llu: expected %s of part %d, found the end of the line", in.name, line,
                static_cast<Line>(column), what, part);
}

// The index's range: any candidate a part file can hold, or with the
// scene's candidates at hand, one of the part's own.
void report_bad_index(const InputStream& in, const CandidateStore* candidates, int part,
                      ReadError& error) {
  char what[128];
  int last = candidates ? walk_length(candidates->count[part]) - 1 : kMaxCandidates - 1;
  if (last < 0) {
    std::snprintf(what, sizeof what,
                  "-1 for the candidate index of part %d, which has no candidates", part);
  } else {
    std::snprintf(what, sizeof what, "an integer from -1 to %d for the candidate index of part %d",
                  last, part);
  }
  report_bad_token(in, what, error);
}

// One line, `part index` or `part index x1 y1 x2 y2`, from its first token
// (the current one). Leaves in `got` the first token after the line.
bool read_truth_line(InputStream& in, const CandidateStore* candidates, SceneTruth& truth,
                     Line given_on[kPartCount], TokenResult& got, ReadError& error) {
  const Line line = in.token_line;
  int part;
  if (!read_whole(in, 0, kPartCount - 1, part)) {
    report_bad_token(in, "a part from 0 to 9 at the start of the line", error);
    return false;
  }
  if (given_on[part] != 0) {
    std::snprintf(error.message, sizeof error.message,
                  "%s:%llu:%llu: part %d is given twice, first on line %llu", in.name, line,
                  static_cast<Line>(in.token_column), part, given_on[part]);
    return false;
  }
  given_on[part] = line;
  PartTruth& part_truth = truth.parts[part];

  std::uint64_t column = column_after(in);
  got = next_token(in, error);
  if (got == TokenResult::kReadFailed) return false;
  if (got == TokenResult::kEnd || in.token_line != line) {
    report_cut_line(in, line, column, "the candidate index", part, error);
    return false;
  }
  int last = candidates ? walk_length(candidates->count[part]) - 1 : kMaxCandidates - 1;
  if (!read_whole(in, -1, last, part_truth.index)) {
    report_bad_index(in, candidates, part, error);
    return false;
  }

  double points[4];
  for (int f = 0; f < 4; ++f) {
    column = column_after(in);
    got = next_token(in, error);
    if (got == TokenResult::kReadFailed) return false;
    if (got == TokenResult::kEnd || in.token_line != line) {
      if (f > 0) {
        report_cut_line(in, line, column, kPointNames[f], part, error);
        return false;
      }
      // `part index`: the end points are the candidate's, when it is known.
      if (candidates != nullptr && part_truth.index >= 0) {
        const Candidate& c = candidates->candidates[part][part_truth.index];
        part_truth = {part_truth.index, true, c.x1, c.y1, c.x2, c.y2};
      }
      return true;
    }
    char what[64];
    if (!read_finite(in, points[f])) {
      std::snprintf(what, sizeof what, "a finite real for %s of part %d", kPointNames[f], part);
      report_bad_token(in, what, error);
      return false;
    }
  }
  part_truth = {part_truth.index, true, points[0], points[1], points[2], points[3]};
  got = next_token(in, error);
  if (got == TokenResult::kToken && in.token_line == line) {
    char what[64];
    std::snprintf(what, sizeof what, "the end of the line after y2 of part %d", part);
    report_bad_token(in, what, error);
    return false;
  }
  return got != TokenResult::kReadFailed;
}

}  // namespace

const char kTruthFileName[] = "truth.txt";

bool load_truth(InputStream& in, const CandidateStore* candidates, SceneTruth& truth,
                ReadError& error) {
  truth = SceneTruth{};
  if (!open_input(in, kTruthFileName, error)) return false;
  Line given_on[kPartCount] = {};  // the line of each part's record, 0 while none
  TokenResult got = next_token(in, error);
  bool ok = true;
  while (ok && got == TokenResult::kToken) {
    ok = read_truth_line(in, candidates, truth, given_on, got, error);
  }
  close_input(in);
  return ok && got != TokenResult::kReadFailed;
}

}  // namespace partsel
