// A track drawn as small multiples: one panel per frame, in rows of five,
// each the frame's picture as partsel_solve draws it (report/pose_picture.h)
// for the track's pose; with truths, a panel of the true parts beside each.
#pragma once

#include <string>
#include <vector>

#include "model/mask_grid.h"
#include "report/track_report.h"

namespace partsel {

// `masks` has one per frame, as `input.stores` does.
std::string draw_track_picture(const TrackReportInput& input,
                               const std::vector<const MaskGrid*>& masks);

}  // namespace partsel
