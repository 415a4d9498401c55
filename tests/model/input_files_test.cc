/*
 * Checks how the candidate files and the mask are read from a directory: which spellings are
 * accepted, which are refused and with what message. Most tests pass the text of one part file and
 * of the mask to load_directory, which writes a full set of files, runs load_candidates and then
 * load_mask, and hands back the stores with the first error. File names count from 1 and store
 * indexes from 0, so part3.txt fills index 2.
 */
#include "model/input_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::TempDir;
using testing::write_file;

// The result owns its store and mask on the heap, so they outlive the directory and the stream
// they were read from. When ok is false, message holds the error and the stores may be only partly
// filled.
struct Loaded {
  bool ok;
  std::string message;
  std::unique_ptr<CandidateStore> store = std::make_unique<CandidateStore>();
  std::unique_ptr<MaskGrid> mask = std::make_unique<MaskGrid>();
};

// Writes the given part 3 file and mask beside empty files for the other
// parts, then loads them all.
Loaded load_directory(const std::string& part3, const std::string& mask) {
  TempDir dir;
  for (int p = 1; p <= kPartCount; ++p) {
    // The other parts get a count of 0, which is a complete file, so an error can only come from
    // part 3 or the mask.
    write_file(dir.path + "/part" + std::to_string(p) + ".txt", p == 3 ? part3 : "0");
  }
  write_file(dir.path + "/mask.txt", mask);
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  Loaded loaded;
  ReadError error{};
  // The mask is read only if all parts loaded, so a message about the mask also shows that the
  // part files were accepted.
  loaded.ok = load_candidates(*in, *loaded.store, error) && load_mask(*in, *loaded.mask, error);
  loaded.message = loaded.ok ? "" : error.message;
  // The directory descriptor is opened by the caller and closed by the caller; it has to stay open
  // through both loads.
  close(in->directory_fd);
  return loaded;
}

std::string plain_mask(const std::string& first_value = "0") {
  std::string text = first_value;
  // The first value is already in place, so 2499 more complete the 50 * 50 cells, all on one line.
  for (int i = 1; i < 2500; ++i) text += " 0";
  return text + "\n";
}

TEST(LoadCandidates, LineStructureDoesNotMatter) {
  // All five spell the same two records. Only the order of tokens counts, with blanks, tabs and
  // line ends of either kind between them, and whatever follows the last record is ignored.
  const char* layouts[] = {
      "2\n10 20 30 40 0.5 -1.25\n-5 6 7 8 -2 3e-1\n",
      "2 10 20 30 40 0.5 -1.25 -5 6 7 8 -2 3e-1",
      "2\r\n10 20\r\n30 40\r\n0.5\r\n-1.25 -5\t6 7 8 -2 3e-1\r\n",
      "  \n\n2\n10 20 30 40 0.5 -1.25\n-5 6 7 8 -2 3e-1 tokens after the last record 1.5",
      "+2\n+10 20 30 40 .5 -125e-2\n-5 6 7 8 -2.0 0.3",
  };
  for (const char* text : layouts) {
    Loaded loaded = load_directory(text, plain_mask());
    ASSERT_TRUE(loaded.ok) << text << ": " << loaded.message;
    EXPECT_EQ(loaded.store->count[2], 2) << text;
    const Candidate& a = loaded.store->candidates[2][0];
    const Candidate& b = loaded.store->candidates[2][1];
    EXPECT_EQ(a.x1, 10);
    EXPECT_EQ(a.y1, 20);
    EXPECT_EQ(a.x2, 30);
    EXPECT_EQ(a.y2, 40);
    EXPECT_EQ(a.angle, 0.5);
    EXPECT_EQ(a.score, -1.25);
    EXPECT_EQ(b.x1, -5);
    EXPECT_EQ(b.angle, -2);
    // The layouts write this score as 3e-1 or 0.3 and both must equal the literal exactly, so the
    // reader has to round to the nearest double.
    EXPECT_EQ(b.score, 0.3) << text;
  }
}

TEST(LoadCandidates, CountsOfZeroOrLessReadNoRecords) {
  for (const char* text : {"0 garbage", "-3\nnot a record", "-2147483648"}) {
    Loaded loaded = load_directory(text, plain_mask());
    ASSERT_TRUE(loaded.ok) << text << ": " << loaded.message;
    // A count below zero is stored as it was read, not raised to 0, so code that uses the count
    // must treat every value up to 0 as empty.
    EXPECT_EQ(loaded.store->count[2], std::stod(text)) << text;
  }
}

