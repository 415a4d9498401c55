// The names the reports give the ten parts: the figure as the scene
// generator places it, sides as they appear in the image (the legs hang from
// the root's second end point, part 2 at -30 along the root box's x axis, so
// on the image's left; the arms leave from its first end point, part 6
// pointing left, part 8 right). One word each, so that a table's columns
// stay columns.
#pragma once

#include "model/part_model.h"

namespace partsel {

inline const char* const kRoleNames[kPartCount] = {
    "root",
    "head",
    "upper-leg-left",
    "lower-leg-left",
    "upper-leg-right",
    "lower-leg-right",
    "upper-arm-left",
    "lower-arm-left",
    "upper-arm-right",
    "lower-arm-right",
};

}  // namespace partsel
