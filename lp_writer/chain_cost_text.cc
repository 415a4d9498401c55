#include "lp_writer/chain_cost_text.h"

#include "lp_writer/cost_text.h"

namespace partsel {

void find_chain_costs_for_text(const Candidate& proximal, const Candidate* distals,
                               const DistalColumns& columns, int count, double* costs) {
  estimate_chain_link_costs(proximal, half_angle_of(proximal), columns, count, costs);
  // The test runs over all costs as vector code; the exact costs, which few
  // links need, are found after it.
  double settled[kMaxCandidates];
  for (int d = 0; d < count; ++d) {
    settled[d] = six_digits_settled(costs[d], chain_cost_estimate_error(costs[d])) ? 1 : 0;
  }
  for (int d = 0; d < count; ++d) {
    if (settled[d] == 0) costs[d] = chain_link_cost(proximal, distals[d]);
  }
}

}  // namespace partsel
