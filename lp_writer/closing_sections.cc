/*
 * Writes the closing sections of the LP text and, in write_model, the whole model: objective,
 * constraints, bounds, binaries for the integer kind, then End, all through one writer that is
 * flushed last.
 */
#include "lp_writer/sections.h"

namespace partsel {

void write_bounds(LpWriter& writer, const MaskGrid& mask) {
  end_line(writer);
  write_text(writer, "Bounds");
  end_line(writer);
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      write_text(writer, "0 =<  y");
      // The mask is asked by row first, but the indices are written column first.
      write_cell_indices(writer, column, row);
      write_text(writer, " <=  1");
      end_line(writer);
    }
  }
}

void write_binaries(LpWriter& writer, const CandidateStore& store) {
  end_line(writer);
  write_text(writer, "Binaries");
  end_line(writer);
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < store.count[p]; ++k) {
      write_selection_name(writer, p, k);
      write_text(writer, "\n");
    }
  }
}

void write_end(LpWriter& writer) {
  write_text(writer, "End");
  end_line(writer);
}

void write_model(LpWriter& writer, SectionScratch& scratch, const CandidateStore& store,
                 const MaskGrid& mask, ModelKind kind) {
  write_objective(writer, scratch, store, mask);
  write_link_constraints(writer, store);
  write_selection_constraints(writer, store);
  write_coverage_constraints(writer, scratch, mask, store);
  write_bounds(writer, mask);
  // Without this section an LP reader takes the selection variables as continuous, so the other
  // kinds leave them free to be fractional.
  if (kind == ModelKind::kInteger) write_binaries(writer, store);
  write_end(writer);
  flush_output(writer);
}

}  // namespace partsel
