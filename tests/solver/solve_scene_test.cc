// Solves small generated scenes and checks the answers against an
// exhaustive search, the scenes' true placements, and three other solvers
// reading the portable text.
#include "solver/solve_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lp_writer/portable_text.h"
#include "model/objective_terms.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::TempDir;

// Generates scenes with an external program, solves them through CBC and compares the results with
// references found another way. A scene passes through make_scene, which trims and shifts its
// candidates and writes it back, and then prepare, which adds the best objective over every
// combination. Tests of the solver use the loaded store and mask, while the comparison with other
// solvers runs the model-writing programs on the same folder, so files and memory must describe
// one scene. Two further tests cover stopping a search and restoring the interrupt handler.
struct Scene {
  const char* name;
  int candidates;
  int seed;
  const char* options;  // for the scene generator
  const char* single;   // parts cut down to their first candidate
  double score_shift;   // added to every score
};

// Single-candidate parts keep the exhaustive search small: three candidates in ten parts with four
// cut to one give 3^6 = 729 combinations, and the last scene, with two parts cut, gives 3^8 =
// 6561.
const Scene kScenes[] = {
    {"two per part", 2, 1, "", "", 0},
    {"three per part, some parts with one", 3, 2, "", "1357", 0},
    {"negative scores", 2, 3, "", "9", -4},
    {"true placement missing", 3, 4, "--no-truth", "0246", 0},
    {"true placement missing, negative scores", 2, 5, "--no-truth", "", -2.5},
    {"clean", 3, 6, "--clean", "28", 0},
};

// Writes the scene into `dir` and loads it.
void make_scene(const Scene& scene, const std::string& dir, CandidateStore& store, MaskGrid& mask) {
  std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) + " --candidates " +
                        std::to_string(scene.candidates) + " --seed " + std::to_string(scene.seed) +
                        " " + scene.options + " '" + dir + "'";
  // A fatal assertion returns without a value, so this function has to be void and hands its
  // results back through the references.
  ASSERT_EQ(std::system(command.c_str()), 0);
  testing::load_scene(dir, store, mask);
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    // The digit of a part's number in `single` cuts it to one candidate: "28" trims parts 2 and 8
    // and leaves the others as generated.
    int keep =
        std::string(scene.single).find(char('0' + p)) != std::string::npos ? 1 : scene.candidates;
    for (int k = 0; k < keep; ++k) {
      Candidate c = store.candidates[p][k];
      c.score += scene.score_shift;
      parts[p].push_back(c);
    }
  }
  // The mask text is read before write_scene, which is given an empty mask, and put back
  // afterwards, so the trimmed scene keeps the generated cells.
  std::string mask_text = testing::read_file(dir + "/mask.txt");
  testing::write_scene(dir, parts, {});
  testing::write_file(dir + "/mask.txt", mask_text);
  // Loading again makes the store hold what the files say, including any rounding of the shifted
  // scores in their text.
  testing::load_scene(dir, store, mask);
}

// A scene made and loaded, with its best objective over every combination.
struct PreparedScene {
  // The folder stays with the loaded scene because the comparison with other solvers reads it and
  // writes its models there.
  TempDir dir;
  std::unique_ptr<CandidateStore> store = std::make_unique<CandidateStore>();
  std::unique_ptr<MaskGrid> mask = std::make_unique<MaskGrid>();
  double best_objective = 0;
};

std::unique_ptr<PreparedScene> prepare(const Scene& scene) {
  auto prepared = std::make_unique<PreparedScene>();
  make_scene(scene, prepared->dir.path, *prepared->store, *prepared->mask);
  // The best combination itself is dropped. Tests compare objectives, so a different pose that
  // ties with it is accepted.
  int best[kPartCount] = {};
  prepared->best_objective = testing::best_objective(*prepared->store, *prepared->mask, best);
  return prepared;
}

