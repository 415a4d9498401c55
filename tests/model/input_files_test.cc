#include "model/input_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::TempDir;
using testing::write_file;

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
    write_file(dir.path + "/part" + std::to_string(p) + ".txt", p == 3 ? part3 : "0");
  }
  write_file(dir.path + "/mask.txt", mask);
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  Loaded loaded;
  ReadError error{};
  loaded.ok = load_candidates(*in, *loaded.store, error) && load_mask(*in, *loaded.mask, error);
  loaded.message = loaded.ok ? "" : error.message;
  close(in->directory_fd);
  return loaded;
}

std::string plain_mask(const std::string& first_value = "0") {
  std::string text = first_value;
  for (int i = 1; i < 2500; ++i) text += " 0";
  return text + "\n";
}

TEST(LoadCandidates, LineStructureDoesNotMatter) {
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
    EXPECT_EQ(b.score, 0.3) << text;
  }
}

TEST(LoadCandidates, CountsOfZeroOrLessReadNoRecords) {
  for (const char* text : {"0 garbage", "-3\nnot a record", "-2147483648"}) {
    Loaded loaded = load_directory(text, plain_mask());
    ASSERT_TRUE(loaded.ok) << text << ": " << loaded.message;
    EXPECT_EQ(loaded.store->count[2], std::stod(text)) << text;
  }
}

TEST(LoadCandidates, FullCapacityAndExtremeCoordinates) {
  std::string text = "500\n";
  for (int k = 0; k < 500; ++k) text += "2147483647 -2147483648 0 0 0 0\n";
  Loaded loaded = load_directory(text, plain_mask());
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.store->count[2], 500);
  EXPECT_EQ(loaded.store->candidates[2][499].x1, 2147483647.0);
  EXPECT_EQ(loaded.store->candidates[2][499].y1, -2147483648.0);
}

TEST(LoadMask, ReadsRowByRowAndCountsPositiveCells) {
  std::string text;
  for (int k = 0; k < 2500; ++k) {
    const char* value = "0";
    if (k == 0) value = "1";           // row 1, column 1
    if (k == 49) value = "2.5e-1";     // row 1, column 50
    if (k == 50) value = "-3";         // row 2, column 1
    if (k == 1234) value = "NaN";      // row 25, column 35
    if (k == 1235) value = "-inf";
    if (k == 1236) value = "Infinity";
    if (k == 2499) value = "0.001";    // row 50, column 50
    text += value;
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
  EXPECT_EQ(mask.positive_count, 4);
}

TEST(LoadMask, NoFinalLineEnd) {
  Loaded loaded = load_directory("0", plain_mask("5").substr(0, plain_mask().size() - 1));
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.mask->positive_count, 1);
}

TEST(Readers, DoNotDependOnTheLocale) {
  // A locale whose decimal separator is a comma, where the machine has one.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  Loaded loaded = load_directory("1 0 0 0 0 0.5 2.75", plain_mask("0.5"));
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.store->candidates[2][0].angle, 0.5);
  EXPECT_EQ(loaded.store->candidates[2][0].score, 2.75);
  EXPECT_EQ(loaded.mask->cells[1][1], 0.5);
  if (!switched) GTEST_LOG_(INFO) << "no comma locale installed; read in the C locale only";
}

TEST(Readers, ShortMaskAndMissingFile) {
  Loaded loaded = load_directory("0", "1 2 3\n4");
  EXPECT_EQ(loaded.message, "mask.txt: ends after 4 of 2500 values");

  TempDir dir;
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  auto store = std::make_unique<CandidateStore>();
  ReadError error{};
  EXPECT_FALSE(load_candidates(*in, *store, error));
  EXPECT_STREQ(error.message, "cannot open part1.txt: No such file or directory");
  EXPECT_TRUE(error.open_failed);
  close(in->directory_fd);
}

}  // namespace
}  // namespace partsel
