// The table and the JSON line of a hand-made solution, as whole texts: a
// part without candidates, a chosen candidate 0, fractional values of the
// relaxation, a figure that is not finite, and the lines that depend on the
// engine and the status.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "report/pose_json.h"
#include "report/pose_table.h"
#include "test_support.h"

namespace partsel {
namespace {

// The solution holds candidate indices, and the formatters look up end points, angle and score in
// the store, so the two must belong together.
struct Fixture {
  std::unique_ptr<CandidateStore> store;
  SceneSolution solution;
};

// Parts 0 and 2 have candidates, the others none.
Fixture make_fixture() {
  Fixture f;
  f.store = testing::make_store(
      {{0, {{183, 136, 197, 256, 0.113041, -0.6748}, {10, 20, 30, 40, -1.5, 2.25}}},
       {2, {{167, 259, 159, 300, -1.754104, 0.1805}}}});
  SceneSolution& s = f.solution;
  // -1 stands for no candidate, printed as "-" in the table and null in the JSON.
  for (int p = 0; p < kPartCount; ++p) s.picked[p] = -1;
  s.picked[0] = 1;
  s.picked_value[0] = 1;
  // Index 0 is a real choice and must not be taken for a missing one.
  s.picked[2] = 0;
  s.picked_value[2] = 1;
  s.objective = -40.5;
  s.bound = -41.25;
  // 0.75 / 40.5 = 0.0185185..., which the table shortens to 0.0185 and the JSON writes in full.
  s.gap = (s.objective - s.bound) / std::fabs(s.objective);
  s.link_costs = -0.5;
  // The figures agree with the model, where a credited cell brings -20: -0.5 - 20 * 2 = -40.5.
  s.credited_cells = 2;
  s.status = SolveStatus::kStopped;
  // Has more digits than either report keeps: the table rounds it to 0.012 and the JSON to
  // 0.012346.
  s.solve_seconds = 0.0123456;
  s.nodes = 17;
  return f;
}

TEST(PoseTable, WritesEveryPartAndTheFigures) {
  Fixture f = make_fixture();
  // The whole text is compared, so column widths and the order of the figures count as well.
  // Angles are shortened here, -1.754104 to -1.7541, while the JSON keeps every digit.
  EXPECT_EQ(format_pose_table(f.solution, *f.store),
            "part role            candidate  value      x1      y1      x2      y2      angle      "
            "score\n"
            "0    root                    1      1      10      20      30      40       -1.5      "
            " 2.25\n"
            "1    head                    -      -       -       -       -       -          -      "
            "    -\n"
            "2    upper-leg-left          0      1     167     259     159     300    -1.7541     "
            "0.1805\n"
            "3    lower-leg-left          -      -       -       -       -       -          -      "
            "    -\n"
            "4    upper-leg-right         -      -       -       -       -       -          -      "
            "    -\n"
            "5    lower-leg-right         -      -       -       -       -       -          -      "
            "    -\n"
            "6    upper-arm-left          -      -       -       -       -       -          -      "
            "    -\n"
            "7    lower-arm-left          -      -       -       -       -       -          -      "
            "    -\n"
            "8    upper-arm-right         -      -       -       -       -       -          -      "
            "    -\n"
            "9    lower-arm-right         -      -       -       -       -       -          -      "
            "    -\n"
            "\n"
            "model           integer\n"
            "engine          exact\n"
            "objective       -40.5\n"
            "bound           -41.25\n"
            "gap             0.0185\n"
            "link costs      -0.5\n"
            "credited cells  2\n"
            "status          stopped\n"
            "search nodes    17\n"
            "solve time      0.012 s\n");
  // CBC's relaxation: fractional values, no search nodes of the exact engine.
  f.solution.kind = ModelKind::kRelaxation;
  f.solution.engine = Engine::kCbc;
  f.solution.status = SolveStatus::kOptimal;
  f.solution.picked_value[2] = 0.375;
  f.solution.nodes = 0;
  std::string table = format_pose_table(f.solution, *f.store);
  // The leading line end ties the match to the start of part 2's row, and the x1 after the value
  // shows that a fraction does not shift the columns.
  EXPECT_NE(table.find("\n2    upper-leg-left          0  0.375     167 "), std::string::npos)
      << table;
  EXPECT_NE(table.find("\nmodel           relaxation\nengine          cbc\n"), std::string::npos)
      << table;
  // Status and solve time must be adjacent, which shows that the search nodes line between them is
  // gone.
  EXPECT_NE(table.find("\nstatus          optimal\nsolve time      0.012 s\n"), std::string::npos)
      << table;
}

TEST(PoseJson, WritesTheSameFiguresOnOneLine) {
  Fixture f = make_fixture();
  // JSON has no way to write an infinity, so the bound must come out as null. The gap was computed
  // in the fixture and stays as it was.
  f.solution.bound = -INFINITY;
  // Whole end points are written as 10 but a whole value as 1.0, so the two kinds of number keep
  // their own form.
  std::string parts =
      "{\"part\": 0, \"role\": \"root\", \"candidate\": 1, \"value\": 1.0, \"x1\": 10, \"y1\": 20, "
      "\"x2\": 30, \"y2\": 40, \"angle\": -1.5, \"score\": 2.25}, "
      "{\"part\": 1, \"role\": \"head\", \"candidate\": null}, "
      "{\"part\": 2, \"role\": \"upper-leg-left\", \"candidate\": 0, \"value\": 1.0, \"x1\": 167, "
      "\"y1\": 259, \"x2\": 159, \"y2\": 300, \"angle\": -1.754104, \"score\": 0.1805}";
  const char* const others[] = {"lower-leg-left", "upper-leg-right", "lower-leg-right",
                                "upper-arm-left", "lower-arm-left",  "upper-arm-right",
                                "lower-arm-right"};
  // Parts 3 to 9 have no candidate; p - 3 maps them to names 0 to 6 of the list, which must stay
  // in part order.
  for (int p = 3; p < kPartCount; ++p) {
    parts += ", {\"part\": " + std::to_string(p) + ", \"role\": \"" + others[p - 3] +
             "\", \"candidate\": null}";
  }
  EXPECT_EQ(
      format_pose_json(f.solution, *f.store, "scenes/7"),
      "{\"scene\": \"scenes/7\", \"model\": \"integer\", \"engine\": \"exact\", \"parts\": [" +
          parts +
          "], \"objective\": -40.5, \"bound\": null, \"gap\": 0.018518518518518517, "
          "\"link_costs\": -0.5, "
          "\"credited_cells\": 2, \"status\": \"stopped\", \"nodes\": 17, \"solve_seconds\": "
          "0.012346}\n");
  // Whole reals are written as reals, and a relaxed solution's cells as one.
  f.solution.objective = -40;
  f.solution.gap = 0;
  f.solution.kind = ModelKind::kRelaxation;
  // The kind alone changes how the cells are written: the same count of 2 was "2" for the integer
  // model and is "2.0" here.
  std::string line = format_pose_json(f.solution, *f.store, "scenes/7");
  EXPECT_NE(line.find("\"objective\": -40.0, \"bound\": null, \"gap\": 0.0, \"link_costs\": -0.5, "
                      "\"credited_cells\": 2.0, "),
            std::string::npos)
      << line;
  // The byte 0xff is not valid UTF-8 and becomes the lone surrogate 0xdc00 + 0xff = 0xdcff, so the
  // byte can still be told from the output. The line end inside the message is escaped, which
  // keeps the report on one line.
  EXPECT_EQ(format_error_json("x\xff", "x\xff/part1.txt: ends\n"),
            "{\"scene\": \"x\\udcff\", \"error\": \"x\\udcff/part1.txt: ends\\u000a\"}\n");
}

// The ranked poses and the margins: the table's margin column and poses one
// under the other (a stopped list's unproven pose marked, the bound on the
// next), the JSON's "margin" per part (null where none) and "poses".
TEST(PoseReports, WriteTheRankedPosesAndTheMargins) {
  Fixture f = make_fixture();
  SceneSolution& s = f.solution;
  s.has_margins = true;
  // NaN marks a part without a margin.
  for (double& margin : s.margin) margin = NAN;
  // A margin of zero is a real figure and must print as 0, not as "-".
  s.margin[2] = 0;
  s.margin[0] = 2.5;
  s.poses.resize(3);
  // A pose holds ten picks by part, then its objective, link costs and credited cells. This first
  // one repeats the solution's own picks and figures, and the objectives rise from pose to pose.
  s.poses[0] = {{1, -1, 0, -1, -1, -1, -1, -1, -1, -1}, -40.5, -0.5, 2};
  s.poses[1] = {{0, -1, 0, -1, -1, -1, -1, -1, -1, -1}, -38, 2, 2};
  s.poses[2] = {{1, -1, 0, -1, -1, -1, -1, -1, -1, -1}, -37.25, 2.75, 2};
  s.proven_poses = 2;
  // The third pose, at -37.25, lies above this bound, so a better one could still exist between
  // them; that fits its being left out of the proven two.
  s.next_bound = -37.5;
  const std::string table = format_pose_table(s, *f.store);
  // Cuts the table before part 3's row, since the three rows kept already show a margin, none and
  // zero.
  EXPECT_EQ(table.substr(0, table.find("\n3 ")),
            "part role            candidate  value      x1      y1      x2      y2      angle      "
            "score     margin\n"
            "0    root                    1      1      10      20      30      40       -1.5      "
            " 2.25        2.5\n"
            "1    head                    -      -       -       -       -       -          -      "
            "    -          -\n"
            "2    upper-leg-left          0      1     167     259     159     300    -1.7541     "
            "0.1805          0");
  // Runs to the end of the table, so nothing may follow the ranked poses. Only rank 3 carries the
  // mark, being past the proven count.
  EXPECT_EQ(table.substr(table.find("solve time")),
            "solve time      0.012 s\n"
            "\n"
            "poses           3, 2 proven\n"
            "next bound      -37.5\n"
            "rank objective            p0    p1    p2    p3    p4    p5    p6    p7    p8    p9\n"
            "1    -40.5                 1     -     0     -     -     -     -     -     -     -\n"
            "2    -38                   0     -     0     -     -     -     -     -     -     -\n"
            "3    -37.25                1     -     0     -     -     -     -     -     -     -  "
            "(not proven)\n");
  const std::string line = format_pose_json(s, *f.store, "s");
  EXPECT_NE(line.find("\"score\": 2.25, \"margin\": 2.5}, {\"part\": 1, \"role\": \"head\", "
                      "\"candidate\": null, "
                      "\"margin\": null}, {\"part\": 2, "),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"score\": 0.1805, \"margin\": 0.0}"), std::string::npos) << line;
  // Searches from here on see only the poses and what follows them, so the main parts list, which
  // has similar text, cannot satisfy them. If the key were absent, substr would throw and fail the
  // test.
  const std::string poses = line.substr(line.find(", \"poses\": "));
  EXPECT_EQ(poses.substr(0, poses.find("\"parts\"")),
            ", \"poses\": [{\"rank\": 1, \"objective\": -40.5, "
            "\"link_costs\": -0.5, \"credited_cells\": 2, \"proven\": true, ");
  EXPECT_NE(
      poses.find("{\"rank\": 2, \"objective\": -38.0, \"link_costs\": 2.0, \"credited_cells\": 2, "
                 "\"proven\": true, \"parts\": [{\"part\": 0, \"role\": \"root\", \"candidate\": "
                 "0, \"value\": 1.0, "
                 "\"x1\": 183, "),
      std::string::npos)
      << poses;
  EXPECT_NE(poses.find(
                "{\"rank\": 3, \"objective\": -37.25, \"link_costs\": 2.75, \"credited_cells\": 2, "
                "\"proven\": false, "),
            std::string::npos)
      << poses;
  // The last bracket closes the list of poses, so the bound must be the final entry of the line.
  EXPECT_EQ(poses.substr(poses.rfind("]")), "], \"next_bound\": -37.5}\n");
  // The poses' parts carry no margins.
  EXPECT_EQ(poses.find("margin"), std::string::npos) << poses;
}

}  // namespace
}  // namespace partsel
