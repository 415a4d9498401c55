// The whole model written to a file descriptor in one call, with a writer
// and scratch of the call's own, so that several threads may write models
// at once.
#pragma once

#include "model/candidate_store.h"
#include "model/mask_grid.h"
#include "model/model_kind.h"

namespace partsel {

// Returns 0, or the errno of the write that failed.
int write_model_to_fd(int fd, const CandidateStore& store, const MaskGrid& mask, ModelKind kind);

}  // namespace partsel