std::vector<int> truth_of(const std::string& dir) {
  SceneTruth scene_truth = testing::load_scene_truth(dir, nullptr);
  std::vector<int> truth(kPartCount);
  for (int p = 0; p < kPartCount; ++p) truth[p] = scene_truth.parts[p].index;
  return truth;
}

TEST(SolveScene, PicksTheBestPoseAndTheRelaxationIsNoWorse) {
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    auto prepared = prepare(scene);
    const CandidateStore* store = prepared->store.get();
    const MaskGrid* mask = prepared->mask.get();
    const double expected = prepared->best_objective;

    SceneSolution integer, relaxation;
    std::string error;
    ASSERT_TRUE(solve_scene(*store, *mask, {ModelKind::kInteger, Engine::kCbc}, integer, error))
        << error;
    EXPECT_EQ(integer.status, SolveStatus::kOptimal);
    // The tolerance grows with the objective: at -500 it is 1e-6 * 501, about 0.0005, and near
    // zero it stays at about 1e-6.
    EXPECT_NEAR(integer.objective, expected, 1e-6 * (1 + std::fabs(expected)));
    // Costing the picked candidates afresh catches a right objective reported with the wrong pose.
    EXPECT_NEAR(testing::evaluate_choice(*store, *mask, integer.picked), expected,
                1e-6 * (1 + std::fabs(expected)));
    for (int p = 0; p < kPartCount; ++p) EXPECT_NEAR(integer.picked_value[p], 1, 1e-6);
    // The objective is the link costs less a credit for each credited cell, so adding the credits
    // back must give the link costs: with a credit of 20, an objective of -40 and 7 cells mean
    // link costs of 100.
    EXPECT_NEAR(integer.link_costs, integer.objective + kCellCredit * integer.credited_cells, 1e-9);

    ASSERT_TRUE(
        solve_scene(*store, *mask, {ModelKind::kRelaxation, Engine::kCbc}, relaxation, error))
        << error;
    // Dropping the integrality requirement can only lower a minimum, so the relaxation is held to
    // one side.
    EXPECT_LE(relaxation.objective, integer.objective + 1e-6);
  }
}

// Does nothing when called; the test uses its address to recognise the handler.
void count_interrupt(int) {}

// CBC's driver sets a SIGINT handler of its own while it runs; a program
// that goes on after the solve (the Python module, say) must find its own.
TEST(SolveScene, TheCbcRouteLeavesTheInterruptHandlerAsItFoundIt) {
  auto prepared = prepare(kScenes[0]);
  struct sigaction own {
  }, after{};
  own.sa_handler = count_interrupt;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);
  SceneSolution solution;
  std::string error;
  // A failure here must not leave the test early, because the handler that was there before still
  // has to be put back below.
  EXPECT_TRUE(solve_scene(*prepared->store, *prepared->mask, {ModelKind::kInteger, Engine::kCbc},
                          solution, error))
      << error;
  // One call does both jobs: it reinstates the earlier handler and stores in `after` the one the
  // solve left behind.
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, count_interrupt);
}

// Boxes of random placement, turn and length over a 19 by 19 block of
// positive cells, so that they crowd one another: CBC branches for many
// seconds on 60 candidates a part, after reading the model in a fraction of
// one.
std::unique_ptr<MaskGrid> crowded_scene(CandidateStore& store) {
  std::uint64_t state = 7;
  auto uniform = [&](double low, double high) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    // The shift by 11 keeps 53 bits, as many as a double holds exactly, and the factor 2^-53
    // brings them into [0, 1). With the fixed starting state, each run draws the same boxes.
    return low + (high - low) * (((z ^ (z >> 31)) >> 11) * 0x1.0p-53);
  };
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < 60; ++k) {
      double x = std::round(uniform(60, 320)), y = std::round(uniform(60, 300));
      double angle = uniform(-3.1, 3.1), length = uniform(20, 80);
      parts[p].push_back(
          testing::limb_from(x, y, angle, length, std::round(uniform(-1, 3) * 1e4) / 1e4));
    }
  }
  store = *testing::make_store(parts);
  auto mask = testing::make_mask({});
  for (int row = 16; row < 35; ++row) {
    for (int column = 16; column < 35; ++column) {
      mask->cells[row][column] = 1;
      mask->positive_count += 1;
    }
  }
  return mask;
}

