#include <cmath>

#include "lp_writer/chain_cost_text.h"
#include "lp_writer/sections.h"
#include "model/objective_terms.h"

namespace partsel {
namespace {

// The operator that joins a term to the next one stands at the end of the
// term's line, and it is a minus when the next cost is negative (so that no
// sign ever follows a sign). Each line is therefore left open until the next
// term, or the end of the section, says how to close it.
enum class OpenLine { kNone, kCellTerm, kLinkTerm };

constexpr ShortText kPlus = short_text(" +\n");
constexpr ShortText kMinus = short_text(" -\n");
constexpr ShortText kCellPlus = short_text("+");
constexpr ShortText kCellMinus = short_text("-");

void write_cell_terms(LpWriter& writer, const MaskGrid& mask, OpenLine& open) {
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      // Cell terms carry their own minus sign and need no operator between them.
      if (open == OpenLine::kCellTerm) end_line(writer);
      static_assert(kCellCredit == 20, "the cell terms are written with the credit's digits");
      write_text(writer, "- 20 y");
      write_cell_indices(writer, column, row);
      open = OpenLine::kCellTerm;
    }
  }
}

// One link term, its cost and the link name head, index, tail, written at
// the cursor, where room has been made for it.
inline void write_link_term(RunCursor& cursor, OpenLine& open, double cost, const ShortText& head,
                            int index, const ShortText& tail) {
  bool negative = std::signbit(cost);
  if (open == OpenLine::kCellTerm) {
    cursor.put(negative ? kCellMinus : kCellPlus);
    cursor.end_flushed_line();
  }
  if (open == OpenLine::kLinkTerm) cursor.put(negative ? kMinus : kPlus);
  // The first term of the section keeps its own sign.
  cursor.put_cost(open != OpenLine::kNone && negative ? -cost : cost);
  cursor.put(head);
  cursor.put_index(index);
  cursor.put(tail);
  open = OpenLine::kLinkTerm;
}

static_assert(kMaxCandidates <= kMaxCostRun, "a part's costs fit in one run");

// The link terms for costs[0 .. count - 1], the index running with the cost.
// Only the first can follow something other than a link term; the rest take
// the short path. Always inlined, so that the cursor stays in a register: in
// a function of its own it would be reached by reference, and the compiler
// would reload it after every byte written, any of which might alias it.
[[gnu::always_inline]] inline void write_link_terms(RunCursor& cursor, CostDigitRun& digits,
                                                    OpenLine& open, const double* costs,
                                                    double count, const ShortText& head,
                                                    const ShortText& tail) {
  cursor.reserve(kCandidateLinesRoom);
  int i = 0;
  if (open != OpenLine::kLinkTerm && i < count) {
    write_link_term(cursor, open, costs[i], head, i, tail);
    ++i;
  }
  find_cost_digits(costs, walk_length(count), digits);
  for (; i < count; ++i) {
    double cost = costs[i];
    cursor.put(std::signbit(cost) ? kMinus : kPlus);
    cursor.put_cost_magnitude(digits, i, cost);
    cursor.put(head);
    cursor.put_index(i);
    cursor.put(tail);
  }
}

// An objective needs at least one term; a zero-cost one changes nothing.
void write_zero_term(LpWriter& writer, const CandidateStore& store) {
  for (int p = 0; p < kPartCount; ++p) {
    if (store.count[p] > 0) {
      write_text(writer, "0 ");
      write_selection_name(writer, p, 0);
      write_text(writer, "\n");
      return;
    }
  }
  write_text(writer, "0 none\n");
}

}  // namespace

void write_objective(LpWriter& writer, SectionScratch& scratch, const CandidateStore& store,
                     const MaskGrid& mask) {
  write_text(writer, "Minimize");
  end_line(writer);
  OpenLine open = OpenLine::kNone;
  write_cell_terms(writer, mask, open);

  const double root_count = store.count[kRootPart];
  const int root_length = walk_length(root_count);
  const ShortText no_tail;
  const ShortText root_head = short_text(" w0,");
  for (int m : kProximalParts) {
    const double proximal_count = store.count[m];
    const double distal_count = store.count[m + 1];
    if (!(proximal_count > 0)) continue;
    const Candidate* distals = store.candidates[m + 1];
    const int distal_length = walk_length(distal_count);
    // Each root candidate's joint for the proximal part in hand, and each
    // distal candidate's figures, depend on nothing else, so they are found
    // once per part rather than once per link.
    fill_root_joint_columns(store.candidates[kRootPart], root_count, m, scratch.root_joints);
    fill_distal_columns(distals, distal_count, scratch.distal_columns);
    for (int b = 0; b < proximal_count; ++b) {
      // A proximal candidate's costs are all found, in loops that run as
      // vector code, before any is written.
      const Candidate& proximal = store.candidates[m][b];
      root_link_costs(scratch.root_joints, root_length, proximal, scratch.root_costs);
      find_chain_costs_for_text(proximal, distals, scratch.distal_columns, distal_length,
                                scratch.chain_costs);
      RunCursor cursor(writer);
      if (root_count > 0) {
        write_link_terms(cursor, scratch.digits, open, scratch.root_costs, root_count, root_head,
                         link_name_tail(m, b));
      }
      if (distal_count > 0) {
        ShortText chain_head = short_text(" ");  // the space after the cost
        append_link_name_head(chain_head, m, b, m + 1);
        write_link_terms(cursor, scratch.digits, open, scratch.chain_costs, distal_count,
                         chain_head, no_tail);
      }
    }
  }

  // The last term ends without a continuation.
  if (open == OpenLine::kCellTerm) end_line(writer);
  if (open == OpenLine::kLinkTerm) write_text(writer, "\n");
  if (open == OpenLine::kNone) write_zero_term(writer, store);
}

}  // namespace partsel
