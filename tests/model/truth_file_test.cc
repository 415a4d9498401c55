/*
 * Checks load_truth on whole files, comparing complete results and complete error messages. Each
 * test hands text to load_text, which writes it into a fresh directory, runs the reader there and
 * returns the outcome. Accepted truths are turned into text by truth_text and compared as strings,
 * so a failure shows all ten parts at once. Some cases also pass a candidate store, which lowers
 * the highest index a part may have and supplies end points for lines that give none.
 */
#include "model/truth_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::TempDir;
using testing::write_file;

struct Loaded {
  bool ok;
  std::string message;
  SceneTruth truth;
};

// Writes `text` as truth.txt (nothing for nullptr) and reads it.
Loaded load_text(const char* text, const CandidateStore* candidates) {
  TempDir dir;
  // An absent file and an empty one differ: nullptr must end in an open error, while "" loads with
  // every part unknown.
  if (text != nullptr) write_file(dir.path + "/truth.txt", text);
  auto in = std::make_unique<InputStream>();
  in->directory_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  Loaded loaded;
  ReadError error{};
  loaded.ok = load_truth(*in, candidates, loaded.truth, error);
  // The message is kept only on failure and copied into a string, as error ends with this
  // function.
  loaded.message = loaded.ok ? "" : error.message;
  close(in->directory_fd);
  return loaded;
}

// The truth as one line per part: "part index x1 y1 x2 y2", or "part index ?"
// when its end points are not known.
std::string truth_text(const SceneTruth& truth) {
  std::string text;
  for (int p = 0; p < kPartCount; ++p) {
    const PartTruth& t = truth.parts[p];
    char line[160];
    if (t.has_points) {
      // 17 significant digits identify a double exactly, so equal lines mean equal end points.
      // Such a real takes at most 24 characters, so four of them and two ints fit in 160 bytes.
      std::snprintf(line, sizeof line, "%d %d %.17g %.17g %.17g %.17g\n", p, t.index, t.x1, t.y1,
                    t.x2, t.y2);
    } else {
      std::snprintf(line, sizeof line, "%d %d ?\n", p, t.index);
    }
    text += line;
  }
  return text;
}

// Parts 2 and 7 with three candidates each, part 9 with none.
std::unique_ptr<CandidateStore> small_store() {
  // The last two numbers of each candidate, its angle and score, stay zero because these tests
  // compare end points only.
  return testing::make_store(
      {{2, {{1, 2, 3, 4, 0, 0}, {5, 6, 7, 8, 0, 0}, {9, 10, 11, 12, 0, 0}}},
       {7, {{-1, -2, -3, -4, 0, 0}, {0, 0, 0, 0, 0, 0}, {40, 41, 42, 43, 0, 0}}}});
}

TEST(LoadTruth, ReadsBothFormsInAnyOrderAndLeavesUnlistedPartsUnknown) {
  const char kText[] =
      "\n7 2\r\n"
      "2 -1 10.5 -20 1e2 +4\n"
      "\t0 3   100 40 100 160\n"
      "\n"
      "5 -1\n"
      "9 -1 1 2 3 4";  // no final line end
  // Without candidates nothing can supply part 7's end points, so its line shows "?". Part 5
  // prints like the unlisted parts: -1 without points says no more than leaving it out.
  Loaded plain = load_text(kText, nullptr);
  ASSERT_TRUE(plain.ok) << plain.message;
  EXPECT_EQ(truth_text(plain.truth),
            "0 3 100 40 100 160\n"
            "1 -1 ?\n"
            "2 -1 10.5 -20 100 4\n"
            "3 -1 ?\n"
            "4 -1 ?\n"
            "5 -1 ?\n"
            "6 -1 ?\n"
            "7 2 ?\n"
            "8 -1 ?\n"
            "9 -1 1 2 3 4\n");
  // With the candidates at hand, `7 2` takes the end points of part 7's
  // candidate 2; an index past part 0's candidates (it has none) is refused.
  auto store = small_store();
  Loaded checked = load_text("7 2\n2 -1 10.5 -20 1e2 +4\n9 -1 1 2 3 4\n5 -1\n", store.get());
  ASSERT_TRUE(checked.ok) << checked.message;
  EXPECT_EQ(truth_text(checked.truth),
            "0 -1 ?\n1 -1 ?\n2 -1 10.5 -20 100 4\n3 -1 ?\n4 -1 ?\n"
            "5 -1 ?\n6 -1 ?\n7 2 40 41 42 43\n8 -1 ?\n9 -1 1 2 3 4\n");
  // The same text now fails on its fourth line. The leading tab counts as one column, which puts
  // the 0 at column 2 and the index 3 at column 4.
  Loaded refused = load_text(kText, store.get());
  EXPECT_EQ(
      refused.message,
      "truth.txt:4:4: expected -1 for the candidate index of part 0, which has no candidates, "
      "found \"3\"");

  // A default SceneTruth is the state with every part unknown, which the random test below also
  // starts from.
  Loaded empty = load_text("", nullptr);
  ASSERT_TRUE(empty.ok) << empty.message;
  EXPECT_EQ(truth_text(empty.truth), truth_text(SceneTruth{}));
}