// The stop flag, set while CBC searches, ends the search with the best pose
// it has (or, stopped before it has one, with none); a search that does not
// look at it runs to the optimum.
TEST(SolveScene, TheStopFlagEndsACbcSearch) {
  auto store = std::make_unique<CandidateStore>();
  auto mask = crowded_scene(*store);
  // Both the solver and the stopper thread use this flag through its address, so it has to outlive
  // the solve and the join.
  std::atomic<int> stop{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = 1;
  });
  SolveOptions options;
  options.engine = Engine::kCbc;
  options.stop = &stop;
  SceneSolution solution;
  std::string error;
  bool solved = solve_scene(*store, *mask, options, solution, error);
  // Joined before the fatal assertion: returning from the test with the thread still joinable
  // would end the whole program.
  stopper.join();
  ASSERT_TRUE(solved) << error;
  EXPECT_EQ(solution.status, SolveStatus::kStopped);
  // An open gap shows that optimality was not yet proven. The check also holds without a pose,
  // when the objective is infinite.
  EXPECT_LT(solution.bound, solution.objective);
  if (solution.picked[0] < 0) {
    // Stopped before CBC found a pose: none, and an objective no pose has.
    for (int p = 0; p < kPartCount; ++p) EXPECT_EQ(solution.picked[p], -1);
    EXPECT_EQ(solution.objective, INFINITY);
  } else {
    EXPECT_NEAR(testing::evaluate_choice(*store, *mask, solution.picked), solution.objective,
                1e-6 * std::fabs(solution.objective));
  }
}

// Twelve candidates a part are too many to try in full, so the reference is the generator's
// recorded placement, compared by candidate index.
TEST(SolveScene, FindsTheTruePlacementOfCleanScenes) {
  for (int seed : {11, 12, 13}) {
    TempDir dir;
    std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) +
                          " --clean --candidates 12 --seed " + std::to_string(seed) + " '" +
                          dir.path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto store = std::make_unique<CandidateStore>();
    auto mask = std::make_unique<MaskGrid>();
    testing::load_scene(dir.path, *store, *mask);
    SceneSolution solution;
    std::string error;
    ASSERT_TRUE(solve_scene(*store, *mask, {ModelKind::kInteger, Engine::kCbc}, solution, error))
        << error;
    std::vector<int> truth = truth_of(dir.path);
    for (int p = 0; p < kPartCount; ++p)
      EXPECT_EQ(solution.picked[p], truth[p]) << "seed " << seed << " part " << p;
  }
}

// The optimum another solver reports for a model file, or NAN when it
// cannot read or solve it.
double solve_with(const std::string& solver, const std::string& model) {
  // The name carries the model and the solver, so outputs do not overwrite one another and the
  // caller can print the right one when a solve fails.
  std::string out = model + "." + solver + ".out";
  std::string command;
  // glpsol writes its report to the file given with -o and its console text is discarded; for the
  // other two the console text is the report.
  if (solver == "glpk") command = "glpsol --lp '" + model + "' -o '" + out + "' > /dev/null 2>&1";
  if (solver == "cbc") command = "cbc '" + model + "' solve > '" + out + "' 2>&1";
  if (solver == "highs") {
    command = "node '" + std::string(PARTSEL_SOURCE_DIR) + "/tests/highs_node/highs_solve.mjs' '" +
              model + "' > '" + out + "' 2>&1";
  }
  if (std::system(command.c_str()) != 0) return NAN;
  std::string text = testing::read_file(out);
  // CBC reports an LP's optimum and a MIP's optimum in different words.
  bool cbc_lp = solver == "cbc" && text.find("Optimal objective ") != std::string::npos;
  const char* marker = solver == "glpk"  ? "Objective:  obj = "
                       : cbc_lp          ? "Optimal objective "
                       : solver == "cbc" ? "Objective value:"
                                         : "\"objective\":";
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return NAN;
  // An objective value alone is not enough for a MIP: without the phrase that declares it optimal,
  // the result counts as unsolved.
  if (solver == "cbc" && !cbc_lp && text.find("Optimal solution found") == std::string::npos) {
    return NAN;
  }
  if (solver == "highs" && text.find("\"status\":\"Optimal\"") == std::string::npos) return NAN;
  // strtod skips the blanks after the marker and stops at the first character that cannot belong
  // to the number, so the rest of the report does no harm.
  return std::strtod(text.c_str() + at + std::strlen(marker), nullptr);
}

