// The writers of the model's sections, called in this order by the driver.
// Each reads the stores and writes its lines through the writer.
#pragma once

#include <cstddef>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "lp_writer/lp_writer.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "model/model_kind.h"

namespace partsel {

// A candidate named by its part and its index in the part.
struct CandidateRef {
  int part;
  int candidate;
};

// The section writers' working storage. Whoever calls the writers owns one
// beside the writer, one per thread that writes: the writers keep no state
// of their own, and nothing in here lasts from one call to the next. It is
// large (about 600 KiB), so it is not for the stack.
struct SectionScratch {
  // write_objective: the root candidates' joints for the proximal part in
  // hand and the distal candidates' figures, as columns; one proximal
  // candidate's costs, and the digits of a run of them.
  RootJointColumns root_joints;
  DistalColumns distal_columns;
  double root_costs[kMaxCandidates];
  double chain_costs[kMaxCandidates];
  CostDigitRun digits;
  // write_coverage_constraints: every candidate's box, placed once; the
  // candidates whose boxes can reach the grid row in hand, those that cover
  // the cell in hand (room for every candidate of every part, so that no
  // covering candidate is ever left out), and where each line of its row
  // ends.
  PlacedBox boxes[kPartCount][kMaxCandidates];
  CandidateRef near_row[kPartCount * kMaxCandidates];
  CandidateRef covering[kPartCount * kMaxCandidates];
  std::size_t line_ends[kPartCount * kMaxCandidates];
};

// Minimize: a -20 term for every positive cell, then a costed term for every
// root link and chain link.
void write_objective(LpWriter& writer, SectionScratch& scratch, const CandidateStore& store,
                     const MaskGrid& mask);

// Subject To, the balance rows and the five families of link rows.
void write_link_constraints(LpWriter& writer, const CandidateStore& store);

// One row per part that picks exactly one of its candidates.
void write_selection_constraints(LpWriter& writer, const CandidateStore& store);

// One row per positive cell: the candidates covering it, minus its variable.
void write_coverage_constraints(LpWriter& writer, SectionScratch& scratch, const MaskGrid& mask,
                                const CandidateStore& store);

// Bounds: 0 to 1 for every cell variable.
void write_bounds(LpWriter& writer, const MaskGrid& mask);

// Binaries: every selection variable. Written by the integer program only.
void write_binaries(LpWriter& writer, const CandidateStore& store);

void write_end(LpWriter& writer);

// The whole model, every section in order; the relaxation has no Binaries.
void write_model(LpWriter& writer, SectionScratch& scratch, const CandidateStore& store,
                 const MaskGrid& mask, ModelKind kind);

}  // namespace partsel