TEST(LoadCandidates, FullCapacityAndExtremeCoordinates) {
  std::string text = "500\n";
  for (int k = 0; k < 500; ++k) text += "2147483647 -2147483648 0 0 0 0\n";
  Loaded loaded = load_directory(text, plain_mask());
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.store->count[2], 500);
  // The comparison is exact on purpose: single precision would turn 2147483647 into 2147483648.
  EXPECT_EQ(loaded.store->candidates[2][499].x1, 2147483647.0);
  EXPECT_EQ(loaded.store->candidates[2][499].y1, -2147483648.0);
}

TEST(LoadMask, ReadsRowByRowAndCountsPositiveCells) {
  std::string text;
  for (int k = 0; k < 2500; ++k) {
    const char* value = "0";
    // Value k belongs to row k / 50 + 1 and column k % 50 + 1. For k = 1234 that is row 25, column
    // 35.
    if (k == 0) value = "1";        // row 1, column 1
    if (k == 49) value = "2.5e-1";  // row 1, column 50
    if (k == 50) value = "-3";      // row 2, column 1
    if (k == 1234) value = "NaN";   // row 25, column 35
    if (k == 1235) value = "-inf";
    if (k == 1236) value = "Infinity";
    if (k == 2499) value = "0.001";  // row 50, column 50
    text += value;
    // Line ends fall after every seventh value and so never match the rows of 50, which shows that
    // position comes from counting values alone.
    text += (k % 7 == 0) ? "\r\n" : " ";
  }
  text += "  9 9 9 ignored";
  Loaded loaded = load_directory("0", text);
  ASSERT_TRUE(loaded.ok) << loaded.message;
  const MaskGrid& mask = *loaded.mask;
  EXPECT_EQ(mask.cells[1][1], 1);
  EXPECT_EQ(mask.cells[1][50], 0.25);
  EXPECT_EQ(mask.cells[2][1], -3);
  EXPECT_TRUE(std::isnan(mask.cells[25][35]));
  EXPECT_EQ(mask.cells[25][36], -INFINITY);
  EXPECT_EQ(mask.cells[25][37], INFINITY);
  EXPECT_EQ(mask.cells[50][50], 0.001);
  // The four are 1, 0.25, 0.001 and the positive infinity. NaN, -3 and the negative infinity are
  // stored but not counted.
  EXPECT_EQ(mask.positive_count, 4);
}

TEST(LoadMask, NoFinalLineEnd) {
  // Both masks have the same length because "5" and "0" are one character each, so the cut removes
  // just the final line end and the last value stops at the end of the file.
  Loaded loaded = load_directory("0", plain_mask("5").substr(0, plain_mask().size() - 1));
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.mask->positive_count, 1);
}

TEST(Readers, DoNotDependOnTheLocale) {
  // A locale whose decimal separator is a comma, where the machine has one
  // (tests/install_tools.sh installs de_DE.UTF-8). Plain decimals of up to 15
  // digits are read without the C library; an exponent or more digits go
  // through it, and the C library in that locale would stop at the point.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The name is copied at once, since a later setlocale call may overwrite the string behind the
  // pointer.
  std::string saved = previous ? previous : "C";
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  // The first load uses exponents and a score of 20 digits to take the path through the C library;
  // the second uses short decimals to take the other one. Both happen while the comma locale is
  // active.
  Loaded loaded = load_directory("1 0 0 0 0 0.5e0 2.7500000000000000001", plain_mask("2.5e-1"));
  Loaded plain = load_directory("1 0 0 0 0 0.5 2.75", plain_mask("0.5"));
  // The locale is restored before the first ASSERT, which would leave the test early and pass the
  // comma on to later tests.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.store->candidates[2][0].angle, 0.5);
  EXPECT_EQ(loaded.store->candidates[2][0].score, 2.75);
  EXPECT_EQ(loaded.mask->cells[1][1], 0.25);
  ASSERT_TRUE(plain.ok) << plain.message;
  EXPECT_EQ(plain.store->candidates[2][0].angle, 0.5);
  EXPECT_EQ(plain.store->candidates[2][0].score, 2.75);
  EXPECT_EQ(plain.mask->cells[1][1], 0.5);
  // The skip comes last, so the values are checked in any case and only the missing locale is
  // reported.
  if (!switched) GTEST_SKIP() << "no comma locale installed; read in the C locale only";
}

// A mask of zeros, one blank between values, with value k replaced.
std::string mask_with(int k, const std::string& value) {
  std::string text;
  // Values before k are one character and one blank each, so value k starts at byte 2k + 1 of the
  // only line, as the expected columns below rely on: 2499 gives 4999.
  for (int i = 0; i < 2500; ++i) text += (i > 0 ? " " : "") + (i == k ? value : "0");
  return text;
}

