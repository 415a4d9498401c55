/*
 * Checks the two costs that join parts, root to proximal and proximal to distal, and the quick
 * estimate of the second. Fixed tables pin down the rules of each cost, and the reference model
 * then confirms the exact bits on hostile candidates. The estimate is held to a looser contract:
 * it must stay within its stated error, and where six_digits_settled accepts it, it must print the
 * same six digits as the exact cost. Its columns have to be filled from the distal candidates
 * before any estimate is made.
 */
#include "geometry/link_costs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "lp_writer/cost_text.h"
#include "reference_model.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::printf_six_digits;

// The cost is 3 times the distance, taken along x plus along y, from the joint to the proximal
// part's first end, plus both scores. In the first row part 2 has its joint at (70, 160), 30 left
// of the anchor, so the cost is 3 * (2 + 5) + 1.5 + 2.25 = 24.75.
TEST(RootLinkCost, JointFollowsTheAnchorAndOffsetOfEachPart) {
  struct Case {
    Candidate root, proximal;
    // Selects the anchor and offset. Parts 2 and 4 hang from the root's second end, parts 6 and 8
    // from its first: both of the latter give 3 * (26 + 106) = 396.
    int part;
    const char* written;
  } cases[] = {
      {{100, 40, 100, 160, 0, 1.5}, {72, 165, 60, 260, 0.3, 2.25}, 2, "24.75"},
      {{100, 40, 100, 160, 0.5, 0}, {126, 146, 130, 230, 0.1, 0}, 4, "2.13073"},
      {{100, 40, 100, 160, 0.5, 0}, {126, 146, 130, 230, 0.1, 0}, 2, "242.131"},
      {{100, 40, 100, 160, 0.5, 0}, {126, 146, 130, 230, 0.1, 0}, 6, "396"},
      {{100, 40, 100, 160, 0.5, 0}, {126, 146, 130, 230, 0.1, 0}, 8, "396"},
      // With angle 0 the joint is the anchor moved along the frame's x axis.
      {{100, 40, 100, 160, 0, 0}, {130, 160, 0, 0, 0, 0}, 4, "0"},
      {{100, 40, 100, 160, 0, 0}, {100, 40, 0, 0, 0, 0}, 6, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printf_six_digits(root_link_cost(c.root, c.proximal, c.part)), c.written) << c.part;
  }
}

TEST(RootLinkCost, TurnsAndTurnsBackRatherThanUsingTheClosedForm) {
  // The round trip through the box axes leaves last-bit traces that the
  // closed form, the anchor plus offset * (cos, -sin), does not have; in
  // these cases the two differ by several units in the last place.
  struct Case {
    Candidate root, proximal;
    int part;
    // Written in hexadecimal so that each bit of the expected double is fixed; a decimal with few
    // digits could not show a last-place difference.
    double cost;
  } cases[] = {
      {{139, 18, 193, 232, -0.86, 0}, {149, 262, 0, 0, 0, 0}, 2, 0x1.cef91117866e1p+7},
      {{238, 182, 232, 22, -0.58, 0}, {284, 39, 0, 0, 0, 0}, 4, 0x1.4995b756db4cep+6},
      {{251, 251, 116, 84, 1.95, 0}, {279, 57, 0, 0, 0, 0}, 2, 0x1.362521fb3a3eep+9},
  };
  for (const Case& c : cases) {
    const PartInfo& info = kPartModel.parts[c.part];
    double closed_x = c.root.x2 + info.lateral_offset * std::cos(c.root.angle);
    double closed_y = c.root.y2 - info.lateral_offset * std::sin(c.root.angle);
    double closed = 3 * (std::fabs(closed_x - c.proximal.x1) + std::fabs(closed_y - c.proximal.y1));
    // Without this check a row where both forms round to the same double would pass and prove
    // nothing.
    ASSERT_NE(closed, c.cost) << "the case tells the two forms apart";
    EXPECT_EQ(root_link_cost(c.root, c.proximal, c.part), c.cost) << std::hexfloat << c.cost;
  }
}

