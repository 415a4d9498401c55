#include "io/scratch_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace partsel {

// In $TMPDIR (or /tmp), made without a name where the file system allows
// it, otherwise unlinked as soon as it is made with every signal held back
// in between.
ScratchFile::ScratchFile() {
  const char* base = std::getenv("TMPDIR");
  std::string directory = base && *base ? base : "/tmp";
  fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
  std::string path = directory + "/partsel_scratch_XXXXXX";
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  fd = mkostemp(path.data(), O_CLOEXEC);
  int reason = errno;
  if (fd >= 0) unlink(path.c_str());
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = reason;
}

ScratchFile::~ScratchFile() {
  if (fd >= 0) close(fd);
}

}  // namespace partsel
