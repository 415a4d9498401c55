/*
 * Fills a scene's candidates, mask or truth from a folder or from arrays in memory. The folder
 * loaders open the folder, hand its descriptor to the stream readers and put the folder's path
 * into the message that comes back on a fault. The array path checks a whole part before it stores
 * any of it, so a refused part leaves the store as it was.
 */
#include "model/scene_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "model/input_files.h"

namespace partsel {
namespace {

const char* const kFieldNames[6] = {"x1", "y1", "x2", "y2", "angle", "score"};

// The shortest text that reads back as the same double.
std::string shortest_text(double value) {
  // The longest shortest form of a double, such as -2.2250738585072014e-308, takes 24 characters,
  // so to_chars has room for any value here.
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The message of a file fault with the folder put in front of the file name.
std::string with_directory(const char* directory, const char* message) {
  // With the folder "scenes/7", "cannot open mask.txt" becomes "cannot open scenes/7/mask.txt",
  // while a message that starts with the file name gets the folder in front.
  std::string folder = directory;
  if (folder.empty() || folder.back() != '/') folder += '/';
  for (const char* verb : {"cannot open ", "cannot read "}) {
    std::size_t size = std::strlen(verb);
    if (std::strncmp(message, verb, size) == 0) return verb + folder + (message + size);
  }
  return folder + message;
}

}  // namespace

bool load_scene_directory(const char* directory, CandidateStore& store, MaskGrid& mask,
                          std::string& error, bool& open_failed) {
  auto input = std::make_unique<InputStream>();
  open_failed = false;
  input->directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (input->directory_fd < 0) {
    error =
        std::string("cannot open the scene directory ") + directory + ": " + std::strerror(errno);
    open_failed = true;
    return false;
  }
  ReadError read_error{};
  // The && stops at the first reader that fails, so read_error holds that reader's fault and the
  // mask is not read after a bad part file.
  bool ok = load_candidates(*input, store, read_error) && load_mask(*input, mask, read_error);
  close_input(*input);
  close(input->directory_fd);
  if (!ok) {
    error = with_directory(directory, read_error.message);
    open_failed = read_error.open_failed;
  }
  return ok;
}

bool load_truth_directory(const char* directory, const CandidateStore* candidates,
                          SceneTruth& truth, std::string& error, bool& open_failed) {
  auto input = std::make_unique<InputStream>();
  open_failed = false;
  input->directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (input->directory_fd < 0) {
    error =
        std::string("cannot open the scene directory ") + directory + ": " + std::strerror(errno);
    open_failed = true;
    return false;
  }
  ReadError read_error{};
  bool ok = load_truth(*input, candidates, truth, read_error);
  // load_truth closes the file it opened, so just the folder's descriptor is left to close here.
  close(input->directory_fd);
  if (!ok) {
    error = with_directory(directory, read_error.message);
    open_failed = read_error.open_failed;
  }
  return ok;
}

bool store_part_values(int part, const double* values, std::size_t rows, CandidateStore& store,
                       std::string& error) {
  std::string where = "parts[" + std::to_string(part) + "]";
  if (rows > static_cast<std::size_t>(kMaxCandidates)) {
    error = where + ": candidate count " + std::to_string(rows) + " is over the limit of " +
            std::to_string(kMaxCandidates);
    return false;
  }
  for (std::size_t k = 0; k < rows; ++k) {
    for (int f = 0; f < 6; ++f) {
      double value = values[6 * k + f];
      const char* expected = nullptr;
      // The range test is negated as a whole so that NaN, which fails each comparison, is refused
      // too; 2.5 fails at trunc and 2147483648 at the upper limit.
      if (f < 4 &&
          !(value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value))) {
        expected = "an integer from -2147483648 to 2147483647";
      } else if (f == 4 && !std::isfinite(value)) {
        expected = "a finite real";
      } else if (f == 5 && !(std::fabs(value) <= kMaxScoreMagnitude)) {
        expected = "a real of magnitude at most 1e300";
      }
      if (expected != nullptr) {
        error = where + "[" + std::to_string(k) + ", " + std::to_string(f) + "]: expected " +
                expected + " for " + kFieldNames[f] + " of candidate " + std::to_string(k) +
                " of part " + std::to_string(part) + ", found " + shortest_text(value);
        return false;
      }
    }
  }
  store.count[part] = static_cast<double>(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    const double* v = values + 6 * k;
    // Adding 0 turns a -0 end point into the +0 that the reader stores for "-0".
    store.candidates[part][k] = {v[0] + 0.0, v[1] + 0.0, v[2] + 0.0, v[3] + 0.0, v[4], v[5]};
  }
  return true;
}

void store_mask_values(const double* values, MaskGrid& mask) {
  mask.positive_count = 0;
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      // The values count from 0 and the grid from 1: row 2, column 3 reads values[1 * 50 + 2],
      // which is values[52].
      mask.cells[row][column] = values[(row - 1) * kGridSize + column - 1];
      if (is_positive(mask, row, column)) mask.positive_count += 1;
    }
  }
}

}  // namespace partsel
