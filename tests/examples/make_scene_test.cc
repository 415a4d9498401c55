// Runs the scene generator as a user would: the example scene comes back
// byte for byte, bad arguments are refused, and a run that fails says why
// and leaves no part of a scene behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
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

const std::string kMakeScene = PARTSEL_MAKE_SCENE_PATH;

std::set<std::string> files_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

const std::set<std::string> kSceneFiles = {"part1.txt", "part2.txt",  "part3.txt", "part4.txt",
                                           "part5.txt", "part6.txt",  "part7.txt", "part8.txt",
                                           "part9.txt", "part10.txt", "mask.txt",  "truth.txt"};

TEST(MakeScene, WritesTheExampleSceneByteForByte) {
  TempDir dir;
  std::string scene = dir.path + "/scene";
  RunResult run = run_program(kMakeScene, "/", {"--candidates", "40", "--seed", "1", scene});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(files_in(scene), kSceneFiles);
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
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(dir.path + "/scene");
    RunResult run = run_program(kMakeScene, "/", arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_TRUE(files_in(dir.path).empty()) << c.message;
  }
  // The limits themselves are taken.
  TempDir dir;
  RunResult run = run_program(kMakeScene, "/",
                              {"--candidates", "500", "--seed", "18446744073709551615", dir.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path + "/part1.txt").substr(0, 4), "500\n");
  run = run_program(kMakeScene, "/", {"--candidates", "001", "--seed", "0", dir.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.path + "/part1.txt").substr(0, 2), "1\n");
}

TEST(MakeScene, MakesTheFoldersAboveItsSceneAndPrintsHelpOnStandardOutput) {
  TempDir dir;
  std::string scene = dir.path + "/missing/deeper//scene/";
  RunResult run = run_program(kMakeScene, "/", {"--seed", "1", scene});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(files_in(scene), kSceneFiles);
  EXPECT_EQ(read_file(scene + "mask.txt"), read_file(std::string(PARTSEL_EXAMPLE_DIR) + "/mask.txt"));
  run = run_program(kMakeScene, dir.path, {"relative/scene"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(files_in(dir.path + "/relative/scene"), kSceneFiles);

  for (const char* flag : {"--help", "-h"}) {
    run = run_program(kMakeScene, dir.path, {"--seed", "x", flag});
    EXPECT_EQ(run.status, 2) << flag;  // what comes first is read first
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
  testing::write_file(dir.path + "/file", "");
  RunResult run = run_program(kMakeScene, "/", {dir.path + "/file/scene"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "make_scene: cannot make the directory " + dir.path + "/file/scene: Not a directory\n");
  run = run_program(kMakeScene, "/", {dir.path + "/file"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "make_scene: cannot make the directory " + dir.path + "/file: File exists\n");
  run = run_program(kMakeScene, "/", {dir.path + "/file/deeper/scene"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "make_scene: cannot make the directory " + dir.path +
                         "/file/deeper/scene: Not a directory\n");

  // With 5 candidates the part files are a few hundred bytes and the mask
  // several thousand: the limit stops the run at the mask, after ten files.
  std::string fresh = dir.path + "/fresh", old = dir.path + "/old";
  ASSERT_EQ(run_program(kMakeScene, "/", {"--seed", "1", old}).status, 0);
  std::vector<std::string> old_texts;
  for (const std::string& name : kSceneFiles) old_texts.push_back(read_file(old + "/" + name));
  {
    testing::ChildLimit limit(RLIMIT_FSIZE, 4000);
    for (const std::string& scene : {fresh, old, fresh + "/above/scene"}) {
      run = run_program(kMakeScene, "/", {"--candidates", "5", "--seed", "2", scene});
      EXPECT_EQ(run.status, 1) << scene;
      EXPECT_EQ(run.err, "make_scene: cannot write " + scene + "/mask.txt: File too large\n");
    }
  }
  // The folders it made for the scene, and those above it, are gone again.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(files_in(old), kSceneFiles);
  int f = 0;
  for (const std::string& name : kSceneFiles)
    EXPECT_EQ(read_file(old + "/" + name), old_texts[f++]) << name;
}

}  // namespace
}  // namespace partsel
