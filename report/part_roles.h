// The names the reports give the ten parts.
#pragma once

#include "model/part_model.h"

namespace partsel {

inline const char* const kRoleNames[kPartCount] = {
    "root", "tethered", "proximal 2-3", "distal 2-3", "proximal 4-5",
    "distal 4-5", "proximal 6-7", "distal 6-7", "proximal 8-9", "distal 8-9",
};

}  // namespace partsel
