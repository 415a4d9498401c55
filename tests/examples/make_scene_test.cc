// Runs the scene generator as a user would: the example scene comes back
// byte for byte, bad arguments are refused, a run that fails says why and
// leaves no part of a scene behind, and sequences move smoothly with the
// detector's faults in them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace partsel {
namespace {

using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;

// Each test starts the generator as a child process and judges it by exit status, by the text on
// its output streams and by the files it leaves in a TempDir. The expected statuses are 0 for
// success, 1 for a scene or sequence that could not be written and 2 for refused arguments.
// Folders are compared as whole sets of names, so a stray file fails a test just as a missing one
// does. The frame tests also read the scenes back, candidates and mask first and then the truth,
// and measure them across frames.
const std::string kMakeScene = PARTSEL_MAKE_SCENE_PATH;

// Lists one level only, and subfolders count as names too. The set sorts them, since
// directory_iterator promises no order. The iterator throws when the directory does not exist, so
// callers check that the run succeeded before they list its output.
std::set<std::string> files_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Iteration follows string order (mask.txt, part1.txt, part10.txt, part2.txt and so on), not part
// number. Code that pairs these names with a vector has to walk the set both times.
const std::set<std::string> kSceneFiles = {"part1.txt", "part2.txt",  "part3.txt", "part4.txt",
                                           "part5.txt", "part6.txt",  "part7.txt", "part8.txt",
                                           "part9.txt", "part10.txt", "mask.txt",  "truth.txt"};

TEST(MakeScene, WritesTheExampleSceneByteForByte) {
  TempDir dir;
  std::string scene = dir.path + "/scene";
  // These arguments belong to the stored example: changing the count, the seed or the order of the
  // generator's random draws means the example files have to be made again.
  RunResult run = run_program(kMakeScene, "/", {"--candidates", "40", "--seed", "1", scene});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(files_in(scene), kSceneFiles);
  // umask can only be read by setting it, so it is zeroed and put back at once. The child inherits
  // it, which gives the modes expected below: a mask of 022 turns 0666 into 0644.
  mode_t mask = umask(0);
  umask(mask);
  for (const std::string& name : kSceneFiles) {
    EXPECT_EQ(read_file(scene + "/" + name),
              read_file(std::string(PARTSEL_EXAMPLE_DIR) + "/" + name))
        << name;
    struct stat status;
    ASSERT_EQ(stat((scene + "/" + name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << name;
  }
}

TEST(MakeScene, RefusesNumbersItCannotTakeWhole) {
  const std::string candidates =
      "make_scene: --candidates takes a whole number from 1 to 500, not ";
  const std::string seed =
      "make_scene: --seed takes a whole number from 0 to 18446744073709551615, not ";
  const std::string frames = "make_scene: --frames takes a whole number from 1 to 100000, not ";
  // Several values catch a particular slip in parsing: 4294967336 is 2^32 + 40 and would pass as
  // 40 if cut to 32 bits, 18446744073709551616 is 2^64 and would wrap to 0, and "4e2" or "40abc"
  // would pass if reading stopped at the first character that is no digit.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--candidates", "4e2"}, candidates + "\"4e2\""},
      {{"--candidates", "40abc"}, candidates + "\"40abc\""},
      {{"--candidates", "4294967336"}, candidates + "\"4294967336\""},
      {{"--candidates", "0"}, candidates + "\"0\""},
      {{"--candidates", "501"}, candidates + "\"501\""},
      {{"--candidates", "-5"}, candidates + "\"-5\""},
      {{"--candidates", " 40"}, candidates + "\" 40\""},
      {{"--candidates", ""}, candidates + "\"\""},
      {{"--seed", "abc"}, seed + "\"abc\""},
      {{"--seed", "-1"}, seed + "\"-1\""},
      {{"--seed", "+1"}, seed + "\"+1\""},
      {{"--seed", "18446744073709551616"}, seed + "\"18446744073709551616\""},
      {{"--frames", "0"}, frames + "\"0\""},
      {{"--frames", "100001"}, frames + "\"100001\""},
      {{"--frames", "1e3"}, frames + "\"1e3\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(dir.path + "/scene");
    RunResult run = run_program(kMakeScene, "/", arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, c.message + "\n");
    // The scene's folder must not even have been made, so arguments have to be checked before the
    // disk is touched.
    EXPECT_TRUE(files_in(dir.path).empty()) << c.message;
  }
  // The limits themselves are taken.
  TempDir dir;
  // The scene goes straight into dir.path, which exists already and is empty; that must not be an
  // error.
  RunResult run = run_program(kMakeScene, "/",
                              {"--candidates", "500", "--seed", "18446744073709551615", dir.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path + "/part1.txt").substr(0, 4), "500\n");
  // This run writes over the 500-candidate scene in the same folder. Leading zeros are taken as
  // decimal, so "001" gives a part file whose first line is 1.
  run = run_program(kMakeScene, "/", {"--candidates", "001", "--seed", "0", dir.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path + "/part1.txt").substr(0, 2), "1\n");
}

TEST(MakeScene, MakesTheFoldersAboveItsSceneAndPrintsHelpOnStandardOutput) {
  TempDir dir;
  // Two levels are missing, and the doubled and trailing slashes must not upset the making of the
  // folders. The trailing slash is also why file names are appended to scene without one below.
  std::string scene = dir.path + "/missing/deeper//scene/";
  RunResult run = run_program(kMakeScene, "/", {"--seed", "1", scene});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(files_in(scene), kSceneFiles);
  // The mask must match the example's although no candidate count is given: the seed is the same.
  EXPECT_EQ(read_file(scene + "mask.txt"),
            read_file(std::string(PARTSEL_EXAMPLE_DIR) + "/mask.txt"));
  // A relative path is resolved against the child's working directory, here dir.path.
  run = run_program(kMakeScene, dir.path, {"relative/scene"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(files_in(dir.path + "/relative/scene"), kSceneFiles);

  for (const char* flag : {"--help", "-h"}) {
    run = run_program(kMakeScene, dir.path, {"--seed", "x", flag});
    EXPECT_EQ(run.status, 2) << flag;  // what comes first is read first
    // Help ends the reading of arguments, so the unknown flag after it is not reported. Help that
    // was asked for goes to standard output with status 0; the same usage text after a mistake
    // goes to standard error with status 2.
    run = run_program(kMakeScene, dir.path, {flag, "--frobnicate"});
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, 18), "usage: make_scene ");
    EXPECT_NE(run.out.find("--candidates=N"), std::string::npos);
  }
  run = run_program(kMakeScene, dir.path, {"--frobnicate"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, 18), "usage: make_scene ");
}

TEST(MakeScene, AFailedRunSaysWhyAndLeavesNoSceneBehind) {
  TempDir dir;
  // A plain file where a folder is needed makes mkdir fail whatever the user's rights, so these
  // cases also hold when the tests run as root.
  testing::write_file(dir.path + "/file", "");
  RunResult run = run_program(kMakeScene, "/", {dir.path + "/file/scene"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make_scene: cannot make the directory " + dir.path + "/file/scene: Not a directory\n");
  run = run_program(kMakeScene, "/", {dir.path + "/file"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "make_scene: cannot make the directory " + dir.path + "/file: File exists\n");
  // The message names the whole path that was asked for, not the folder above it at which the
  // making stopped.
  run = run_program(kMakeScene, "/", {dir.path + "/file/deeper/scene"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "make_scene: cannot make the directory " + dir.path +
                         "/file/deeper/scene: Not a directory\n");

  // With 5 candidates the part files are a few hundred bytes and the mask
  // several thousand: the limit stops the run at the mask, after ten files.
  std::string fresh = dir.path + "/fresh", old = dir.path + "/old";
  ASSERT_EQ(run_program(kMakeScene, "/", {"--seed", "1", old}).status, 0);
  std::vector<std::string> old_texts;
  // Kept in the set's order, which the comparison at the end of this test follows with f.
  for (const std::string& name : kSceneFiles) old_texts.push_back(read_file(old + "/" + name));
  {
    // A write beyond RLIMIT_FSIZE fails with "File too large" only where SIGXFSZ does not end the
    // process, as it does by default. The block keeps the limit's lifetime to these three runs.
    testing::ChildLimit limit(RLIMIT_FSIZE, 4000);
    // The three targets are a folder that does not exist, one that holds a finished scene, and one
    // whose parents are missing too. The last lies under fresh, so the single check on fresh below
    // covers the clean-up of both.
    for (const std::string& scene : {fresh, old, fresh + "/above/scene"}) {
      run = run_program(kMakeScene, "/", {"--candidates", "5", "--seed", "2", scene});
      EXPECT_EQ(run.status, 1) << scene;
      EXPECT_EQ(run.err, "make_scene: cannot write " + scene + "/mask.txt: File too large\n");
    }
  }
  // The folders it made for the scene, and those above it, are gone again.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // The old scene was made with seed 1 and the failed run used seed 2, so equal texts show that
  // none of the ten files written before the mask replaced an old one.
  EXPECT_EQ(files_in(old), kSceneFiles);
  int f = 0;
  for (const std::string& name : kSceneFiles)
    EXPECT_EQ(read_file(old + "/" + name), old_texts[f++]) << name;
}

// Four digits are a minimum, not a limit: frame 7 gives /frame0007 and frame 100000, the largest
// count taken, gives /frame100000, which still fits the 16 bytes with its closing zero.
std::string frame_dir(const std::string& directory, int frame) {
  char name[16];
  std::snprintf(name, sizeof name, "/frame%04d", frame);
  return directory + name;
}

// An empty directory yields "/frame0001", and substr(1) drops the slash to leave the bare name
// that files_in reports.
std::set<std::string> frame_names(int frames) {
  std::set<std::string> names;
  for (int f = 1; f <= frames; ++f) names.insert(frame_dir("", f).substr(1));
  return names;
}

// The distance moved by the end point of part p that moved furthest.
double largest_move(const SceneTruth& from, const SceneTruth& to) {
  double largest = 0;
  for (int p = 0; p < kPartCount; ++p) {
    const PartTruth &a = from.parts[p], &b = to.parts[p];
    // Each end is compared with the same end in the other frame, so a part whose two ends changed
    // places would count as moving by its full length. An end going from (10, 10) to (13, 14)
    // counts as 5.
    largest = std::fmax(largest, std::hypot(a.x1 - b.x1, a.y1 - b.y1));
    largest = std::fmax(largest, std::hypot(a.x2 - b.x2, a.y2 - b.y2));
  }
  return largest;
}

TEST(MakeSceneFrames, AreTheSameForTheSameSeedAndMoveSmoothly) {
  TempDir dir;
  std::string one = dir.path + "/one", two = dir.path + "/two", shorter = dir.path + "/shorter";
  const int kFrames = 30;
  for (const std::string& sequence : {one, two}) {
    RunResult run = run_program(
        kMakeScene, "/",
        {"--frames", std::to_string(kFrames), "--candidates", "8", "--seed", "5", sequence});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  ASSERT_EQ(
      run_program(kMakeScene, "/", {"--frames", "3", "--candidates", "8", "--seed", "5", shorter})
          .status,
      0);
  ASSERT_EQ(files_in(one), frame_names(kFrames));
  ASSERT_EQ(files_in(shorter), frame_names(3));
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  SceneTruth previous;
  double largest = 0, travelled = 0;
  for (int f = 1; f <= kFrames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(files_in(frame_dir(one, f)), kSceneFiles);
    for (const std::string& name : kSceneFiles) {
      std::string text = read_file(frame_dir(one, f) + "/" + name);
      EXPECT_EQ(read_file(frame_dir(two, f) + "/" + name), text) << name;
      // A shorter sequence is the start of a longer one.
      if (f <= 3) {
        EXPECT_EQ(read_file(frame_dir(shorter, f) + "/" + name), text) << name;
      }
    }
    // The store is filled first because load_scene_truth is handed it; in the other order it would
    // get the frame before.
    testing::load_scene(frame_dir(one, f), *store, *mask);
    SceneTruth truth = testing::load_scene_truth(frame_dir(one, f), store.get());
    for (int p = 0; p < kPartCount; ++p) ASSERT_TRUE(truth.parts[p].has_points) << p;
    if (f > 1) {
      largest = std::fmax(largest, largest_move(previous, truth));
      // This sums the path from frame to frame rather than the distance from start to finish, so a
      // hand that swings out and back still counts. The bound of 20 below is spread over 29 steps,
      // about 0.7 pixels each.
      travelled += std::hypot(truth.parts[9].x2 - previous.parts[9].x2,
                              truth.parts[9].y2 - previous.parts[9].y2);
    }
    previous = truth;
  }
  // Frames drawn anew each time would move parts by tens of pixels; the
  // figure moves at most a few, and yet it moves (the hand of part 9 too).
  EXPECT_LE(largest, 12);
  EXPECT_GE(travelled, 20);

  // A single frame still gets four digits.
  RunResult run =
      run_program(kMakeScene, "/", {"--frames", "1", "--candidates", "2", dir.path + "/single"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(files_in(dir.path + "/single"), std::set<std::string>{"frame0001"});
}

// Whether part p's candidates hold `placement` exactly, and at which index.
int index_of(const CandidateStore& store, int p, const PartTruth& placement) {
  // Only the four coordinates are compared, and exactly. Of equal candidates the lowest index is
  // returned. The -1 for none is also the index expected in the truth of a missed part, so one
  // comparison serves both cases.
  for (int k = 0; k < store.count[p]; ++k) {
    const Candidate& c = store.candidates[p][k];
    if (c.x1 == placement.x1 && c.y1 == placement.y1 && c.x2 == placement.x2 &&
        c.y2 == placement.y2) {
      return k;
    }
  }
  return -1;
}

TEST(MakeSceneFrames, HoldMissedPartsAndSwappedSidesUnlessClean) {
  // Parts 2 and 3 pair with 4 and 5 (legs), 6 and 7 with 8 and 9 (arms); -1 marks the two parts
  // without another side. The table is its own inverse: 2 leads to 4 and 4 back to 2.
  const int kOtherSide[kPartCount] = {-1, -1, 4, 5, 2, 3, 8, 9, 6, 7};
  for (const char* option : {"", "--clean", "--no-truth"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const int kFrames = 60;
    std::vector<std::string> arguments = {
        "--frames", std::to_string(kFrames), "--candidates", "20", "--seed", "9"};
    // The empty option stands for a plain run and is left out, since an empty string would reach
    // the program as an argument of its own.
    if (*option) arguments.push_back(option);
    arguments.push_back(dir.path);
    RunResult run = run_program(kMakeScene, "/", arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    int missed = 0, swapped_legs = 0, swapped_arms = 0;
    for (int f = 1; f <= kFrames; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      testing::load_scene(frame_dir(dir.path, f), *store, *mask);
      SceneTruth truth = testing::load_scene_truth(frame_dir(dir.path, f), store.get());
      std::string swapped;  // the parts whose lists hold the other side's true placement
      for (int p = 0; p < kPartCount; ++p) {
        const PartTruth& t = truth.parts[p];
        // The index names the true placement, and a missed one is nowhere.
        EXPECT_EQ(index_of(*store, p, t), t.index) << "part " << p;
        if (t.index < 0) ++missed;
        int other = kOtherSide[p];
        int k = other < 0 ? -1 : index_of(*store, p, truth.parts[other]);
        if (k < 0) continue;
        // Parts are visited in rising order and have one digit each, so the string can be compared
        // with fixed texts below.
        swapped += char('0' + p);
        if (t.index >= 0) {
          EXPECT_LT(store->candidates[p][k].score, store->candidates[p][t.index].score)
              << "part " << p;
        }
      }
      // Both limbs of a pair are mixed up at once, thigh and shin (or upper
      // arm and forearm) alike.
      EXPECT_TRUE(swapped == "" || swapped == "2345" || swapped == "6789" || swapped == "23456789")
          << swapped;
      // Looking for one part is enough, since the check above accepts 2 only together with 3, 4
      // and 5, and 6 only with 7, 8 and 9. Each counter grows by at most one a frame.
      swapped_legs += swapped.find('2') != std::string::npos;
      swapped_arms += swapped.find('6') != std::string::npos;
      if (std::string(option) == "--clean") {
        for (int p = 0; p < kPartCount; ++p) {
          for (int k = 0; k < store->count[p]; ++k) {
            if (k != truth.parts[p].index) {
              EXPECT_GT(store->candidates[p][k].score, -1) << p;
            }
          }
        }
      }
    }
    if (std::string(option) == "--clean") {
      EXPECT_EQ(missed + swapped_legs + swapped_arms, 0);
    } else {
      // This compares two truth values: a plain run must miss some of the 600 placements (60
      // frames of 10 parts) but not all, while --no-truth must fall outside that range, and the
      // check below pins it to all 600.
      EXPECT_EQ(missed > 0 && missed < kFrames * kPartCount, std::string(option) == "");
      EXPECT_GT(swapped_legs, 0);
      EXPECT_GT(swapped_arms, 0);
      // The sum could reach 120, two for each frame, so staying under 60 keeps mix-ups the
      // exception.
      EXPECT_LT(swapped_legs + swapped_arms, kFrames);
    }
    if (std::string(option) == "--no-truth") {
      EXPECT_EQ(missed, kFrames * kPartCount);
    }
  }
}

TEST(MakeSceneFrames, AFailedRunLeavesNoFrameBehindAndOldFramesAreKept) {
  TempDir dir;
  // The masks' sizes differ from frame to frame: a file size limit just
  // below the largest stops the run at that frame, after earlier ones.
  std::string sizes_of = dir.path + "/sizes";
  const std::vector<std::string> arguments = {"--frames", "12", "--candidates", "3", "--seed", "4"};
  std::vector<std::string> with_folder = arguments;
  with_folder.push_back(sizes_of);
  ASSERT_EQ(run_program(kMakeScene, "/", with_folder).status, 0);
  std::size_t largest = 0;
  int largest_frame = 0;
  for (int f = 1; f <= 12; ++f) {
    std::size_t size = read_file(frame_dir(sizes_of, f) + "/mask.txt").size();
    // The strict comparison keeps the first of equally large masks. Every earlier mask is then at
    // least one byte smaller and fits the limit of largest - 1, so the run must stop at exactly
    // this frame.
    if (size > largest) largest = size, largest_frame = f;
  }
  // At least one whole frame has to be finished before the failure, or there would be nothing to
  // clean up.
  ASSERT_GT(largest_frame, 1);
  std::string fresh = dir.path + "/fresh/above", kept = dir.path + "/kept";
  ASSERT_EQ(std::filesystem::create_directory(kept), true);
  testing::write_file(kept + "/notes.txt", "mine");
  {
    testing::ChildLimit limit(RLIMIT_FSIZE, largest - 1);
    for (const std::string& sequence : {fresh, kept}) {
      std::vector<std::string> limited = arguments;
      limited.push_back(sequence);
      RunResult run = run_program(kMakeScene, "/", limited);
      EXPECT_EQ(run.status, 1) << sequence;
      EXPECT_EQ(run.err, "make_scene: cannot write " + frame_dir(sequence, largest_frame) +
                             "/mask.txt: File too large\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/fresh"));
  EXPECT_EQ(files_in(kept), std::set<std::string>{"notes.txt"});

  // Frames already there are never overwritten nor mixed with new ones.
  std::filesystem::create_directory(kept + "/frame0007");
  std::vector<std::string> into_kept = arguments;
  into_kept.push_back(kept);
  RunResult run = run_program(kMakeScene, "/", into_kept);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make_scene: cannot write the frames into " + kept + ": it holds frame0007 already\n");
  // The extra parentheses keep the macro from taking the comma inside the braces as the end of its
  // argument.
  EXPECT_EQ(files_in(kept), (std::set<std::string>{"notes.txt", "frame0007"}));
  // Names that are not frames' do not stand in the way.
  std::filesystem::remove(kept + "/frame0007");
  testing::write_file(kept + "/frame", "");
  testing::write_file(kept + "/frame12.txt", "");
  run = run_program(kMakeScene, "/", into_kept);
  EXPECT_EQ(run.status, 0) << run.err;
  // Three names were there before (notes.txt, frame and frame12.txt), and the run adds its twelve
  // frame folders.
  EXPECT_EQ(files_in(kept).size(), 3u + 12u);
}

}  // namespace
}  // namespace partsel
