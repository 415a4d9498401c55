#include "lp_writer/chain_cost_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "lp_writer/cost_text.h"
#include "test_support.h"

namespace partsel {
namespace {

std::string text_of(double cost) {
  char text[32];
  return std::string(text, format_cost(text, cost));
}

TEST(FindChainCostsForText, EveryCostHasTheTextOfTheExactCost) {
  // Hostile figures: half angles beyond the estimate's limit, costs on
  // six-digit ties and below 1, coincident and reversed pairs.
  std::mt19937_64 bits(23);
  int counts[kPartCount];
  for (int& count : counts) count = kMaxCandidates;
  auto store = testing::hostile_store(bits, counts);
  auto columns = std::make_unique<DistalColumns>();
  double costs[kMaxCandidates];
  int estimated = 0, exact = 0;
  for (int m : kProximalParts) {
    const Candidate* distals = store->candidates[m + 1];
    fill_distal_columns(distals, kMaxCandidates, *columns);
    for (int b = 0; b < kMaxCandidates; b += 7) {
      const Candidate& proximal = store->candidates[m][b];
      find_chain_costs_for_text(proximal, distals, *columns, kMaxCandidates, costs);
      for (int d = 0; d < kMaxCandidates; ++d) {
        double cost = chain_link_cost(proximal, distals[d]);
        ASSERT_EQ(text_of(costs[d]), text_of(cost)) << m << " " << b << " " << d;
        ASSERT_EQ(text_of(costs[d]), testing::printf_six_digits(cost));
        bool same_bits = std::memcmp(&costs[d], &cost, sizeof cost) == 0;
        estimated += !same_bits;
        exact += same_bits;
      }
    }
  }
  // Both ways are taken: the estimate where it settles the text, the exact
  // cost elsewhere.
  EXPECT_GT(estimated, 100);
  EXPECT_GT(exact, 1000);
}

}  // namespace
}  // namespace partsel
