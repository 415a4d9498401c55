// Runs partsel_portable as a program: on models read from a file or a pipe
// in pieces of every size, on its own output, on models cut short, with a
// standard output that fails, and hands its text to every LP reader.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "lp_writer/portable_text.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::first_difference;
using testing::read_file;
using testing::run_filter;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;

const std::string kPortable = PARTSEL_PORTABLE_PATH;
const std::string kMip = PARTSEL_MIP_PATH;
const std::string kCutShort =
    "partsel_portable: the model is cut short: it ends before its End line\n";

// The filter's text for the whole input in one piece.
std::string portable_of(const std::string& text) {
  PortableFilter filter;
  std::string out(2 * text.size() + 2, '\0');
  std::size_t size = make_portable(filter, text.data(), text.size(), out.data());
  size += finish_portable(filter, out.data() + size);
  out.resize(size);
  return out;
}

std::string example_model() {
  RunResult run = run_program(kMip, PARTSEL_EXAMPLE_DIR);
  EXPECT_EQ(run.status, 0);
  return run.out;
}

TEST(PartselPortable, GivesTheSameTextHoweverItsReadsAreCut) {
  const std::string sample =
      read_file(std::string(PARTSEL_SOURCE_DIR) + "/tests/fixtures/sample/partsel_mip.lp");
  const std::string example = example_model();
  struct Case {
    const std::string* model;
    std::size_t piece;  // 0: from a file
  } cases[] = {{&sample, 0},      {&sample, 1},      {&sample, 2},
               {&sample, 5},      {&example, 0},     {&example, 4093},
               {&example, 65536}, {&example, 65537}, {&example, 200000}};
  for (const Case& c : cases) {
    RunResult run = run_filter(kPortable, *c.model, c.piece);
    EXPECT_EQ(run.status, 0) << c.piece;
    EXPECT_EQ(run.err, "") << c.piece;
    EXPECT_EQ(first_difference(run.out, portable_of(*c.model)), "") << "pieces of " << c.piece;
  }
}

TEST(PartselPortable, IsItsOwnFixedPoint) {
  RunResult once = run_filter(kPortable, example_model(), 0);
  ASSERT_EQ(once.status, 0);
  RunResult twice = run_filter(kPortable, once.out, 0);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(first_difference(twice.out, once.out), "");
}

TEST(PartselPortable, AModelCutShortFailsWithAMessage) {
  const std::string model = example_model();
  const std::size_t end_line = model.size() - 4;
  ASSERT_EQ(model.substr(end_line), "End\n");
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, end_line,
                          end_line + 3, model.size() - 1}) {
    const std::string part = model.substr(0, cut);
    RunResult run = run_filter(kPortable, part, cut % 2 == 0 ? 0 : 4096);
    EXPECT_EQ(run.status, 1) << "cut at " << cut;
    EXPECT_EQ(run.err, kCutShort) << "cut at " << cut;
    // What arrived is passed on, converted.
    EXPECT_EQ(first_difference(run.out, portable_of(part)), "") << "cut at " << cut;
  }
  // In a pipeline whose writer is killed part way.
  TempDir dir;
  testing::write_file(dir.path + "/model.lp", model);
  RunResult killed = run_program("/bin/sh", dir.path,
                                 {"-c", "sh -c 'head -c 300000 model.lp; kill -KILL $$' | '" +
                                            kPortable + "' > out.lp 2> err.txt"});
  EXPECT_EQ(killed.status, 1);
  EXPECT_EQ(read_file(dir.path + "/err.txt"), kCutShort);
  EXPECT_EQ(read_file(dir.path + "/out.lp"), portable_of(model.substr(0, 300000)));
}

TEST(PartselPortable, FailedWritesAndReadsAreReported) {
  const std::string model = example_model();
  struct Case {
    const char* stdout_path;
    const char* message;
  } cases[] = {
      {"/dev/full", "partsel_portable: cannot write the model: No space left on device\n"},
      {"-", "partsel_portable: cannot write the model: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {0, 1000}) {
      RunResult run = run_filter(kPortable, model, piece, c.stdout_path);
      EXPECT_EQ(run.status, 1) << c.stdout_path;
      EXPECT_EQ(run.err, c.message);
    }
  }
  // Past the file size limit a write fails like any other, rather than the
  // limit's signal ending the run.
  TempDir dir;
  RunResult limited;
  {
    testing::ChildLimit limit(RLIMIT_FSIZE, 100000);
    limited = run_filter(kPortable, model, 0, dir.path + "/out.lp");
  }
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "partsel_portable: cannot write the model: File too large\n");
  // A directory as standard input cannot be read.
  RunResult run = run_program("/bin/sh", "/", {"-c", "exec '" + kPortable + "' < /"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "partsel_portable: cannot read the model: Is a directory\n");
}

