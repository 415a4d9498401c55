// The fixed ten-part figure: roles, attachments and box sizes, plus the frame
// and mask grid constants. Nothing here changes between runs.
#pragma once

namespace partsel {

constexpr int kPartCount = 10;
constexpr int kMaxCandidates = 500;  // per part

constexpr double kFrameWidth = 377.0;
constexpr double kFrameHeight = 365.0;
constexpr int kGridSize = 50;

enum class PartRole { kRoot, kTethered, kProximal, kDistal };
enum class AnchorEnd { kNone, kFirst, kSecond };

struct PartInfo {
  PartRole role;
  int parent;  // -1 for the root part
  double half_width;
  double half_height;
  AnchorEnd anchor_end;   // proximal parts only: which end of the root candidate
  double lateral_offset;  // proximal parts only: shift along the root box's x axis
};

struct PartModel {
  PartInfo parts[kPartCount];
};

extern const PartModel kPartModel;

// The proximal parts in the order every writer walks the limb chains; the
// distal part of chain m is m + 1.
constexpr int kProximalParts[4] = {2, 4, 6, 8};

constexpr int kRootPart = 0;
constexpr int kTetheredPart = 1;

}  // namespace partsel