// Relies on the shell that std::system starts: command -v exits with zero when it finds the name.
bool have(const char* command) {
  return std::system((std::string("command -v ") + command + " > /dev/null 2>&1").c_str()) == 0;
}

TEST(OtherSolvers, ReadThePortableTextAsTheSameModel) {
  bool highs_installed =
      have("node") && std::ifstream(std::string(PARTSEL_SOURCE_DIR) +
                                    "/tests/highs_node/node_modules/highs/package.json")
                          .good();
  std::vector<std::string> solvers;
  if (have("glpsol")) solvers.push_back("glpk");
  if (have("cbc")) solvers.push_back("cbc");
  if (highs_installed) solvers.push_back("highs");
  if (solvers.size() < 3) {
    GTEST_SKIP() << "needs glpsol (glpk-utils), cbc (coinor-cbc) and node with "
                    "tests/highs_node/node_modules (npm ci in tests/highs_node)";
  }
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    auto prepared = prepare(scene);
    const std::string& dir_path = prepared->dir.path;
    const double expected = prepared->best_objective;
    for (const std::string& program :
         {std::string(PARTSEL_MIP_PATH), std::string(PARTSEL_RELAX_PATH)}) {
      bool integer = program == PARTSEL_MIP_PATH;
      testing::RunResult run = testing::run_program(program, dir_path);
      ASSERT_EQ(run.status, 0);
      PortableFilter filter;
      // make_portable writes through a bare pointer, so the room is set aside beforehand: twice
      // the input and one more.
      std::string portable(2 * run.out.size() + 1, '\0');
      std::size_t size = make_portable(filter, run.out.data(), run.out.size(), portable.data());
      // The filter carries its state from the first call to this one, which writes right after the
      // text so far. Cutting the buffer to the summed size keeps the unused zero bytes out of the
      // model file.
      size += finish_portable(filter, portable.data() + size);
      portable.resize(size);
      std::string model = dir_path + (integer ? "/mip.lp" : "/relax.lp");
      testing::write_file(model, portable);
      double first = NAN;
      for (const std::string& solver : solvers) {
        double optimum = solve_with(solver, model);
        ASSERT_FALSE(std::isnan(optimum)) << solver << " on " << model << "\n"
                                          << testing::read_file(model + "." + solver + ".out");
        if (integer) {
          EXPECT_NEAR(optimum, expected, 1e-6 * (1 + std::fabs(expected))) << solver;
        } else {
          // The exhaustive optimum is just an upper limit for the relaxation, so its value is
          // checked by the solvers agreeing with one another.
          EXPECT_LE(optimum, expected + 1e-6) << solver;
        }
        // NAN marks that no solver has answered yet; the first optimum then becomes the reference
        // for those that follow.
        if (std::isnan(first)) first = optimum;
        EXPECT_NEAR(optimum, first, 1e-6 * (1 + std::fabs(first))) << solver;
      }
    }
  }
}

}  // namespace
}  // namespace partsel
