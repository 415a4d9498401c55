// Runs the built programs in scene directories, as a user would.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;

// Starts the two model writers as child processes in a scene directory and compares their exit
// status, standard output and standard error with exact expected text. The tests with good input
// pin the models themselves: against stored files, against each other and by size and hash. The
// others provoke bad input, endless input and failed output, where the run must end with a nonzero
// status, and bad input must leave standard output empty. Tests share only these path constants;
// those that alter a scene build their own in a temporary folder.
const std::string kMip = PARTSEL_MIP_PATH;
const std::string kRelax = PARTSEL_RELAX_PATH;
const std::string kFixtures = std::string(PARTSEL_SOURCE_DIR) + "/tests/fixtures";

TEST(Programs, SampleSceneGivesTheExpectedModels) {
  const std::string dir = kFixtures + "/sample";
  for (const std::string& program : {kMip, kRelax}) {
    // The last path component serves as the stem of the expected model's file name, so each
    // program is held to its own file.
    std::string name = program.substr(program.rfind('/') + 1);
    RunResult run = run_program(program, dir);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(testing::first_difference(run.out, read_file(dir + "/" + name + ".lp")), "") << name;
  }
}

TEST(Programs, RelaxationIsTheIntegerModelWithoutBinaries) {
  RunResult mip = run_program(kMip, PARTSEL_EXAMPLE_DIR);
  RunResult relax = run_program(kRelax, PARTSEL_EXAMPLE_DIR);
  ASSERT_EQ(mip.status, 0);
  ASSERT_EQ(relax.status, 0);
  // The match begins at the line end of the last bound, so `binaries + 1` below keeps that line
  // whole and drops the empty line and all that follows. Adding End must then give the relaxation
  // byte for byte.
  std::size_t binaries = mip.out.find("\n\nBinaries\n");
  ASSERT_NE(binaries, std::string::npos);
  EXPECT_EQ(testing::first_difference(relax.out, mip.out.substr(0, binaries + 1) + "End\n"), "");
  EXPECT_EQ(relax.out.find("Binaries"), std::string::npos);
  // The line end of the last bound, the empty line, the header, the ten
  // parts of 40 candidates and End.
  std::string tail = mip.out.substr(binaries);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3 + 400 + 1);
  // The twelve characters are the line end before the name, six for the name, its line end, and
  // four for End with its own. Parts and candidates count from 0, so 9,39 is the last of ten parts
  // with 40 candidates each.
  EXPECT_EQ(tail.substr(tail.size() - 12), "\nxx9,39\nEnd\n");
}

// 64-bit FNV-1a, enough to notice any change of the example's model.
std::uint64_t fingerprint(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ULL;
  // Reading bytes as unsigned keeps values above 127 from being sign-extended into the upper bits
  // of the hash. The product wraps modulo 2^64, which is well defined for unsigned types.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

TEST(Programs, ExampleModelKeepsItsBytes) {
  // The example's model as the plain implementation of every section wrote
  // it; faster writers must give the same 776,266 bytes.
  RunResult mip = run_program(kMip, PARTSEL_EXAMPLE_DIR);
  ASSERT_EQ(mip.status, 0);
  // The size is checked apart from the hash, so a failure shows whether the length changed or only
  // the content.
  EXPECT_EQ(mip.out.size(), 776266u);
  EXPECT_EQ(fingerprint(mip.out), 4862522763996680304u);
}

TEST(Programs, ArgumentsAreIgnoredAndRunsRepeat) {
  for (const std::string& program : {kMip, kRelax}) {
    RunResult plain = run_program(program, PARTSEL_EXAMPLE_DIR);
    RunResult again = run_program(program, PARTSEL_EXAMPLE_DIR);
    // Even an option-like word and an empty argument must neither change the model nor cause a
    // message.
    RunResult with_arguments = run_program(program, PARTSEL_EXAMPLE_DIR, {"--help", "x", ""});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_arguments.status, 0);
    EXPECT_EQ(testing::first_difference(again.out, plain.out), "");
    EXPECT_EQ(testing::first_difference(with_arguments.out, plain.out), "");
    EXPECT_EQ(with_arguments.err, "");
  }
}