const std::string kLongest(InputStream::kMaxTokenLength, '0');  // a token of the longest length

TEST(Readers, RefuseWhatTheirPlaceCannotHold) {
  char above_limit[32];
  // Seventeen significant digits are enough to read back the same double, so this text stands for
  // the smallest value above 1e300 and not for the limit itself.
  std::snprintf(above_limit, sizeof above_limit, "%.17g", std::nextafter(1e300, INFINITY));
  const std::string integer = "an integer from -2147483648 to 2147483647";
  // The message quotes only the first 40 bytes of an overlong token, which keeps it short whatever
  // the length of the input.
  const std::string too_long = "a token over 4096 bytes long, \"" + std::string(40, '0') + "...\"";
  struct Case {
    std::string part3, mask, message;
  } cases[] = {
      {"1.5", mask_with(0, "0"),
       "part3.txt:1:1: expected " + integer + " for the candidate count, found \"1.5\""},
      {"2e0", mask_with(0, "0"),
       "part3.txt:1:1: expected " + integer + " for the candidate count, found \"2e0\""},
      {"1\n1 2 3 4 0 " + std::string(above_limit), mask_with(0, "0"),
       "part3.txt:2:11: expected a real of magnitude at most 1e300 for score of candidate 0, "
       "found \"" +
           std::string(above_limit) + "\""},
      // Value 106 stands in row 3, column 7, 213 bytes into the line.
      {"0", mask_with(106, "x"),
       "mask.txt:1:213: expected a real for row 3, column 7, found \"x\""},
      {"0", mask_with(2499, "-"),
       "mask.txt:1:4999: expected a real for row 50, column 50, found \"-\""},
      // One byte over the limit, each token of which would read as a number
      // if it were cut at the limit.
      {kLongest + "0", mask_with(0, "0"),
       "part3.txt:1:1: expected " + integer + " for the candidate count, found " + too_long},
      {"1\n" + kLongest + "1 2 3 4 0 0", mask_with(0, "0"),
       "part3.txt:2:1: expected " + integer + " for x1 of candidate 0, found " + too_long},
      {"1\n1 2 3 4 0 " + kLongest + "1", mask_with(0, "0"),
       "part3.txt:2:11: expected a real for score of candidate 0, found " + too_long},
      {"0", mask_with(1, kLongest + "1"),
       "mask.txt:1:3: expected a real for row 1, column 2, found " + too_long},
  };
  for (const Case& c : cases) {
    Loaded loaded = load_directory(c.part3, c.mask);
    EXPECT_FALSE(loaded.ok) << c.message;
    EXPECT_EQ(loaded.message, c.message);
  }
}

TEST(Readers, AcceptTheLimitsThemselves) {
  // Scores of magnitude 1e300, and tokens of 4096 bytes.
  std::string longest_one = kLongest.substr(1) + "1";
  Loaded loaded = load_directory(
      "2\n1 2 3 4 0 1e300\n" + longest_one + " 2 3 4 1." + kLongest.substr(2) + " -1e300",
      mask_with(2499, kLongest.substr(1) + "2"));
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.store->candidates[2][0].score, 1e300);
  EXPECT_EQ(loaded.store->candidates[2][1].x1, 1);
  EXPECT_EQ(loaded.store->candidates[2][1].angle, 1);
  EXPECT_EQ(loaded.store->candidates[2][1].score, -1e300);
  EXPECT_EQ(loaded.mask->cells[50][50], 2);
  EXPECT_EQ(loaded.mask->positive_count, 1);

  // Here the longest token is the candidate count itself, which the first load only tried for a
  // coordinate, an angle and a mask value.
  loaded = load_directory(longest_one + " 1 2 3 4 0 0", mask_with(0, "0"));
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.store->count[2], 1);
}

TEST(Readers, ShortMaskAndMissingFile) {
  Loaded loaded = load_directory("0", "1 2 3\n4");
  // A file that ends early is reported by how many values were found, without line and column, as
  // there is no offending token to point at.
  EXPECT_EQ(loaded.message, "mask.txt: ends after 4 of 2500 values");

  TempDir dir;
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  auto store = std::make_unique<CandidateStore>();
  ReadError error{};
  // The directory is empty, so the very first part file fails. The open_failed flag lets a caller
  // tell a file that could not be opened from one with bad content.
  EXPECT_FALSE(load_candidates(*in, *store, error));
  EXPECT_STREQ(error.message, "cannot open part1.txt: No such file or directory");
  EXPECT_TRUE(error.open_failed);
  close(in->directory_fd);
}

}  // namespace
}  // namespace partsel