// The gap row costs 5 * (2 + 3) + 0.5 for the distance and the distal score, plus 10 * sin(0.2)^2
// = 0.3947 for the bend. The proximal score of 7 is left out, because the root link already counts
// it.
TEST(ChainLinkCost, GapBendAndCoincidence) {
  const Candidate proximal{50, 60, 50, 100, 1.0, 7};
  struct Case {
    const char* name;
    Candidate proximal, distal;
    // A cost of 10000 replaces the sum when the ends of the two parts nearly match, in either
    // direction. Parts 3 long laid end to end have ends differing by 3 + 3 = 6, below the limit of
    // 10, so they count as coincident although their gap is 0. A sum of exactly 10 keeps the
    // ordinary cost, 5 * 40 + 0.5 = 200.5.
    const char* written;
  } cases[] = {
      {"gap and bend", proximal, {52, 103, 60, 140, 1.4, 0.5}, "25.8947"},
      {"identical", proximal, {50, 60, 50, 100, 1.0, 0.5}, "10000"},
      {"reversed", proximal, {50, 100, 50, 60, 1.0, 0.5}, "10000"},
      {"sum of exactly 10 is not coincident", proximal, {55, 65, 50, 100, 1.0, 0.5}, "200.5"},
      {"short parts end to end", {0, 0, 3, 0, 0, 1}, {3, 0, 6, 0, 0, 1}, "10000"},
      {"half turn bends by 10", {0, 0, 50, 0, 0, 0}, {50, 0, 100, 0, std::acos(-1.0), 0}, "10"},
      {"whole turn does not bend",
       {0, 0, 50, 0, 0, 0},
       {50, 0, 100, 0, 2 * std::acos(-1.0), 0},
       "1.49976e-31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printf_six_digits(chain_link_cost(c.proximal, c.distal)), c.written) << c.name;
  }
}

TEST(LinkCosts, GiveTheBitsOfThePlainSteps) {
  std::mt19937_64 bits(17);
  int counts[kPartCount];
  for (int& count : counts) count = kMaxCandidates;
  auto store = testing::hostile_store(bits, counts);
  // Compares bytes, not values, so 0.0 and -0.0 differ, as they do when printed, and a
  // not-a-number result can still match itself.
  auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int m : kProximalParts) {
    for (int k = 0; k < kMaxCandidates; ++k) {
      const Candidate& root = store->candidates[kRootPart][k];
      // Stepping by 7 pairs candidates with different indices, while the distal part is the one
      // right after m.
      const Candidate& proximal = store->candidates[m][(k * 7) % kMaxCandidates];
      const Candidate& distal = store->candidates[m + 1][k];
      double root_cost = root_link_cost(root, proximal, m);
      ASSERT_TRUE(same_bits(root_cost, reference::root_link_cost(root, proximal, m)))
          << m << " " << k << " " << root_cost;
      double chain_cost = chain_link_cost(proximal, distal);
      ASSERT_TRUE(same_bits(chain_cost, reference::chain_link_cost(proximal, distal)))
          << m << " " << k << " " << chain_cost;
    }
  }
}

TEST(ChainLinkCost, HalvesEachAngleBeforeTakingTheDifference) {
  // For angles whose difference overflows, halving the difference gives
  // sin(inf), not a number; halving each angle first keeps the cost finite.
  // The readers accept any finite angle.
  const double largest = std::numeric_limits<double>::max();
  struct Case {
    double proximal_angle, distal_angle;
  } cases[] = {{1.5e308, -1.5e308}, {-largest, largest}, {largest, -1e308}, {0.3, 1.7}};
  for (const Case& c : cases) {
    Candidate proximal{0, 0, 50, 0, c.proximal_angle, 0};
    Candidate distal{50, 0, 100, 0, c.distal_angle, 2.5};
    // For angles 1.5e308 and -1.5e308 the difference would be infinite, but the halves differ by
    // 1.5e308, which a double still holds.
    double w = std::sin(0.5 * c.proximal_angle - 0.5 * c.distal_angle);
    double cost = chain_link_cost(proximal, distal);
    EXPECT_TRUE(std::isfinite(cost)) << c.proximal_angle;
    // The gap is 0 and the first ends lie 50 apart, so only the distal score and the bend remain.
    // The grouping matters, since the comparison is exact.
    EXPECT_EQ(cost, (5 * 0.0 + 2.5) + (10 * w) * w) << c.proximal_angle;
  }
}

