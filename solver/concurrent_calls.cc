#include "solver/concurrent_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "lp_writer/lp_writer.h"

namespace partsel {
namespace {

// Held while CBC solves (its driver keeps global state and it redirects
// standard output).
std::mutex exclusive_routes;

}  // namespace

void lock_exclusive_routes() { exclusive_routes.lock(); }
void unlock_exclusive_routes() { exclusive_routes.unlock(); }

// The writers keep no state of their own: each call has its writer and scratch.
int write_model_to_fd(int fd, const CandidateStore& store, const MaskGrid& mask, ModelKind kind) {
  auto writer = std::make_unique<LpWriter>();
  auto scratch = std::make_unique<SectionScratch>();
  writer->fd = fd;
  write_model(*writer, *scratch, store, mask, kind);
  return writer->error;
}

bool solve_scene_concurrently(const CandidateStore& store, const MaskGrid& mask,
                              const SolveOptions& options, SceneSolution& solution,
                              std::string& error) {
  // The exact engine keeps no state outside the call; the relaxation and
  // --engine cbc go through CBC.
  if (options.engine == Engine::kExact && options.kind == ModelKind::kInteger) {
    return solve_scene(store, mask, options, solution, error);
  }
  std::lock_guard<std::mutex> hold(exclusive_routes);
  return solve_scene(store, mask, options, solution, error);
}

bool save_text_file(const std::string& path, const std::string& text, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  int failed = write_all(fd, text.data(), text.size());
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) {
    // A cut picture is worse than none.
    if (regular) unlink(path.c_str());
    error = "cannot write " + path + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace partsel