bool have(const std::string& command) {
  return std::system(("command -v " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// Whether `word` is a variable name of the model: xx, w or y, then indices
// separated by commas.
bool is_variable(const std::string& word) {
  std::size_t digits = word.rfind("xx", 0) == 0 ? 2 : (word[0] == 'w' || word[0] == 'y') ? 1 : 0;
  if (digits == 0 || word.size() == digits || word.find(',') == std::string::npos) return false;
  return word.find_first_not_of("0123456789,", digits) == std::string::npos;
}

// The names of the variables that occur in a model text.
std::set<std::string> variables_of(const std::string& model) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < model.size()) {
    std::size_t end = model.find_first_of(" \n+-=<>", at);
    if (end == std::string::npos) end = model.size();
    std::string word = model.substr(at, end - at);
    if (is_variable(word)) names.insert(word);
    at = end + 1;
  }
  return names;
}

// A reader's view of a model: its optimum and the names of its columns.
struct ReaderView {
  double objective = NAN;
  std::set<std::string> columns;
  std::string log;
};

ReaderView read_with(const std::string& reader, const std::string& model) {
  ReaderView view;
  const std::string out = model + "." + reader;
  std::string command;
  if (reader == "glpk") command = "glpsol --lp '" + model + "' -o '" + out + "' > /dev/null";
  if (reader == "cbc") {
    command = "cbc '" + model + "' solve printingOptions all solution '" + out + "' > /dev/null";
  }
  if (reader == "highs") {
    command = "node '" + std::string(PARTSEL_SOURCE_DIR) + "/tests/highs_node/highs_solve.mjs' '" +
              model + "' > '" + out + "'";
  }
  int status = std::system((command + " 2> '" + out + ".log'").c_str());
  view.log = read_file(out + ".log") + read_file(out);
  if (status != 0) return view;
  std::string text = read_file(out);
  std::istringstream lines(text);
  std::string line;
  if (reader == "glpk") {
    std::size_t at = text.find("Objective:  obj = ");
    if (at != std::string::npos) view.objective = std::strtod(text.c_str() + at + 18, nullptr);
    bool in_columns = false;
    while (std::getline(lines, line)) {
      if (line.find("Column name") != std::string::npos) in_columns = true;
      std::istringstream words(line);
      std::string index, name;
      words >> index >> name;
      if (in_columns && is_variable(name)) view.columns.insert(name);
    }
  }
  if (reader == "cbc") {
    std::getline(lines, line);
    std::size_t at = line.find("objective value ");
    if (at != std::string::npos) view.objective = std::strtod(line.c_str() + at + 16, nullptr);
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string index, name;
      words >> index >> name;
      if (name.rfind("cons", 0) != 0 && !name.empty()) view.columns.insert(name);
    }
  }
  if (reader == "highs") {
    std::size_t at = text.find("\"objective\":");
    if (at != std::string::npos && text.find("\"status\":\"Optimal\"") != std::string::npos) {
      view.objective = std::strtod(text.c_str() + at + 12, nullptr);
    }
    // The column names are the keys of the "columns" object.
    std::size_t from = text.find("\"columns\":{");
    if (from != std::string::npos) from += std::strlen("\"columns\":");
    while (from != std::string::npos) {
      std::size_t open = text.find('"', from + 1);
      std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
      if (close == std::string::npos) break;
      if (text.compare(close + 1, 1, ":") == 0) {
        view.columns.insert(text.substr(open + 1, close - open - 1));
      }
      from = close;
    }
  }
  return view;
}

TEST(PartselPortable, EveryReaderReadsTheSameModel) {
  const bool highs =
      have("node") && std::ifstream(std::string(PARTSEL_SOURCE_DIR) +
                                    "/tests/highs_node/node_modules/highs/package.json")
                          .good();
  if (!have("glpsol") || !have("cbc") || !highs) {
    GTEST_SKIP() << "needs glpsol (glpk-utils), cbc (coinor-cbc) and node with "
                    "tests/highs_node/node_modules (npm ci in tests/highs_node)";
  }
  // A small scene whose negative scores give negative costs, so that the
  // text has operators right after names in the objective as well as in
  // the coverage rows.
  TempDir dir;
  std::string make = std::string(PARTSEL_MAKE_SCENE_PATH) + " --candidates 3 --seed 5 '" +
                     dir.path + "' > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  testing::load_scene(dir.path, *store, *mask);
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < store->count[p]; ++k) {
      Candidate c = store->candidates[p][k];
      c.score -= 40;
      parts[p].push_back(c);
    }
  }
  std::string mask_text = read_file(dir.path + "/mask.txt");
  testing::write_scene(dir.path, parts, {});
  testing::write_file(dir.path + "/mask.txt", mask_text);

  for (const std::string& program : {kMip, std::string(PARTSEL_RELAX_PATH)}) {
    SCOPED_TRACE(program);
    RunResult model = run_program(program, dir.path);
    ASSERT_EQ(model.status, 0);
    ASSERT_NE(model.out.find("-\n"), std::string::npos) << "a negative cost after a name";
    RunResult portable = run_filter(kPortable, model.out, 0);
    ASSERT_EQ(portable.status, 0);
    const std::string own = dir.path + "/own.lp", converted = dir.path + "/portable.lp";
    testing::write_file(own, model.out);
    testing::write_file(converted, portable.out);

    // GLPK reads both texts; the models it sees are the same, row by row.
    std::string check = "glpsol --lp '" + own + "' --check --wlp '" + own +
                        ".glpk' > /dev/null && " + "glpsol --lp '" + converted +
                        "' --check --wlp '" + converted + ".glpk' > /dev/null";
    ASSERT_EQ(std::system(check.c_str()), 0);
    EXPECT_EQ(first_difference(read_file(converted + ".glpk"), read_file(own + ".glpk")), "");

    // Every reader sees every variable of the text, no other, and the same optimum.
    const std::set<std::string> variables = variables_of(model.out);
    ReaderView glpk = read_with("glpk", own);
    ASSERT_FALSE(std::isnan(glpk.objective)) << glpk.log;
    EXPECT_EQ(glpk.columns, variables);
    for (const std::string reader : {"glpk", "cbc", "highs"}) {
      ReaderView view = read_with(reader, converted);
      ASSERT_FALSE(std::isnan(view.objective)) << reader << ": " << view.log;
      EXPECT_NEAR(view.objective, glpk.objective, 1e-6 * (1 + std::fabs(glpk.objective))) << reader;
      EXPECT_EQ(view.columns, variables) << reader;
    }
  }
}

}  // namespace
}  // namespace partsel
