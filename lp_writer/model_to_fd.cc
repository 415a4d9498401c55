#include "lp_writer/model_to_fd.h"

#include <memory>

#include "lp_writer/sections.h"

namespace partsel {

int write_model_to_fd(int fd, const CandidateStore& store, const MaskGrid& mask, ModelKind kind) {
  // Both are too large for a thread's stack.
  auto writer = std::make_unique<LpWriter>();
  auto scratch = std::make_unique<SectionScratch>();
  writer->fd = fd;
  write_model(*writer, *scratch, store, mask, kind);
  return writer->error;
}

}  // namespace partsel
