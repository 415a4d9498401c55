// Runs partsel_solve as a user would, on scenes and in conditions that go
// wrong: files missing, costs CBC cannot take, too few file descriptors or
// too little memory, a full temporary folder, pictures that cannot be
// written, and signals while it solves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/part_model.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;

const std::string kSolve = PARTSEL_SOLVE_PATH;
const std::string kExample = std::string(PARTSEL_SOURCE_DIR) + "/examples/scene";

std::string make_scene(const std::string& directory, int candidates, int seed) {
  RunResult made = run_program(
      PARTSEL_MAKE_SCENE_PATH, "/",
      {"--candidates", std::to_string(candidates), "--seed", std::to_string(seed), directory});
  EXPECT_EQ(made.status, 0) << made.err;
  return directory;
}

// A copy of the example scene whose first proximal candidate has `score`.
std::string scene_with_score(const std::string& directory, const char* score) {
  std::filesystem::copy(kExample, directory);
  std::string part3 = read_file(directory + "/part3.txt");
  std::size_t line_end = part3.find('\n', part3.find('\n') + 1);
  std::size_t last_blank = part3.rfind(' ', line_end);
  testing::write_file(directory + "/part3.txt",
                      part3.substr(0, last_blank + 1) + score + part3.substr(line_end));
  return directory;
}

// The report without its solve time, which changes from run to run.
std::string without_time(const std::string& report) {
  std::size_t at = report.find("solve time");
  return at == std::string::npos ? report : report.substr(0, at);
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Points TMPDIR, for the programs this process starts, at a folder of its own.
struct OwnTemporaryFolder {
  TempDir dir;
  std::string saved;
  bool had = false;
  OwnTemporaryFolder() {
    const char* value = std::getenv("TMPDIR");
    had = value != nullptr;
    if (had) saved = value;
    setenv("TMPDIR", dir.path.c_str(), 1);
  }
  ~OwnTemporaryFolder() {
    if (had) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
};

TEST(PartselSolve, AMissingOrUnreadableFileIsNamedWithItsFolder) {
  TempDir dir;
  std::string scene = make_scene(dir.path + "/scene", 3, 1);
  std::remove((scene + "/mask.txt").c_str());
  RunResult run = run_program(kSolve, "/", {scene});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "partsel_solve: cannot open " + scene + "/mask.txt: No such file or directory\n");

  std::remove((scene + "/part2.txt").c_str());
  std::filesystem::create_directory(scene + "/part2.txt");
  run = run_program(kSolve, scene, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "partsel_solve: cannot read ./part2.txt: Is a directory\n");
}

TEST(PartselSolve, CostsBeyondWhatCbcTakesAreRefusedBeforeTheSolve) {
  // CBC's simplex aborts the process on a cost of 1e25 or more, and calls
  // feasible models with costs near 1e19 infeasible.
  OwnTemporaryFolder temporary;
  struct Case {
    const char* score;
    const char* cost;  // of w0,0,2,0, as the message writes it
  } cases[] = {{"1e25", "1e+25"}, {"-9e299", "-9e+299"}, {"2e15", "2e+15"}};
  for (const Case& c : cases) {
    for (const char* route : {"--engine cbc", "--relax"}) {
      TempDir dir;
      std::string scene = scene_with_score(dir.path + "/scene", c.score);
      std::vector<std::string> arguments = {route[2] == 'e' ? "--engine" : "--relax"};
      if (route[2] == 'e') arguments.push_back("cbc");
      arguments.push_back(scene);
      RunResult run = run_program(kSolve, "/", arguments);
      EXPECT_EQ(run.status, 1) << c.score << " " << route;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "partsel_solve: " + scene + ": the cost " + c.cost +
                             " of w0,0,2,0 is beyond what CBC solves reliably (magnitude at most "
                             "1e15)\n");
    }
  }
  // A large cost within the limit is solved.
  TempDir dir;
  RunResult run =
      run_program(kSolve, "/", {"--engine", "cbc", scene_with_score(dir.path + "/s", "1e14")});
  EXPECT_EQ(run.status, 0) << run.err;
}

