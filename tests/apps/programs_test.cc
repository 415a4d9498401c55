// Runs the built programs in scene directories, as a user would.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;

const std::string kMip = PARTSEL_MIP_PATH;
const std::string kRelax = PARTSEL_RELAX_PATH;
const std::string kFixtures = std::string(PARTSEL_SOURCE_DIR) + "/tests/fixtures";

TEST(Programs, SampleSceneGivesTheExpectedModels) {
  const std::string dir = kFixtures + "/sample";
  for (const std::string& program : {kMip, kRelax}) {
    std::string name = program.substr(program.rfind('/') + 1);
    RunResult run = run_program(program, dir);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(run.out, read_file(dir + "/" + name + ".lp")) << name;
  }
}

TEST(Programs, RelaxationIsTheIntegerModelWithoutBinaries) {
  RunResult mip = run_program(kMip, PARTSEL_EXAMPLE_DIR);
  RunResult relax = run_program(kRelax, PARTSEL_EXAMPLE_DIR);
  ASSERT_EQ(mip.status, 0);
  ASSERT_EQ(relax.status, 0);
  std::size_t binaries = mip.out.find("\n\nBinaries\n");
  ASSERT_NE(binaries, std::string::npos);
  EXPECT_EQ(relax.out, mip.out.substr(0, binaries + 1) + "End\n");
  EXPECT_EQ(relax.out.find("Binaries"), std::string::npos);
  // The line end of the last bound, the empty line, the header, the ten
  // parts of 40 candidates and End.
  std::string tail = mip.out.substr(binaries);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3 + 400 + 1);
  EXPECT_EQ(tail.substr(tail.size() - 12), "\nxx9,39\nEnd\n");
}

TEST(Programs, ArgumentsAreIgnoredAndRunsRepeat) {
  for (const std::string& program : {kMip, kRelax}) {
    RunResult plain = run_program(program, PARTSEL_EXAMPLE_DIR);
    RunResult again = run_program(program, PARTSEL_EXAMPLE_DIR);
    RunResult with_arguments = run_program(program, PARTSEL_EXAMPLE_DIR, {"--help", "x", ""});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_arguments.status, 0);
    EXPECT_EQ(plain.out, again.out);
    EXPECT_EQ(plain.out, with_arguments.out);
    EXPECT_EQ(with_arguments.err, "");
  }
}

TEST(Programs, BadInputStopsBeforeAnyOutput) {
  TempDir dir;
  testing::write_scene(dir.path, {{0, {{100, 40, 100, 160, 0, 1.5}}}}, {{1, 1}});
  testing::write_file(dir.path + "/part4.txt", "2\n1 2 3 4 0.5 1\n1 2 3.5 4 0.5 1\n");
  for (const std::string& program : {kMip, kRelax}) {
    std::string name = program.substr(program.rfind('/') + 1);
    RunResult run = run_program(program, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, name +
                           ": part4.txt:3:5: expected an integer from -2147483648 to 2147483647 "
                           "for x2 of candidate 1, found \"3.5\"\n");
  }
}

TEST(Programs, MissingFileSaysWhatIsReadFromWhere) {
  TempDir dir;
  testing::write_scene(dir.path, {}, {});
  std::remove((dir.path + "/mask.txt").c_str());
  RunResult run = run_program(kMip, dir.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "partsel_mip: cannot open mask.txt: No such file or directory (it reads part1.txt to "
            "part10.txt and mask.txt from the current directory, " +
                dir.path + ")\n");
}

TEST(Programs, FailedWritesAreReported) {
  struct Case {
    const char* stdout_path;
    const char* message;
  } cases[] = {
      {"/dev/full", "partsel_mip: cannot write the model: No space left on device\n"},
      {"-", "partsel_mip: cannot write the model: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    RunResult run = run_program(kMip, PARTSEL_EXAMPLE_DIR, {}, c.stdout_path);
    EXPECT_EQ(run.status, 1) << c.stdout_path;
    EXPECT_EQ(run.err, c.message);
  }
}

}  // namespace
}  // namespace partsel
