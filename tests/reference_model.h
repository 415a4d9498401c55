// The model written the plain way: every rule of the text in straight loops,
// every cost computed step by step and formatted by printf("%.6g"), every
// coverage decided by turning the cell centre from scratch, and every byte
// handed to a C stream as it is formed. It shares no code with the
// generators' writers, geometry or part table; it is the judge of their
// bytes in the tests, the fuzz target and the benchmark. It is slow: a
// full-size scene takes a few seconds.
#pragma once

#include <cstdio>

#include "lp_writer/sections.h"
#include "model/candidate_store.h"
#include "model/mask_grid.h"

namespace partsel::reference {

// The costs, as the model defines them.
double root_link_cost(const Candidate& root, const Candidate& proximal, int proximal_part);
double chain_link_cost(const Candidate& proximal, const Candidate& distal);
bool box_contains(int part, const Candidate& candidate, double x, double y);

// The sections, in the order write_model writes them.
void write_objective(std::FILE* out, const CandidateStore& store, const MaskGrid& mask);
void write_link_constraints(std::FILE* out, const CandidateStore& store);
void write_selection_constraints(std::FILE* out, const CandidateStore& store);
void write_coverage_constraints(std::FILE* out, const MaskGrid& mask, const CandidateStore& store);
void write_bounds(std::FILE* out, const MaskGrid& mask);
void write_binaries(std::FILE* out, const CandidateStore& store);
void write_end(std::FILE* out);

void write_model(std::FILE* out, const CandidateStore& store, const MaskGrid& mask, ModelKind kind);

}  // namespace partsel::reference
