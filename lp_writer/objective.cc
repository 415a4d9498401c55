#include <cmath>

#include "geometry/link_costs.h"
#include "lp_writer/sections.h"

namespace partsel {
namespace {

// The operator that joins a term to the next one stands at the end of the
// term's line, and it is a minus when the next cost is negative (so that no
// sign ever follows a sign). Each line is therefore left open until the next
// term, or the end of the section, says how to close it.
enum class OpenLine { kNone, kCellTerm, kLinkTerm };

constexpr ShortText kPlus = short_text(" +\n");
constexpr ShortText kMinus = short_text(" -\n");

void write_cell_terms(LpWriter& writer, const MaskGrid& mask, OpenLine& open) {
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      // Cell terms carry their own minus sign and need no operator between them.
      if (open == OpenLine::kCellTerm) end_line(writer);
      write_text(writer, "- 20 y");
      write_cell_indices(writer, column, row);
      open = OpenLine::kCellTerm;
    }
  }
}

// One link term, its cost and the link name head, index, tail, written at
// the cursor, where room has been made for it; returns the cursor after it.
inline char* write_link_term(LpWriter& writer, char* at, OpenLine& open, double cost,
                             const ShortText& head, int index, const ShortText& tail) {
  bool negative = std::signbit(cost);
  if (open == OpenLine::kCellTerm) {
    close_cursor(writer, at);
    write_text(writer, negative ? "-" : "+");
    end_line(writer);
    at = open_cursor(writer);
  }
  if (open == OpenLine::kLinkTerm) at = put_short_text(at, negative ? kMinus : kPlus);
  // The first term of the section keeps its own sign.
  at += format_cost(at, open != OpenLine::kNone && negative ? -cost : cost);
  at = put_short_text(at, head);
  at = put_index(at, index);
  at = put_short_text(at, tail);
  open = OpenLine::kLinkTerm;
  return at;
}

static_assert(kMaxCandidates <= kMaxCostRun, "a part's costs fit in one run");

// The link terms for costs[0 .. count - 1], the index running with the cost.
// Only the first can follow something other than a link term; the rest take
// the short path.
inline char* write_link_terms(LpWriter& writer, char* at, OpenLine& open, const double* costs,
                              double count, const ShortText& head, const ShortText& tail) {
  at = reserve_room(writer, at, kCandidateLinesRoom);
  int i = 0;
  if (open != OpenLine::kLinkTerm && i < count) {
    at = write_link_term(writer, at, open, costs[i], head, i, tail);
    ++i;
  }
  static CostDigitRun digits;
  find_cost_digits(costs, walk_length(count), digits);
  for (; i < count; ++i) {
    double cost = costs[i];
    at = put_short_text(at, std::signbit(cost) ? kMinus : kPlus);
    at = put_cost_magnitude(at, digits, i, cost);
    at = put_short_text(at, head);
    at = put_index(at, i);
    at = put_short_text(at, tail);
  }
  return at;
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

void write_objective(LpWriter& writer, const CandidateStore& store, const MaskGrid& mask) {
  write_text(writer, "Minimize");
  end_line(writer);
  OpenLine open = OpenLine::kNone;
  write_cell_terms(writer, mask, open);

  // Each root candidate's joint for the proximal part in hand, and each
  // distal candidate's half angle, depend on nothing else, so they are found
  // once per part rather than once per link, and held as columns.
  static RootJointColumns root_joints;
  static DistalColumns distal_columns;
  // A proximal candidate's costs are all found, in loops that run as vector
  // code, before any is written.
  static double root_costs[kMaxCandidates];
  static double chain_costs[kMaxCandidates];
  static double settled[kMaxCandidates];
  const double root_count = store.count[kRootPart];
  const int root_length = walk_length(root_count);
  const ShortText no_tail;
  for (int m : kProximalParts) {
    const double proximal_count = store.count[m];
    const double distal_count = store.count[m + 1];
    if (!(proximal_count > 0)) continue;
    const Candidate* distals = store.candidates[m + 1];
    const int distal_length = walk_length(distal_count);
    fill_root_joint_columns(store.candidates[kRootPart], root_count, m, root_joints);
    fill_distal_columns(distals, distal_count, distal_columns);
    const ShortText root_head = short_text(" w0,");
    for (int b = 0; b < proximal_count; ++b) {
      const Candidate& proximal = store.candidates[m][b];
      root_link_costs(root_joints, root_length, proximal, root_costs);
      // The estimate stands in for the cost whenever both have one text.
      estimate_chain_link_costs(proximal, half_angle_of(proximal), distal_columns, distal_length,
                                chain_costs);
      for (int d = 0; d < distal_length; ++d) {
        bool known = six_digits_settled(chain_costs[d], chain_cost_estimate_error(chain_costs[d]));
        settled[d] = known ? 1 : 0;
      }
      for (int d = 0; d < distal_length; ++d) {
        if (settled[d] == 0) chain_costs[d] = chain_link_cost(proximal, distals[d]);
      }
      char* at = open_cursor(writer);
      if (root_count > 0) {
        at = write_link_terms(writer, at, open, root_costs, root_count, root_head,
                              link_name_tail(m, b));
      }
      if (distal_count > 0) {
        ShortText chain_head = short_text(" ");  // the space after the cost
        append_link_name_head(chain_head, m, b, m + 1);
        at = write_link_terms(writer, at, open, chain_costs, distal_count, chain_head, no_tail);
      }
      close_cursor(writer, at);
    }
  }

  // The last term ends without a continuation.
  if (open == OpenLine::kCellTerm) end_line(writer);
  if (open == OpenLine::kLinkTerm) write_text(writer, "\n");
  if (open == OpenLine::kNone) write_zero_term(writer, store);
}

}  // namespace partsel