TEST(Programs, BadInputStopsBeforeAnyOutput) {
  // Each case replaces part3.txt, or the mask's first value, in a scene whose
  // other files are well formed.
  struct Case {
    const char* part3;
    // An empty string stands for a mask file with no values at all, not for an empty first value.
    const char* mask_first_value;
    const char* message;
  } cases[] = {
      {"1\n10 20 30 40 0.5 1\n", "x",
       "mask.txt:1:1: expected a real for row 1, column 1, found \"x\""},
      {"3\n1 2 3 4 0 0\n5 6 7 8 0 0\n1 2 12.5 4 0 0\n", "0",
       "part3.txt:4:5: expected an integer from -2147483648 to 2147483647 for x2 of candidate 2, "
       "found \"12.5\""},
      {"1\n1 2 3 4e0 0 0", "0",
       "part3.txt:2:7: expected an integer from -2147483648 to 2147483647 for y2 of candidate 0, "
       "found \"4e0\""},
      {"1\n2147483648 2 3 4 0 0", "0",
       "part3.txt:2:1: expected an integer from -2147483648 to 2147483647 for x1 of candidate 0, "
       "found \"2147483648\""},
      {"two", "0",
       "part3.txt:1:1: expected an integer from -2147483648 to 2147483647 for the candidate "
       "count, found \"two\""},
      {"1\r\n1 2 3 4 0,5 0", "0",
       "part3.txt:2:9: expected a real for angle of candidate 0, found \"0,5\""},
      {"1\n1 2 3 4 0x1p3 0", "0",
       "part3.txt:2:9: expected a real for angle of candidate 0, found \"0x1p3\""},
      {"1\n1 2 3 4 nan 0", "0",
       "part3.txt:2:9: expected a finite real for angle of candidate 0, found \"nan\""},
      {"1\n1 2 3 4 -Infinity 0", "0",
       "part3.txt:2:9: expected a finite real for angle of candidate 0, found \"-Infinity\""},
      {"1\n1 2 3 4 0 -1e301", "0",
       "part3.txt:2:11: expected a real of magnitude at most 1e300 for score of candidate 0, "
       "found \"-1e301\""},
      {"1\n1 2 3 4 0 inf", "0",
       "part3.txt:2:11: expected a real of magnitude at most 1e300 for score of candidate 0, "
       "found \"inf\""},
      {"1\n1 2 3 4 0 \x1b[31m", "0",
       "part3.txt:2:11: expected a real for score of candidate 0, found \"\\x1b[31m\""},
      {"501", "0", "part3.txt:1:1: candidate count 501 is over the limit of 500"},
      {"40\n1 2 3 4 0 0\n1 2 3 4 0", "0", "part3.txt: ends after 1 of 40 candidates"},
      {"", "0", "part3.txt: ends before the candidate count"},
      {"0", "", "mask.txt: ends after 0 of 2500 values"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_scene(dir.path, {{0, {{100, 40, 100, 160, 0, 1.5}}}}, {{1, 1}});
    testing::write_file(dir.path + "/part3.txt", c.part3);
    std::string mask = c.mask_first_value;
    if (!mask.empty()) {
      // Starts at 1 because the first value is already there: 1 + 2499 makes the 2500 that a full
      // mask holds.
      for (int i = 1; i < 2500; ++i) mask += " 0";
    }
    testing::write_file(dir.path + "/mask.txt", mask);
    for (const std::string& program : {kMip, kRelax}) {
      std::string name = program.substr(program.rfind('/') + 1);
      RunResult run = run_program(program, dir.path);
      EXPECT_EQ(run.status, 1) << c.message;
      // A fault in the mask must also leave the output empty, so a program may not write part of a
      // model before it has read the whole scene.
      EXPECT_EQ(run.out, "") << c.message;
      EXPECT_EQ(run.err, name + ": " + c.message + "\n");
    }
  }
}

TEST(Programs, EndlessInputStopsAtTheFirstTooLongToken) {
  // /dev/zero holds one token that never ends.
  const std::string too_long = "a token over 4096 bytes long, \"" + [] {
    std::string shown;
    for (int i = 0; i < 40; ++i) shown += "\\x00";
    return shown;
  }() + "...\"";
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"mask.txt", "mask.txt:1:1: expected a real for row 1, column 1, found " + too_long},
      {"part3.txt",
       "part3.txt:1:1: expected an integer from -2147483648 to 2147483647 for the candidate "
       "count, found " +
           too_long},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_scene(dir.path, {}, {});
    std::string path = dir.path + "/" + c.file;
    // symlink fails if the name already exists, so the well-formed file has to go first.
    std::remove(path.c_str());
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    RunResult run = run_program(kMip, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "partsel_mip: " + c.message + "\n");
  }
}

TEST(Programs, AFileSizeLimitIsAFailedWrite) {
  TempDir dir;
  std::string model = dir.path + "/model.lp";
  RunResult run;
  {
    // The limit is far below the model's size, so the write fails partway. The block ends the
    // limit's lifetime before the comparison below runs the program again for the full text.
    testing::ChildLimit limit(RLIMIT_FSIZE, 100000);
    run = run_program(kMip, PARTSEL_EXAMPLE_DIR, {}, model);
  }
  // Going past the limit also raises SIGXFSZ, which by default kills the process; status 1 shows
  // that the run outlived it and reported the error itself.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "partsel_mip: cannot write the model: File too large\n");
  // What was written before the failure stays in the file and must be an exact beginning of the
  // model.
  EXPECT_EQ(read_file(model), run_program(kMip, PARTSEL_EXAMPLE_DIR).out.substr(0, 100000));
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

TEST(Programs, AReaderThatClosesThePipeEndsTheRunQuietly) {
  // The last argument stops reading after 100 bytes. The model is far larger than a pipe usually
  // buffers, so the program is still writing when the reader goes away.
  RunResult run = run_program(kMip, PARTSEL_EXAMPLE_DIR, {}, "", 100);
  EXPECT_EQ(run.out.size(), 100u);
  // The program must die of SIGPIPE, 128 + 13 = 141 on Linux, rather than turn the broken pipe
  // into a message and status 1.
  EXPECT_EQ(run.status, 128 + SIGPIPE);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace partsel
