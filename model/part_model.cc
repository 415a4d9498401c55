/*
 * Holds the constant figure table, indexed by part number. Each parent index is smaller than the
 * part's own, so a walk in index order meets parents first, and each distal part directly follows
 * its proximal part.
 */
#include "model/part_model.h"

namespace partsel {

const PartModel kPartModel = {{
    {PartRole::kRoot, -1, 40, 60, AnchorEnd::kNone, 0},
    {PartRole::kTethered, 0, 40, 40, AnchorEnd::kNone, 0},
    {PartRole::kProximal, 0, 21, 5, AnchorEnd::kSecond, -30},
    {PartRole::kDistal, 2, 22, 5, AnchorEnd::kNone, 0},
    {PartRole::kProximal, 0, 21, 5, AnchorEnd::kSecond, 30},
    {PartRole::kDistal, 4, 22, 5, AnchorEnd::kNone, 0},
    {PartRole::kProximal, 0, 30, 13, AnchorEnd::kFirst, 0},
    {PartRole::kDistal, 6, 33, 9, AnchorEnd::kNone, 0},
    {PartRole::kProximal, 0, 30, 13, AnchorEnd::kFirst, 0},
    {PartRole::kDistal, 8, 33, 9, AnchorEnd::kNone, 0},
}};

}  // namespace partsel