TEST(ChainLinkCost, EstimateFromHalfAnglesKeepsItsBoundAndItsText) {
  std::mt19937_64 bits(7);
  std::uniform_int_distribution<int> position(0, 400);
  // Dividing by 1e4 below turns 12345 into a score of 1.2345.
  std::uniform_int_distribution<int> score(-30000, 30000);  // four decimals
  std::uniform_real_distribution<double> turn(-7, 7);
  std::uniform_real_distribution<double> wide_turn(-128, 128);
  auto random_candidate = [&](bool wide) {
    return Candidate{double(position(bits)),
                     double(position(bits)),
                     double(position(bits)),
                     double(position(bits)),
                     wide ? wide_turn(bits) : turn(bits),
                     score(bits) / 1e4};
  };
  static Candidate distals[kMaxCandidates];
  static DistalColumns columns;
  static double estimates[kMaxCandidates];
  int settled = 0;
  int pairs = 0;
  for (int round = 0; round < 400; ++round) {
    Candidate proximal = random_candidate(round % 10 == 0);
    // One round in ten uses the wide angles for the proximal part and for its distal candidates.
    for (int k = 0; k < kMaxCandidates; ++k) distals[k] = random_candidate(round % 10 == 0);
    distals[1].angle = proximal.angle;                                          // no bend at all
    distals[2] = proximal;                                                      // coincident
    distals[3] = {proximal.x2, proximal.y2, proximal.x1, proximal.y1, 0.5, 1};  // reversed
    // Must come after the three special candidates are put in, so that the columns describe the
    // same candidates as the exact cost below.
    fill_distal_columns(distals, kMaxCandidates, columns);
    estimate_chain_link_costs(proximal, half_angle_of(proximal), columns, kMaxCandidates,
                              estimates);
    for (int k = 0; k < kMaxCandidates; ++k, ++pairs) {
      double cost = chain_link_cost(proximal, distals[k]);
      // An estimate that is not a number would fail here, so the half angles drawn, at most 64,
      // have to stay within the estimate's limit.
      ASSERT_LE(std::fabs(estimates[k] - cost), chain_cost_estimate_error(estimates[k])) << k;
      if (six_digits_settled(estimates[k], chain_cost_estimate_error(estimates[k]))) {
        ++settled;
        ASSERT_EQ(printf_six_digits(estimates[k]), printf_six_digits(cost)) << k;
      }
    }
  }
  // Nearly every estimate is used; the rest are costs below 1 and near-ties.
  EXPECT_GT(settled, pairs * 9 / 10);
}

TEST(ChainLinkCost, HalfAngleBeyondTheLimitGivesNoEstimate) {
  // The half angle is the limit plus 0.5. The distal angle is ordinary, so the proximal one alone
  // must be enough to withhold the estimate.
  Candidate proximal{0, 0, 50, 0, 2 * kMaxEstimatedHalfAngle + 1, 0};
  Candidate distal{50, 0, 100, 0, 0.5, 0};
  static DistalColumns columns;
  fill_distal_columns(&distal, 1, columns);
  double estimate;
  estimate_chain_link_costs(proximal, half_angle_of(proximal), columns, 1, &estimate);
  EXPECT_TRUE(std::isnan(estimate));
  // A result that is not a number has to be refused here as well, so that callers turn to the
  // exact cost.
  EXPECT_FALSE(six_digits_settled(estimate, chain_cost_estimate_error(estimate)));
}

}  // namespace
}  // namespace partsel
