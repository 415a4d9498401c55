#include "geometry/link_costs.h"
#include "lp_writer/sections.h"

namespace partsel {
namespace {

void write_cell_terms(LpWriter& writer, const MaskGrid& mask) {
  double written = 0;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      written += 1;
      write_text(writer, "- 20 y");
      write_cell_indices(writer, column, row);
      // Cell terms carry their own minus sign; only the last one needs a
      // continuation to join the link terms.
      if (written == mask.positive_count) write_text(writer, "+");
      end_line(writer);
    }
  }
}

void write_link_term(LpWriter& writer, double cost, int first_part, int first_candidate,
                     int second_part, int second_candidate, bool last) {
  write_cost(writer, cost);
  write_text(writer, " ");
  write_link_name(writer, first_part, first_candidate, second_part, second_candidate);
  write_text(writer, last ? "\n" : " +\n");
}

}  // namespace

void write_objective(LpWriter& writer, const CandidateStore& store, const MaskGrid& mask) {
  write_text(writer, "Minimize");
  end_line(writer);
  write_cell_terms(writer, mask);

  const double root_count = store.count[kRootPart];
  for (int m : kProximalParts) {
    const double proximal_count = store.count[m];
    const double distal_count = store.count[m + 1];
    if (!(proximal_count > 0)) continue;
    for (int b = 0; b < proximal_count; ++b) {
      const Candidate& proximal = store.candidates[m][b];
      if (root_count > 0) {
        for (int o = 0; o < root_count; ++o) {
          double cost = root_link_cost(store.candidates[kRootPart][o], proximal, m);
          write_link_term(writer, cost, kRootPart, o, m, b, false);
        }
      }
      if (distal_count > 0) {
        for (int d = 0; d < distal_count; ++d) {
          double cost = chain_link_cost(proximal, store.candidates[m + 1][d]);
          bool last = m == 8 && b == proximal_count - 1 && d == distal_count - 1;
          write_link_term(writer, cost, m, b, m + 1, d, last);
        }
      }
    }
  }
}

}  // namespace partsel
