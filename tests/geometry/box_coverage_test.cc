/*
 * Checks which grid cells a part's turned box covers, first against fixed tables and then against
 * a simpler calculation of the same answer. The tables come first: cell_centre must give exact
 * doubles, since a cell counts as covered when its centre lies in the box, and box_contains must
 * agree at the edges and for parts of different sizes. The last test draws thousands of boxes from
 * a fixed seed and compares the two calculations at each cell centre, so a shortcut that changes
 * an answer is caught with its trial and cell.
 */
#include "geometry/box_coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace partsel {
namespace {

using Cells = std::vector<std::pair<int, int>>;  // (column, row), in grid order

// Walks the grid row by row with 1-based indices, so the result comes out ordered by row and then
// by column. Comparisons with an expected list depend on that order.
Cells covered_cells(int part, const Candidate& candidate) {
  Cells cells;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (box_contains(part, candidate, cell_centre(column, row))) cells.emplace_back(column, row);
    }
  }
  return cells;
}

// Swaps each pair to (row, column) for the comparison, which gives the order covered_cells
// produces. The tables may then list their cells in any order.
Cells sorted_by_row(Cells cells) {
  std::sort(cells.begin(), cells.end(), [](auto a, auto b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return cells;
}

TEST(CellCentre, MultipliesBeforeDividing) {
  struct Case {
    int column, row;
    double x, y;
  } cases[] = {
      {1, 1, 3.77, 3.65},
      {50, 50, 373.23, 361.35},
      {13, 13, 94.25, 91.25},
      {38, 38, 282.75, 273.75},
  };
  for (const Case& c : cases) {
    Point centre = cell_centre(c.column, c.row);
    EXPECT_EQ(centre.x, c.x) << c.column;
    EXPECT_EQ(centre.y, c.y) << c.row;
  }
  // Orders that look the same give other last bits in these cells.
  EXPECT_NE(cell_centre(29, 1).x, (29 - 0.5) * 7.54);
  EXPECT_NE(cell_centre(1, 7).y, (7 - 0.5) * 7.3);
}

// The midpoint is (120, 100). For part 2 the box spans x 99 to 141 and y 95 to 105. Column 14 has
// its centre at 13.5 * 7.54 = 101.79 and is inside; column 13, at 94.25, is not.
const Candidate kFlat{100, 100, 140, 100, 0, 0};

// The end points only fix the midpoint; the angle alone turns the box. With end points (100, 100)
// and (100, 140) and angle 0 the box still lies flat about (100, 120), and row 17, centred at
// 120.45, is the row it covers.
TEST(BoxContains, CoversExactlyTheExpectedCells) {
  const double pi = std::acos(-1.0);
  struct Case {
    const char* name;
    Candidate candidate;
    Cells cells;
  } cases[] = {
      {"angle 0", kFlat, {{14, 14}, {15, 14}, {16, 14}, {17, 14}, {18, 14}, {19, 14}}},
      {"upright",
       {100, 100, 140, 100, pi / 2, 0},
       {{16, 12},
        {17, 12},
        {16, 13},
        {17, 13},
        {16, 14},
        {17, 14},
        {16, 15},
        {17, 15},
        {16, 16},
        {17, 16},
        {16, 17},
        {17, 17}}},
      {"quarter turn up",
       {100, 100, 140, 100, pi / 4, 0},
       {{18, 12}, {17, 13}, {18, 13}, {16, 14}, {17, 14}, {15, 15}, {16, 15}, {15, 16}}},
      {"quarter turn down",
       {100, 100, 140, 100, -pi / 4, 0},
       {{15, 12}, {15, 13}, {16, 13}, {16, 14}, {17, 14}, {17, 15}, {18, 15}, {18, 16}}},
      {"end points stacked, angle 0",
       {100, 100, 100, 140, 0, 0},
       {{11, 17}, {12, 17}, {13, 17}, {14, 17}, {15, 17}, {16, 17}}},
      {"angle not a number", {100, 100, 140, 100, std::nan(""), 0}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(covered_cells(2, c.candidate), sorted_by_row(c.cells)) << c.name;
  }
}

TEST(BoxContains, EdgesAreInsideAndJustBeyondIsOutside) {
  Point edges[] = {{141, 100}, {99, 100}, {120, 105}, {120, 95}};
  for (Point edge : edges) {
    EXPECT_TRUE(box_contains(2, kFlat, edge)) << edge.x << "," << edge.y;
    // Moves the edge point away from the centre by a billionth of its distance: x = 141 becomes
    // 141.000000021. The comparison must therefore be inclusive and have no tolerance.
    Point beyond{edge.x + (edge.x - 120) * 1e-9, edge.y + (edge.y - 100) * 1e-9};
    EXPECT_FALSE(box_contains(2, kFlat, beyond)) << edge.x << "," << edge.y;
  }
}

TEST(BoxContains, UsesEachPartsOwnBoxSize) {
  Candidate centred{100, 100, 100, 100, 0, 0};
  // Root: 80 across, 120 down. Tethered part: 80 by 80.
  EXPECT_TRUE(box_contains(0, centred, {140, 160}));
  EXPECT_FALSE(box_contains(0, centred, {140.5, 100}));
  EXPECT_FALSE(box_contains(0, centred, {100, 160.5}));
  EXPECT_TRUE(box_contains(1, centred, {140, 140}));
  EXPECT_FALSE(box_contains(1, centred, {100, 140.5}));
  EXPECT_TRUE(box_contains(9, centred, {133, 109}));
  EXPECT_FALSE(box_contains(9, centred, {133, 109.5}));
}

}  // namespace
}  // namespace partsel

namespace partsel {
namespace {

// The coverage test written out plainly, without the pre-test or the stored
// sines, to check that those change no answer.
bool plain_box_contains(int part, const Candidate& c, Point point) {
  const PartInfo& info = kPartModel.parts[part];
  double cx = (c.x1 + c.x2) * 0.5, cy = (c.y1 + c.y2) * 0.5;
  double s = std::sin(c.angle), k = std::cos(c.angle), n = std::sin(-c.angle);
  double dx = point.x - cx, dy = point.y - cy;
  // Turns the point about the box centre, so that the box can be compared as if it lay flat. At
  // angle pi / 2 this gives nearly u = cx - dy, and the half width then limits the vertical
  // distance.
  double u = (dx * k + n * dy) + cx;
  // Negating the whole condition makes a u that is not a number count as outside.
  if (!(cx - info.half_width <= u && u <= cx + info.half_width)) return false;
  double v = (dx * s + dy * k) + cy;
  return cy - info.half_height <= v && v <= cy + info.half_height;
}

TEST(BoxContains, PreTestRefusesOnlyWhatTheTurnedTestRefuses) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> angle(-7, 7);
  // The near range runs past the frame on each side, so boxes also lie partly or wholly off the
  // grid.
  std::uniform_int_distribution<int> near(-40, 420), far(-2147483647, 2147483647);
  long covered = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    int part = trial % kPartCount;
    // In these trials one x and one y come from the full range, which can put the midpoint about a
    // billion units away.
    bool huge = trial % 50 == 0;
    Candidate c{double(huge ? far(random) : near(random)),
                double(near(random)),
                double(near(random)),
                double(huge ? far(random) : near(random)),
                trial % 97 == 0 ? 0.0 : angle(random),
                0};
    for (int row = 1; row <= kGridSize; ++row) {
      for (int column = 1; column <= kGridSize; ++column) {
        Point centre = cell_centre(column, row);
        bool expected = plain_box_contains(part, c, centre);
        ASSERT_EQ(box_contains(part, c, centre), expected) << trial << " " << column << "," << row;
        covered += expected;
      }
    }
  }
  EXPECT_GT(covered, 10000);  // the trials do reach inside the boxes
}

}  // namespace
}  // namespace partsel
