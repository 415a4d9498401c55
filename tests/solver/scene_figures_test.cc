// The figures the exact engine works from, against the plain forms: each
// cost against its "%.6g" text read back by strtod, each box's cells
// against the coverage test on every cell of the grid.
#include "solver/scene_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "test_support.h"

namespace partsel {
namespace {

// Checks the figures computed from a scene against slower forms written out in plain loops.
// read_back is the yardstick for costs: it prints a cost to six significant digits and parses that
// text again. The first test holds the rounding routine to it, the last the link matrices. The
// middle test numbers the coverable cells row by row and rebuilds each candidate's cell list from
// box_contains.
double read_back(double cost) {
  return std::strtod(testing::printf_six_digits(cost).c_str(), nullptr);
}

TEST(RoundToWrittenCosts, GivesWhatTheTextReadsBackAs) {
  // 999999.4 is written 999999, while 999999.5 is an exact tie that goes to the even digit and is
  // written 1e+06, where the text changes to an exponent.
  std::vector<double> costs = {0,        -0.0,      1,          -1,        24.75,     2.130734,
                               10000,    999999.4,  999999.5,   1e6,       0.1,       1e-5,
                               0.999999, 1.0000005, 12.34565,   -12.34565, 1e300,     -1e300,
                               2.5e-7,   123456.5,  0.00012345, 5e-324,    7458.4816, -7458.48165};
  std::mt19937_64 random(7);
  // Magnitudes from 1e-8 to 1e9 bring out both the fixed and the exponent form of the text. A
  // fifth of the costs are moved next to a decimal half: 123.456 becomes 123.4565, and the side on
  // which its double falls decides the sixth digit.
  for (int i = 0; i < 200000; ++i) {
    double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-8, 9)(random));
    double cost = (random() & 1 ? -1 : 1) * magnitude;
    // Now and then a seven-digit decimal that ends in 5, a near tie.
    if (i % 5 == 0) cost = std::round(cost * 1e3) / 1e3 + 5e-4;
    costs.push_back(cost);
  }
  std::vector<double> rounded = costs;
  round_to_written_costs(rounded.data(), static_cast<int>(rounded.size()));
  for (std::size_t i = 0; i < costs.size(); ++i) {
    // Exact equality, since a written cost must match to the last bit. Zero and minus zero compare
    // equal, so the sign of a zero is not checked.
    ASSERT_EQ(rounded[i], read_back(costs[i]))
        << testing::printf_six_digits(costs[i]) << " from " << costs[i];
  }
}

TEST(FindSceneFigures, EachBoxCoversTheCellsTheCoverageTestFinds) {
  std::mt19937_64 random(3);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < 40; ++k) {
      // Boxes anywhere on the frame, on its edges and past them.
      double x = std::round(uniform(-60, 440)), y = std::round(uniform(-60, 430));
      parts[p].push_back({x, y, std::round(x + uniform(-80, 80)), std::round(y + uniform(-80, 80)),
                          uniform(-7, 7), uniform(-1, 3)});
    }
  }
  // A box of no length far off the frame. Its coordinates fit a 32-bit integer, but twice their
  // value does not.
  parts[4].push_back({2000000000, -2000000000, 2000000000, -2000000000, 1, 0});
  auto store = testing::make_store(parts);
  auto mask = testing::make_mask({});
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      mask->cells[row][column] = (row * 7 + column * 3) % 5 == 0 ? 0 : 1;
      mask->positive_count += mask->cells[row][column] > 0;
    }
  }

  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*store, *mask, *figures);
  int covered_by_any = 0;
  // The stride of 41 leaves room for the extra candidate of part 4 after its 40 random ones.
  std::vector<std::vector<int>> expected_cells(kPartCount * 41);
  std::vector<int> id_of_cell;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(*mask, row, column)) continue;
      bool any = false;
      for (int p = 0; p < kPartCount; ++p) {
        for (int k = 0; k < store->count[p]; ++k) {
          if (box_contains(p, store->candidates[p][k], cell_centre(column, row))) {
            // The count so far is the id this cell gets. It goes up after both candidate loops, so
            // boxes that share a cell record the same id, and each list ascends.
            expected_cells[p * 41 + k].push_back(covered_by_any);
            any = true;
          }
        }
      }
      if (any) {
        ASSERT_LT(covered_by_any, figures->coverable_cells);
        EXPECT_EQ(figures->cell_column[covered_by_any], column);
        EXPECT_EQ(figures->cell_row[covered_by_any], row);
        ++covered_by_any;
      }
    }
  }
  EXPECT_EQ(figures->coverable_cells, covered_by_any);
  EXPECT_EQ(figures->uncoverable_cells, static_cast<int>(mask->positive_count) - covered_by_any);
  for (int p = 0; p < kPartCount; ++p) {
    const CoverLists& covers = figures->covers[p];
    for (int k = 0; k < store->count[p]; ++k) {
      // Candidate k's cells lie from start[k] up to start[k + 1]. Comparing whole vectors checks
      // their order and repeats as well as their membership.
      std::vector<int> cells(covers.cells.begin() + covers.start[k],
                             covers.cells.begin() + covers.start[k + 1]);
      EXPECT_EQ(cells, expected_cells[p * 41 + k]) << "part " << p << ", candidate " << k;
    }
  }
}

TEST(FindSceneFigures, LinkCostsAreTheWrittenCostsOfEveryPair) {
  testing::PartList parts;
  std::mt19937_64 random(5);
  for (int p = 0; p < kPartCount; ++p) {
    if (p == 5) continue;  // an empty distal part: its chain has no links
    for (int k = 0; k < 7; ++k) {
      double x = std::round(std::uniform_real_distribution<double>(50, 300)(random));
      parts[p].push_back({x, x + 10, x + 20, x - 30, 0.3 * k - 1, k - 2.5});
    }
  }
  parts[3][2] = parts[2][4];  // on top of each other: the coincidence penalty
  auto store = testing::make_store(parts);
  auto mask = testing::make_mask({{1, 1}});
  auto figures = std::make_unique<SceneFigures>();
  find_scene_figures(*store, *mask, *figures);
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& root = figures->root_links[i];
    ASSERT_EQ(root.rows, 7);
    ASSERT_EQ(root.columns, 7);
    for (int o = 0; o < 7; ++o) {
      for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(written_cost(root, o, b),
                  read_back(root_link_cost(store->candidates[0][o], store->candidates[m][b], m)));
      }
    }
    const LinkMatrix& chain = figures->chain_links[i];
    // Part 4 is the proximal end of the chain whose distal part 5 was left empty, so there is no
    // pair to compare.
    if (m == 4) {
      EXPECT_TRUE(chain.cost.empty());
      continue;
    }
    for (int b = 0; b < 7; ++b) {
      for (int d = 0; d < 7; ++d) {
        EXPECT_EQ(written_cost(chain, b, d),
                  read_back(chain_link_cost(store->candidates[m][b], store->candidates[m + 1][d])));
      }
    }
  }
  // The loop takes its expected costs from chain_link_cost, so it cannot notice a wrong penalty
  // there; this literal can.
  EXPECT_EQ(written_cost(figures->chain_links[0], 4, 2), 10000);
}

}  // namespace
}  // namespace partsel
