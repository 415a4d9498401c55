// Fuzz target for the two readers. The input is split at its first zero
// byte: the bytes before it are the text of every candidate file, the bytes
// after it the text of the mask file. Whatever the bytes, a load must either
// succeed with a store the writers can walk, or fail with a message.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/input_files.h"

namespace {

using namespace partsel;

InputStream input;
CandidateStore store;
MaskGrid mask;

// A scratch directory where all ten part files are links to one file,
// removed when the process ends normally (its path kept in plain storage,
// which outlives the strings at exit).
char directory_to_remove[4096];

const std::string& scratch_directory() {
  static std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/partsel_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    for (int p = 0; p < kPartCount; ++p) {
      std::string link = pattern + "/" + candidate_file_name(p);
      if (symlink("candidates", link.c_str()) != 0) std::abort();
    }
    std::snprintf(directory_to_remove, sizeof directory_to_remove, "%s", pattern.c_str());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(directory_to_remove, ignored);
    });
    return pattern;
  }();
  return directory;
}

void write_whole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t wrote = write(fd, data, size);
    if (wrote <= 0) std::abort();
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  close(fd);
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "readers_fuzz: broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& directory = scratch_directory();
  const std::uint8_t* split =
      size > 0 ? static_cast<const std::uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  std::size_t first = split ? static_cast<std::size_t>(split - data) : size;
  write_whole(directory + "/candidates", data, first);
  write_whole(directory + "/" + kMaskFileName, data + first + (split ? 1 : 0),
              size - first - (split ? 1 : 0));

  static int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  input.directory_fd = directory_fd;
  ReadError error{};
  std::memset(error.message, 0, sizeof error.message);
  bool candidates_ok = load_candidates(input, store, error);
  bool ok = candidates_ok && load_mask(input, mask, error);
  check(input.fd < 0, "the input stream is closed after loading");
  if (!ok) {
    check(error.message[0] != '\0', "a failed load leaves a message");
    check(std::memchr(error.message, '\n', sizeof error.message) == nullptr,
          "the message is one line");
    return 0;
  }
  for (int p = 0; p < kPartCount; ++p) {
    check(store.count[p] <= kMaxCandidates, "no count above the capacity");
    check(store.count[p] == std::floor(store.count[p]), "counts are whole");
    for (int k = 0; k < store.count[p]; ++k) {
      check(std::isfinite(store.candidates[p][k].angle), "angles are finite");
      check(std::fabs(store.candidates[p][k].score) <= kMaxScoreMagnitude, "scores are bounded");
    }
  }
  double positive = 0;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) positive += is_positive(mask, row, column);
  }
  check(positive == mask.positive_count, "the positive cell count matches the grid");
  return 0;
}
