// Chain link costs found for their text: the objective needs of a cost
// only the six digits that write_cost writes, and the library's sine, which
// an exact chain cost needs, costs more than all the rest of a link term.
#pragma once

#include "geometry/link_costs.h"

namespace partsel {

// Contract: for d = 0 .. count - 1, costs[d] has the same six-digit text as
// chain_link_cost(proximal, distals[d]) (format_cost writes both as the
// same bytes), though not always the same value. `columns` holds the same
// distal candidates as columns (fill_distal_columns); count is at most
// kMaxCandidates.
//
// Proof: each cost is first estimated from half-angle sines and cosines,
// and the estimate lies within chain_cost_estimate_error of the exact cost
// (its bound is proven where it is defined). Where six_digits_settled finds
// that every real within that error has the estimate's text, the exact cost
// has it too, and the estimate is kept; everywhere else, and for estimates
// that are not a number (half angles beyond the estimate's limit), the
// exact cost is found.
void find_chain_costs_for_text(const Candidate& proximal, const Candidate* distals,
                               const DistalColumns& columns, int count, double* costs);

}  // namespace partsel
