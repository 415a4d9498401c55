// Candidates that the search can set aside before it starts: copies of
// another candidate, or candidates no better than one.
//
// Candidate a beats candidate b of the same part when both cover the same
// cells and every link cost of a (with each candidate of each linked part)
// is at most b's, a coming first in the part's list; or when every link cost
// of a is smaller than b's, whichever comes first. Replacing b by a in any
// pose then gives a smaller objective, or the same and a pose earlier in the
// canonical order. "Beats" is transitive and never goes round in a circle,
// so every candidate set aside is beaten by one that is kept, and the pose
// the search returns, the first of the least objective, keeps no candidate
// that is set aside.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/scene_figures.h"

namespace partsel {

// Removes from members[p] (rising scene indices) the candidates beaten by
// another one; the pairs compared per part are capped, so that a part whose
// candidates all cover the same cells costs no more than a few thousand
// comparisons of rows.
void drop_beaten_candidates(const SceneFigures& scene, std::vector<int> (&members)[kPartCount]);

// What the comparison of two candidates a and b of one part is made of, also
// used by the one-part heuristic's tables: whether they cover the same cells;
// a hash of the cells a candidate covers (equal cells, equal hashes); and
// whether every link cost of a is at most b's, with each candidate of each
// linked part.
bool cover_same_cells(const CoverLists& covers, int a, int b);
std::uint64_t hash_cells(const CoverLists& covers, int k);
bool has_no_larger_links(const SceneFigures& scene, int part, int a, int b);

}  // namespace partsel
