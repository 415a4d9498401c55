#pragma once

namespace partsel {

// A point in frame coordinates.
struct Point {
  double x, y;
};

}  // namespace partsel
