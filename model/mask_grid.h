// The 50 by 50 mask over the frame. Rows and columns are numbered 1 to 50;
// row 0 and column 0 are never used.
#pragma once

#include "model/part_model.h"

namespace partsel {

struct MaskGrid {
  double cells[kGridSize + 1][kGridSize + 1];  // [row][column]
  double positive_count;                       // a whole number held as a real
};

// NaN compares false, so a NaN cell is not positive.
inline bool is_positive(const MaskGrid& mask, int row, int column) {
  return mask.cells[row][column] > 0;
}

}  // namespace partsel
