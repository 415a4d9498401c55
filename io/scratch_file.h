// A file for a run's own use that has no name, so that no way out of the
// run (a signal or an abort included) leaves it behind. It is written and
// read back through its descriptor.
#pragma once

namespace partsel {

struct ScratchFile {
  int fd = -1;  // -1 when it could not be made, with the reason in errno
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
};

}  // namespace partsel
