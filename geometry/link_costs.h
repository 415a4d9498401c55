// Costs of the links that the objective prices: a root candidate with a
// proximal candidate, and a proximal candidate with its distal candidate.
#pragma once

#include "model/candidate_store.h"

namespace partsel {

constexpr double kCoincidencePenalty = 10000;

// `proximal_part` is 2, 4, 6 or 8; it selects where on the root the part joins.
double root_link_cost(const Candidate& root, const Candidate& proximal, int proximal_part);

double chain_link_cost(const Candidate& proximal, const Candidate& distal);

}  // namespace partsel