// Every run either prints the whole report and ends with 0, or prints nothing
// and ends with 1 and one line; `full` is the report of an unlimited run. A
// limit so low that the program's libraries cannot be loaded is passed over.
void expect_whole_or_one_line(const RunResult& run, const std::string& full,
                              const std::string& what) {
  if (run.status == 127 &&
      run.err.find("error while loading shared libraries") != std::string::npos) {
    return;
  }
  if (run.status == 0) {
    EXPECT_EQ(without_time(run.out), without_time(full)) << what;
    EXPECT_EQ(run.err, "") << what;
  } else {
    EXPECT_EQ(run.status, 1) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
    EXPECT_EQ(run.err.rfind("partsel_solve: ", 0), 0u) << what << ": " << run.err;
  }
}

TEST(PartselSolve, ShortOfFileDescriptorsOrMemoryItSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs address space and spare descriptors of
  // its own (it reports sound code as faulty without them).
  GTEST_SKIP() << "resource limits are not tried under the sanitizers";
#endif
  OwnTemporaryFolder temporary;
  for (const std::vector<std::string>& route :
       {std::vector<std::string>{"--engine", "cbc"}, std::vector<std::string>{"--relax"}}) {
    std::vector<std::string> arguments = route;
    arguments.push_back(kExample);
    RunResult full = run_program(kSolve, "/", arguments);
    ASSERT_EQ(full.status, 0) << full.err;
    for (int descriptors = 4; descriptors <= 10; ++descriptors) {
      testing::ChildLimit limit(RLIMIT_NOFILE, descriptors);
      expect_whole_or_one_line(run_program(kSolve, "/", arguments), full.out,
                               route[0] + " with " + std::to_string(descriptors) + " descriptors");
    }
    // From too little to load the libraries to enough for the whole solve.
    for (int megabytes = 24; megabytes <= 104; megabytes += 8) {
      testing::ChildLimit limit(RLIMIT_AS, megabytes * 1000000ULL);
      expect_whole_or_one_line(run_program(kSolve, "/", arguments), full.out,
                               route[0] + " in " + std::to_string(megabytes) + " MB");
    }
    EXPECT_EQ(names_in(temporary.dir.path), std::vector<std::string>{});
  }
}

TEST(PartselSolve, AFullTemporaryFolderGivesTheRealReason) {
  // The limit lets the model through whole but not its portable copy, which
  // is a little longer.
  OwnTemporaryFolder temporary;
  RunResult model = run_program(PARTSEL_MIP_PATH, kExample);
  ASSERT_EQ(model.status, 0);
  for (std::size_t limit_bytes : {std::size_t{1000}, model.out.size() + 1}) {
    testing::ChildLimit limit(RLIMIT_FSIZE, limit_bytes);
    RunResult run = run_program(kSolve, "/", {"--engine", "cbc", kExample});
    EXPECT_EQ(run.status, 1) << limit_bytes;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "partsel_solve: " + kExample + ": cannot write the model: File too large\n");
  }
  EXPECT_EQ(names_in(temporary.dir.path), std::vector<std::string>{});
}

