#include <cstring>

#include "geometry/box_coverage.h"
#include "lp_writer/sections.h"

namespace partsel {
namespace {

// The candidates covering one cell, in part and then candidate order. It has
// room for every candidate of every part, so no covering pair is ever lost.
struct CoverList {
  struct Pair {
    int part;
    int candidate;
  };
  Pair pairs[kPartCount * kMaxCandidates];
  int size;
};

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

}  // namespace

void write_coverage_constraints(LpWriter& writer, const MaskGrid& mask,
                                const CandidateStore& store) {
  static CoverList covering;
  // Each box's centre, sines and limits, once per candidate.
  static PlacedBox boxes[kPartCount][kMaxCandidates];
  std::memset(boxes, 0, sizeof boxes);  // resident in full, whatever the counts
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < store.count[p]; ++k) boxes[p][k] = place_box(p, store.candidates[p][k]);
  }
  // The candidates that can reach a row at all, in part and candidate order,
  // so that each cell of the row tests only those.
  static CoverList near_row;
  for (int row = 1; row <= kGridSize; ++row) {
    bool near_row_known = false;
    for (int column = 1; column <= kGridSize; ++column) {
      if (!is_positive(mask, row, column)) continue;
      Point centre = cell_centre(column, row);
      if (!near_row_known) {
        near_row.size = 0;
        for (int p = 0; p < kPartCount; ++p) {
          for (int k = 0; k < store.count[p]; ++k) {
            if (box_may_reach_row(boxes[p][k], centre.y)) near_row.pairs[near_row.size++] = {p, k};
          }
        }
        near_row_known = true;
      }
      covering.size = 0;
      for (int i = 0; i < near_row.size; ++i) {
        const CoverList::Pair& pair = near_row.pairs[i];
        if (placed_box_contains(boxes[pair.part][pair.candidate], centre)) {
          covering.pairs[covering.size++] = pair;
        }
      }
      if (covering.size == 0) continue;
      // The row is written only once its whole list is known: its last line
      // differs from the others. Every line of it is flushed; the lines are
      // composed first and then sent one by one, so that little else runs
      // between two writes.
      reserve_output(writer, kCoverageRowRoom);
      static std::size_t line_ends[kPartCount * kMaxCandidates];
      for (int i = 0; i < covering.size; ++i) {
        write_selection_name(writer, covering.pairs[i].part, covering.pairs[i].candidate);
        if (i + 1 < covering.size) {
          write_text(writer, "+");
        } else {
          write_text(writer, " - y");
          write_cell_indices(writer, column, row);
          write_text(writer, " >= 0");
        }
        write_text(writer, "\n");
        line_ends[i] = writer.used;
      }
      flush_lines(writer, line_ends, covering.size);
    }
  }
  write_row_if_none(writer, mask, store);
}

}  // namespace partsel
