#include "lp_writer/sections.h"

namespace partsel {
namespace {

// Only when no part has a candidate is the constraint section empty, which
// readers refuse. A row that always holds keeps the model readable: on the
// first cell variable, or on a variable of its own when there is none.
void write_row_if_none(LpWriter& writer, const MaskGrid& mask, const CandidateStore& store) {
  for (int p = 0; p < kPartCount; ++p) {
    if (store.count[p] > 0) return;
  }
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      write_text(writer, "y");
      write_cell_indices(writer, column, row);
      write_text(writer, " >= 0");
      end_line(writer);
      return;
    }
  }
  write_text(writer, "none = 0");
  end_line(writer);
}

// Room for the longest row: "xxP,K+" lines for every candidate, the last
// one "xxP,K - yC,R >= 0", each at most 24 bytes with its line feed.
constexpr std::size_t kCoverageRowRoom = kPartCount * kMaxCandidates * 24;
static_assert(kCoverageRowRoom <= LpWriter::kBufferSize);

constexpr ShortText kPlus = short_text("+\n");
constexpr ShortText kCell = short_text(" - y");
constexpr ShortText kComma = short_text(",");
constexpr ShortText kAtLeastZero = short_text(" >= 0\n");

// "xx<part>," for each part.
constexpr std::array<ShortText, kPartCount> make_selection_heads() {
  std::array<ShortText, kPartCount> heads{};
  for (int p = 0; p < kPartCount; ++p) {
    append_text(heads[p], "xx");
    append_text(heads[p], std::string_view(&kIndexTexts[p].digits[0], kIndexTexts[p].size));
    append_text(heads[p], ",");
  }
  return heads;
}

constexpr std::array<ShortText, kPartCount> kSelectionHeads = make_selection_heads();

// The row of the cell in `column`, `row`, covered by `covering`. It is
// written only once its whole list is known, as its last line differs from
// the others. Every line of it is flushed; the lines are composed first and
// then sent one by one, so that little else runs between two writes.
void write_coverage_row(LpWriter& writer, const CandidateRef* covering, int size,
                        std::size_t* line_ends, int column, int row) {
  RunCursor cursor(writer);
  cursor.reserve(kCoverageRowRoom);
  for (int i = 0; i < size; ++i) {
    cursor.put(kSelectionHeads[covering[i].part]);
    cursor.put_index(covering[i].candidate);
    if (i + 1 < size) {
      cursor.put(kPlus);
    } else {
      cursor.put(kCell);
      cursor.put_index(column);
      cursor.put(kComma);
      cursor.put_index(row);
      cursor.put(kAtLeastZero);
    }
    line_ends[i] = cursor.offset();
  }
  cursor.send_lines(line_ends, size);
}

}  // namespace

void write_coverage_constraints(LpWriter& writer, SectionScratch& scratch, const MaskGrid& mask,
                                const CandidateStore& store) {
  // Each box's centre, sines and limits, once per candidate.
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < store.count[p]; ++k) {
      scratch.boxes[p][k] = place_box(p, store.candidates[p][k]);
    }
  }
  for (int row = 1; row <= kGridSize; ++row) {
    // The candidates that can reach the row at all, in part and candidate
    // order, so that each cell of the row tests only those.
    int near_row = -1;
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      Point centre = cell_centre(column, row);
      if (near_row < 0) {
        near_row = 0;
        for (int p = 0; p < kPartCount; ++p) {
          for (int k = 0; k < store.count[p]; ++k) {
            if (box_may_reach_row(scratch.boxes[p][k], centre.y))
              scratch.near_row[near_row++] = {p, k};
          }
        }
      }
      int covering = 0;
      for (int i = 0; i < near_row; ++i) {
        const CandidateRef& candidate = scratch.near_row[i];
        if (placed_box_contains(scratch.boxes[candidate.part][candidate.candidate], centre)) {
          scratch.covering[covering++] = candidate;
        }
      }
      if (covering == 0) continue;
      write_coverage_row(writer, scratch.covering, covering, scratch.line_ends, column, row);
    }
  }
  write_row_if_none(writer, mask, store);
}

}  // namespace partsel