TEST(PartselSolve, APictureThatCannotBeWrittenStopsTheRunAndLeavesNoCutFile) {
  TempDir dir;  // made before TMPDIR points elsewhere, so an ordinary user may enter it
  OwnTemporaryFolder temporary;
  // CBC refuses this scene, so a message about the picture shows that the
  // path was checked before the solve.
  std::string refused = scene_with_score(dir.path + "/refused", "1e25");
  std::filesystem::create_directory(dir.path + "/folder");
  testing::write_file(dir.path + "/file", "");
  struct Case {
    std::string picture, reason;
  } cases[] = {
      {dir.path + "/missing/pose.svg", "No such file or directory"},
      {dir.path + "/file/pose.svg", "Not a directory"},
  };
  for (const Case& c : cases) {
    RunResult run = run_program(kSolve, "/", {"--engine", "cbc", "--picture", c.picture, refused});
    EXPECT_EQ(run.status, 1) << c.picture;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "partsel_solve: cannot write " + c.picture + ": " + c.reason + "\n");
  }

  // Failures that only the write itself shows: nothing on standard output,
  // and no cut picture left.
  RunResult full = run_program(kSolve, "/", {kExample});
  testing::write_file(dir.path + "/folder/pose.svg", "the old picture");
  const std::string full_device = dir.path + "/full.svg";  // a picture's name ends in .svg
  std::filesystem::create_symlink("/dev/full", full_device);
  RunResult run = run_program(kSolve, "/", {"--picture", full_device, kExample});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partsel_solve: cannot write " + full_device + ": No space left on device\n");
  {
    testing::ChildLimit limit(RLIMIT_FSIZE, 1000);
    run = run_program(kSolve, dir.path + "/folder", {"--picture", "pose.svg", kExample});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partsel_solve: cannot write pose.svg: File too large\n");
  std::vector<std::string> left = names_in(dir.path + "/folder");
  EXPECT_TRUE(left.empty() || read_file(dir.path + "/folder/pose.svg") == "the old picture");
  EXPECT_LE(left.size(), 1u);

  // One that can be written is replaced whole, keeping its mode, and the
  // report follows.
  testing::write_file(dir.path + "/folder/pose.svg", "the old picture");
  chmod((dir.path + "/folder/pose.svg").c_str(), 0640);
  run = run_program(kSolve, dir.path + "/folder", {"--picture", "pose.svg", kExample});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(without_time(run.out), without_time(full.out));
  EXPECT_EQ(read_file(dir.path + "/folder/pose.svg").substr(0, 4), "<svg");
  struct stat status {};
  stat((dir.path + "/folder/pose.svg").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // A read-only picture, tried as an ordinary user where the tests run as
  // root, on the scene CBC refuses.
  std::string read_only = dir.path + "/folder/read_only.svg";
  testing::write_file(read_only, "kept");
  chmod(read_only.c_str(), 0444);
  chmod(dir.path.c_str(), 0777);
  chmod((dir.path + "/folder").c_str(), 0777);
  std::vector<std::string> arguments = {"--engine", "cbc", "--picture", read_only, refused};
  std::string program = kSolve;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs setpriv to try a read-only file";
    arguments.insert(arguments.begin(),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", kSolve});
    program = "/usr/bin/setpriv";
  }
  run = run_program(program, "/", arguments);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partsel_solve: cannot write " + read_only + ": Permission denied\n");
  EXPECT_EQ(read_file(read_only), "kept");
}

// Waits until the process has a handler of its own for SIGINT, as CBC's
// driver sets one up while it solves (partsel_solve itself takes the signal
// without one), or a minute has passed.
bool wait_for_cbc_driver(int pid) {
  std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  for (int i = 0; i < 6000; ++i) {
    std::string status = read_file(status_path);
    std::size_t at = status.find("SigCgt:");
    if (at != std::string::npos &&
        (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (SIGINT - 1) & 1) != 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(PartselSolve, ASignalWhileCbcSolvesEndsTheRunAsItWouldAnyProgram) {
  // CBC's driver, which points SIGINT at a handler of its own, takes a few
  // seconds on this scene.
  TempDir dir;
  std::string scene = make_scene(dir.path + "/scene", 200, 1);
  for (int number : {SIGINT, SIGTERM}) {
    OwnTemporaryFolder temporary;
    std::string out = dir.path + "/out" + std::to_string(number);
    std::string err = dir.path + "/err" + std::to_string(number);
    int pid = testing::start_program(kSolve, "/", {"--engine", "cbc", scene}, out, err);
    ASSERT_TRUE(wait_for_cbc_driver(pid)) << read_file(err);
    kill(pid, number);
    EXPECT_EQ(testing::wait_program(pid), 128 + number) << read_file(err);
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(names_in(temporary.dir.path), std::vector<std::string>{});
  }
}

TEST(PartselSolve, ASignalBeforeTheSolveIsNotLost) {
  // The mask comes through a pipe that the test fills only after the signal
  // (a run that has ended by then makes the write fail, not this process).
  struct IgnorePipeSignal {
    void (*saved)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipeSignal() { std::signal(SIGPIPE, saved); }
  } ignore_pipe_signal;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* engine : {"exact", "cbc"}) {
      TempDir dir;
      std::string scene = make_scene(dir.path + "/scene", 3, 1);
      std::string mask = read_file(scene + "/mask.txt");
      std::remove((scene + "/mask.txt").c_str());
      ASSERT_EQ(mkfifo((scene + "/mask.txt").c_str(), 0600), 0);
      std::string out = dir.path + "/out", err = dir.path + "/err";
      int pid = testing::start_program(kSolve, "/", {"--engine", engine, scene}, out, err);
      int fifo = open((scene + "/mask.txt").c_str(), O_WRONLY);
      ASSERT_GE(fifo, 0);
      kill(pid, number);
      // Whether the signal is taken before or after the mask arrives, the run
      // must not go on to print a pose.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      (void)!write(fifo, mask.data(), mask.size());
      close(fifo);
      EXPECT_EQ(testing::wait_program(pid), 128 + number) << engine << ": " << read_file(err);
      EXPECT_EQ(read_file(out), "") << engine;
    }
  }
}

std::vector<int> truth_of(const std::string& dir) {
  SceneTruth scene_truth = testing::load_scene_truth(dir, nullptr);
  std::vector<int> truth(kPartCount);
  for (int p = 0; p < kPartCount; ++p) truth[p] = scene_truth.parts[p].index;
  return truth;
}

TEST(PartselSolve, PrintsTheTableTheJsonAndThePicture) {
  TempDir dir;
  std::string command =
      std::string(PARTSEL_MAKE_SCENE_PATH) + " --clean --candidates 6 --seed 21 '" + dir.path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  testing::RunResult table = testing::run_program(PARTSEL_SOLVE_PATH, dir.path);
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("0    root"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("status          optimal"), std::string::npos);

  std::string picture = dir.path + "/pose.svg";
  testing::RunResult json =
      testing::run_program(PARTSEL_SOLVE_PATH, "/", {"--json", "--picture", picture, dir.path});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.substr(0, 63 + dir.path.size()),
            "{\"scene\": \"" + dir.path +
                "\", \"model\": \"integer\", \"engine\": \"exact\", \"parts\": [")
      << json.out;
  EXPECT_NE(json.out.find("\"status\": \"optimal\""), std::string::npos);
  std::vector<int> truth = truth_of(dir.path);
  EXPECT_NE(json.out.find("{\"part\": 0, \"role\": \"root\", \"candidate\": " +
                          std::to_string(truth[0]) + ","),
            std::string::npos)
      << json.out;
  std::string svg = testing::read_file(picture);
  EXPECT_EQ(svg.substr(0, 4), "<svg");
  EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 60, true);

  testing::RunResult relaxed = testing::run_program(PARTSEL_SOLVE_PATH, dir.path, {"--relax"});
  EXPECT_EQ(relaxed.status, 0);
  EXPECT_NE(relaxed.out.find("model           relaxation"), std::string::npos);

  testing::write_file(dir.path + "/part4.txt", "1\n1 2 3\n");
  testing::RunResult bad = testing::run_program(PARTSEL_SOLVE_PATH, dir.path);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "partsel_solve: ./part4.txt: ends after 0 of 1 candidates\n");
  testing::RunResult usage = testing::run_program(PARTSEL_SOLVE_PATH, dir.path, {"--frobnicate"});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
}  // namespace partsel
