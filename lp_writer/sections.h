// The writers of the model's sections, called in this order by the driver.
// Each reads the stores and writes its lines through the writer.
#pragma once

#include "lp_writer/lp_writer.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"

namespace partsel {

// Minimize: a -20 term for every positive cell, then a costed term for every
// root link and chain link.
void write_objective(LpWriter& writer, const CandidateStore& store, const MaskGrid& mask);

// Subject To, the balance rows and the five families of link rows.
void write_link_constraints(LpWriter& writer, const CandidateStore& store);

// One row per part that picks exactly one of its candidates.
void write_selection_constraints(LpWriter& writer, const CandidateStore& store);

// One row per positive cell: the candidates covering it, minus its variable.
void write_coverage_constraints(LpWriter& writer, const MaskGrid& mask,
                                const CandidateStore& store);

// Bounds: 0 to 1 for every cell variable.
void write_bounds(LpWriter& writer, const MaskGrid& mask);

// Binaries: every selection variable. Written by the integer program only.
void write_binaries(LpWriter& writer, const CandidateStore& store);

void write_end(LpWriter& writer);

enum class ModelKind { kInteger, kRelaxation };

// The whole model, every section in order; the relaxation has no Binaries.
void write_model(LpWriter& writer, const CandidateStore& store, const MaskGrid& mask,
                 ModelKind kind);

}  // namespace partsel