TEST(LoadTruth, RefusesWhatItsPlaceCannotHold) {
  auto store = small_store();
  struct Case {
    const char* text;
    // With the store, the limit for part 2 is its last candidate, 2; without it, the limit is 499
    // for any part.
    bool with_candidates;
    const char* message;
  } cases[] = {
      {"10 0\n", false,
       "truth.txt:1:1: expected a part from 0 to 9 at the start of the line, found \"10\""},
      {"0 0\n-1 0\n", false,
       "truth.txt:2:1: expected a part from 0 to 9 at the start of the line, found \"-1\""},
      {"x 0\n", false,
       "truth.txt:1:1: expected a part from 0 to 9 at the start of the line, found \"x\""},
      {"3\n0 1\n", false,
       "truth.txt:1:2: expected the candidate index of part 3, found the end of the line"},
      {"3", false,
       "truth.txt:1:2: expected the candidate index of part 3, found the end of the line"},
      {"3 1.5\n", false,
       "truth.txt:1:3: expected an integer from -1 to 499 for the candidate index of part 3, found "
       "\"1.5\""},
      {"3 500\n", false,
       "truth.txt:1:3: expected an integer from -1 to 499 for the candidate index of part 3, found "
       "\"500\""},
      {"3 -2\n", false,
       "truth.txt:1:3: expected an integer from -1 to 499 for the candidate index of part 3, found "
       "\"-2\""},
      {"2 3\n", true,
       "truth.txt:1:3: expected an integer from -1 to 2 for the candidate index of part 2, found "
       "\"3\""},
      {"4 0 1 2\n5 0\n", false, "truth.txt:1:8: expected x2 of part 4, found the end of the line"},
      {"4 0 1\n", false, "truth.txt:1:6: expected y1 of part 4, found the end of the line"},
      {"4 0 1 2 3", false, "truth.txt:1:10: expected y2 of part 4, found the end of the line"},
      {"4 0 1 2 3 4 5\n", false,
       "truth.txt:1:13: expected the end of the line after y2 of part 4, found \"5\""},
      {"4 0 1 nan 3 4\n", false,
       "truth.txt:1:7: expected a finite real for y1 of part 4, found \"nan\""},
      {"4 0 1 2 -inf 4\n", false,
       "truth.txt:1:9: expected a finite real for x2 of part 4, found \"-inf\""},
      {"4 0 1 2 3 1e999\n", false,
       "truth.txt:1:11: expected a finite real for y2 of part 4, found \"1e999\""},
      {"4 0 1 2 3 4\n6 1\n  4 -1\n", false,
       "truth.txt:3:3: part 4 is given twice, first on line 1"},
  };
  // Messages are compared whole, positions included. A value missing at the end of a line is
  // reported just past the last token: "4 0 1" is five bytes, so y1 is missed at column 6, and the
  // next line is not searched for it. 1e999 is refused as not finite because it reads as infinity.
  for (const Case& c : cases) {
    Loaded loaded = load_text(c.text, c.with_candidates ? store.get() : nullptr);
    EXPECT_FALSE(loaded.ok) << c.text;
    EXPECT_EQ(loaded.message, c.message) << c.text;
  }
  Loaded missing = load_text(nullptr, nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message, "cannot open truth.txt: No such file or directory");
}

// Random files of both forms, any order of parts, blanks, tabs and CR LF,
// and padding that carries lines across the reader's 64 KiB buffer: the
// reader gives what the lines say.
TEST(LoadTruth, ReadsRandomLayoutsAsTheirLinesSay) {
  std::mt19937_64 bits(7);
  auto pick = [&](int n) { return static_cast<int>(bits() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    SceneTruth expected;
    int order[kPartCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Lines take their parts from a shuffled list, so no part comes twice, which the reader would
    // refuse.
    std::shuffle(order, order + kPartCount, bits);
    const char* const kBlanks[] = {" ", "\t", "  ", " \t "};
    // In every fourth round the padding is 70000 blanks, more than the 65536 bytes of the buffer,
    // so blanks alone run past a buffer's end. Other rounds have 0 to 2.
    std::string padding(round % 4 == 3 ? 70000 : pick(3), ' ');
    const char* line_end = round % 2 ? "\r\n" : "\n";
    std::string text;
    // From 0 to 10 parts are listed; 0 leaves an empty file, which must load too.
    for (int listed = pick(kPartCount + 1), i = 0; i < listed; ++i) {
      int p = order[i];
      PartTruth& t = expected.parts[p];
      // Gives -1 to 499, the whole range accepted without candidates.
      t.index = pick(501) - 1;
      text += padding + std::to_string(p) + kBlanks[pick(4)] + std::to_string(t.index);
      if (pick(3) > 0) {
        double points[4];
        for (double& v : points) {
          // Eighths from -125000 to 125000 are exact in binary, so the printed text is the exact
          // value.
          v = (pick(2000001) - 1000000) / 8.0;
          text += kBlanks[pick(4)];
          char number[32];
          std::snprintf(number, sizeof number, "%.17g", v);
          text += number;
        }
        // The index drawn above is passed along, as this assignment replaces the whole part.
        t = {t.index, true, points[0], points[1], points[2], points[3]};
      }
      text += padding + line_end;
      if (pick(4) == 0) text += line_end;
    }
    Loaded loaded = load_text(text.c_str(), nullptr);
    ASSERT_TRUE(loaded.ok) << "round " << round << ": " << loaded.message;
    EXPECT_EQ(truth_text(loaded.truth), truth_text(expected)) << "round " << round;
  }
}

}  // namespace
}  // namespace partsel
