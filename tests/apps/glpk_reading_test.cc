// Hands the programs' models to GLPK's LP reader and solver, for scenes with
// every combination of empty parts that changes the shape of the text, and
// checks the solver's pick against an exhaustive search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "test_support.h"

namespace partsel {
namespace {

using testing::run_program;
using testing::RunResult;
using testing::TempDir;

struct Solution {
  bool read = false;
  std::string status;
  double objective = NAN;
  std::map<std::string, double> values;
  std::string log;
};

bool have_glpsol() { return std::system("command -v glpsol > /dev/null 2>&1") == 0; }

// Solves with glpsol and reads its printed solution.
Solution solve_with_glpk(const std::string& model_path) {
  std::string report = model_path + ".out";
  std::string command =
      "glpsol --lp '" + model_path + "' -o '" + report + "' > '" + model_path + ".log' 2>&1";
  Solution solution;
  int status = std::system(command.c_str());
  solution.log = testing::read_file(model_path + ".log");
  if (status != 0) return solution;
  solution.read = true;
  std::istringstream lines(testing::read_file(report));
  std::string line;
  bool in_columns = false;
  std::string pending_name;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first;
    if (first == "Status:") words >> solution.status;
    if (first == "Objective:") {
      std::string name, equals;
      words >> name >> equals >> solution.objective;
    }
    if (line.find("Column name") != std::string::npos) in_columns = true;
    if (!in_columns || first.empty() || first[0] == '-' || first == "No.") continue;
    if (line.find("feasibility conditions") != std::string::npos) break;
    // "  N name [*] activity ..."; a long name puts the rest on the next line.
    std::string name, token;
    if (pending_name.empty()) {
      name = (words >> token) ? token : "";
      if (!(words >> token)) {
        pending_name = name;
        continue;
      }
    } else {
      name = pending_name;
      pending_name.clear();
      token = first;
    }
    if (token == "*") words >> token;
    solution.values[name] = std::strtod(token.c_str(), nullptr);
  }
  return solution;
}

// A tiny figure scene with some parts emptied, and optionally no positive cell.
void make_tiny_scene(const std::string& dir, int candidates, int seed, const std::string& empty,
                     bool clear_mask) {
  std::string command = std::string(PARTSEL_MAKE_SCENE_PATH) + " --candidates " +
                        std::to_string(candidates) + " --seed " + std::to_string(seed) + " '" +
                        dir + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (char part : empty) {
    testing::write_file(dir + "/part" + std::to_string(part - '0' + 1) + ".txt", "0\n");
  }
  if (clear_mask) {
    std::string zeros;
    for (int i = 0; i < 2500; ++i) zeros += "0 ";
    testing::write_file(dir + "/mask.txt", zeros);
  }
}

TEST(GlpkReadsTheModels, EveryShapeOfEmptyParts) {
  if (!have_glpsol()) GTEST_SKIP() << "glpsol (Debian package glpk-utils) is not installed";
  struct Case {
    const char* name;
    const char* empty;  // part indices without candidates
    bool clear_mask;
  } cases[] = {
      {"every part has candidates", "", false},
      {"no candidates for part 9: the last link term is a root link", "9", false},
      {"no candidates for part 8", "8", false},
      {"a distal part without candidates", "35", false},
      {"no root candidates", "0", false},
      {"no root and no distal candidates", "039", false},
      {"cells but no link term", "2468", false},
      {"no term at all", "2468", true},
      {"no part has a candidate", "0123456789", false},
      {"nothing at all", "0123456789", true},
  };
  for (const Case& c : cases) {
    for (int seed : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      TempDir dir;
      make_tiny_scene(dir.path, 2, seed, c.empty, c.clear_mask);
      auto store = std::make_unique<CandidateStore>();
      auto mask = std::make_unique<MaskGrid>();
      testing::load_scene(dir.path, *store, *mask);
      int best[kPartCount] = {};
      double expected = testing::best_objective(*store, *mask, best);

      for (const std::string& program :
           {std::string(PARTSEL_MIP_PATH), std::string(PARTSEL_RELAX_PATH)}) {
        bool integer = program == PARTSEL_MIP_PATH;
        std::string model = dir.path + (integer ? "/mip.lp" : "/relax.lp");
        RunResult run = run_program(program, dir.path, {}, model);
        ASSERT_EQ(run.status, 0) << run.err;
        Solution solution = solve_with_glpk(model);
        ASSERT_TRUE(solution.read) << solution.log << testing::read_file(model);
        // Without any candidate there is no integer variable, and GLPK solves an LP.
        bool any_candidate = std::string(c.empty) != "0123456789";
        ASSERT_EQ(solution.status, integer && any_candidate ? "INTEGER" : "OPTIMAL")
            << solution.log;
        if (!integer) {
          EXPECT_LE(solution.objective, expected + 1e-6);
          continue;
        }
        EXPECT_NEAR(solution.objective, expected, 1e-6 * (1 + std::fabs(expected)));
        // The solver picks one candidate of every part that has candidates, and
        // that pick is as good as the best found by trying every combination.
        int picked[kPartCount] = {};
        for (int p = 0; p < kPartCount; ++p) {
          int ones = 0;
          for (int k = 0; k < store->count[p]; ++k) {
            double value = solution.values["xx" + std::to_string(p) + "," + std::to_string(k)];
            EXPECT_TRUE(std::fabs(value) < 1e-6 || std::fabs(value - 1) < 1e-6) << value;
            if (value > 0.5) picked[p] = k, ++ones;
          }
          EXPECT_EQ(ones, store->count[p] > 0 ? 1 : 0) << "part " << p;
        }
        EXPECT_NEAR(testing::evaluate_choice(*store, *mask, picked), expected,
                    1e-6 * (1 + std::fabs(expected)));
      }
    }
  }
}

}  // namespace
}  // namespace partsel
