/*
 * Fills the candidate store and the mask grid from their text files, pulling one token at a time
 * from a shared stream. Each loader opens a file, hands the stream to a reader and closes it again
 * whether or not the reader succeeded. A reader first calls next_token and then read_int or
 * read_real, which judge the stream's current token, so that order matters. The first failure
 * leaves its text in `error` and stops the load, with whatever was stored before it still in
 * place.
 */
#include "model/input_files.h"

#include <cmath>
#include <cstdio>

namespace partsel {
namespace {

const char* const kCandidateFileNames[kPartCount] = {
    "part1.txt", "part2.txt", "part3.txt", "part4.txt", "part5.txt",
    "part6.txt", "part7.txt", "part8.txt", "part9.txt", "part10.txt",
};

const char* const kFieldNames[6] = {"x1", "y1", "x2", "y2", "angle", "score"};

const char kIntegerExpected[] = "an integer from -2147483648 to 2147483647";
const char kRealExpected[] = "a real";

// The current token as the number its place needs; false when it is not one
// (a token too long for the stream is never one, whatever its first bytes).
bool read_int(const InputStream& in, double& value) {
  // The stream keeps the first 4096 bytes of a longer token, and those alone could pass: of 5000
  // zeros, the kept part would parse as 0.
  if (in.token_length > InputStream::kMaxTokenLength) return false;
  auto parsed = parse_int32(token_text(in));
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// Lets "inf" and "nan" through, so a caller that needs a finite value tests for it afterwards.
bool read_real(const InputStream& in, double& value) {
  if (in.token_length > InputStream::kMaxTokenLength) return false;
  auto parsed = parse_real(token_text(in));
  if (parsed) value = *parsed;
  return parsed.has_value();
}

bool read_candidate_file(InputStream& in, int part, CandidateStore& store, ReadError& error) {
  const char* name = kCandidateFileNames[part];
  TokenResult got = next_token(in, error);
  if (got == TokenResult::kReadFailed) return false;
  if (got == TokenResult::kEnd) {
    std::snprintf(error.message, sizeof error.message, "%s: ends before the candidate count", name);
    return false;
  }
  double count;
  if (!read_int(in, count)) {
    char what[96];
    std::snprintf(what, sizeof what, "%s for the candidate count", kIntegerExpected);
    report_bad_token(in, what, error);
    return false;
  }
  // Checked before the loop, so that k stays below kMaxCandidates in every write to the store.
  if (count > kMaxCandidates) {
    std::snprintf(error.message, sizeof error.message,
                  "%s:%llu:%llu: candidate count %.0f is over the limit of %d", name,
                  static_cast<unsigned long long>(in.token_line),
                  static_cast<unsigned long long>(in.token_column), count, kMaxCandidates);
    return false;
  }
  // A negative count passes as well; the loop below then runs zero times.
  store.count[part] = count;
  for (int k = 0; k < count; ++k) {
    // A record is gathered here and stored only when all six fields have passed, so a bad field
    // never leaves half a candidate behind.
    double fields[6];
    for (int f = 0; f < 6; ++f) {
      got = next_token(in, error);
      if (got == TokenResult::kReadFailed) return false;
      // k counts complete records: a file that ends inside its fourth candidate of 10 is reported
      // as ending after 3 of 10.
      if (got == TokenResult::kEnd) {
        std::snprintf(error.message, sizeof error.message, "%s: ends after %d of %.0f candidates",
                      name, k, count);
        return false;
      }
      // The four coordinates must be written as integers although they are stored as doubles, so
      // "12.0" is refused for them.
      bool ok = f < 4 ? read_int(in, fields[f]) : read_real(in, fields[f]);
      char what[96];
      if (!ok) {
        std::snprintf(what, sizeof what, "%s for %s of candidate %d",
                      f < 4 ? kIntegerExpected : kRealExpected, kFieldNames[f], k);
        report_bad_token(in, what, error);
        return false;
      }
      // An overflowing token such as "1e999" parses as infinity and is caught here too.
      if (f == 4 && !std::isfinite(fields[f])) {
        std::snprintf(what, sizeof what, "a finite real for angle of candidate %d", k);
        report_bad_token(in, what, error);
        return false;
      }
      // Written as a negated "<=" because comparisons with NaN are false: a NaN score is refused
      // here, whereas a plain ">" test would let it pass.
      if (f == 5 && !(std::fabs(fields[f]) <= kMaxScoreMagnitude)) {
        std::snprintf(what, sizeof what,
                      "a real of magnitude at most 1e300 for score of candidate %d", k);
        report_bad_token(in, what, error);
        return false;
      }
    }
    store.candidates[part][k] = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  }
  return true;
}

bool read_mask_file(InputStream& in, MaskGrid& mask, ReadError& error) {
  mask.positive_count = 0;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      TokenResult got = next_token(in, error);
      if (got == TokenResult::kReadFailed) return false;
      if (got == TokenResult::kEnd) {
        // Counts the values before the missing one: with 50 columns, stopping at row 3, column 7
        // gives 2 * 50 + 7 - 1 = 106.
        std::snprintf(error.message, sizeof error.message, "%s: ends after %d of %d values",
                      kMaskFileName, (row - 1) * kGridSize + column - 1, kGridSize * kGridSize);
        return false;
      }
      if (!read_real(in, mask.cells[row][column])) {
        char what[64];
        std::snprintf(what, sizeof what, "a real for row %d, column %d", row, column);
        report_bad_token(in, what, error);
        return false;
      }
      // is_positive is given the grid and not the value, so the cell has to be stored first.
      if (is_positive(mask, row, column)) mask.positive_count += 1;
    }
  }
  return true;
}

}  // namespace

// The header's extern declaration gives this constant external linkage, and also lets
// read_mask_file use it above its definition.
const char kMaskFileName[] = "mask.txt";

// `part` counts from 0 and is not checked, so it must be below kPartCount.
const char* candidate_file_name(int part) { return kCandidateFileNames[part]; }

bool load_candidates(InputStream& in, CandidateStore& store, ReadError& error) {
  for (int part = 0; part < kPartCount; ++part) {
    if (!open_input(in, kCandidateFileNames[part], error)) return false;
    bool ok = read_candidate_file(in, part, store, error);
    // Closed before the result is tested, so the descriptor is released on both paths.
    close_input(in);
    if (!ok) return false;
  }
  return true;
}

bool load_mask(InputStream& in, MaskGrid& mask, ReadError& error) {
  if (!open_input(in, kMaskFileName, error)) return false;
  bool ok = read_mask_file(in, mask, error);
  close_input(in);
  return ok;
}

}  // namespace partsel
