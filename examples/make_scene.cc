// Makes a scene for the generators: a figure in a plausible pose, candidate
// placements for each of its ten parts (the true placement, near misses and
// distractors, in shuffled order) and the figure's silhouette as the mask.
// The same seed and size always give the same files.
//
//   make_scene [--candidates N] [--seed S] [--clean] [--no-truth] DIR
//
// N is the number of candidates per part (1 to 500, default 40), S a whole
// number from 0 to 2^64 - 1 (default 1). --clean writes the silhouette
// without noise; --no-truth leaves the true placement out of the candidates.
// truth.txt holds, for each part, its index, the index of its true placement
// among the candidates (-1 when left out) and the true end points (the
// format is in docs/model_format.md, its reader model/truth_file.h). DIR is made when it does
// not exist. The files are written under temporary names and put in place
// only once all of them are complete, so a failed run leaves no part of a
// scene behind (and any scene already in DIR as it was).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/box_coverage.h"
#include "model/candidate_store.h"
#include "model/input_files.h"

namespace {

using partsel::Candidate;

struct Random {
  std::uint64_t state;
};

// splitmix64: small, and the same sequence on every platform.
std::uint64_t next_bits(Random& random) {
  std::uint64_t z = (random.state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double uniform(Random& random, double low, double high) {
  return low + (high - low) * (static_cast<double>(next_bits(random) >> 11) * 0x1.0p-53);
}

int uniform_index(Random& random, int size) {
  return static_cast<int>(next_bits(random) % static_cast<std::uint64_t>(size));
}

constexpr double kPi = 3.14159265358979323846;

// A limb part placed from its first end point along the direction of its
// box's x axis, (cos angle, -sin angle); its end points lie a box length apart.
Candidate place_limb(double x, double y, double angle, double length) {
  double x1 = std::round(x), y1 = std::round(y);
  return {x1, y1, std::round(x1 + length * std::cos(angle)),
          std::round(y1 - length * std::sin(angle)), angle, 0};
}

struct Pose {
  Candidate parts[partsel::kPartCount];
};

Pose make_pose(Random& random) {
  Pose pose{};
  double cx = 188 + uniform(random, -15, 15);
  double cy = 192 + uniform(random, -8, 8);
  double tilt = uniform(random, -0.12, 0.12);
  // The root's end points lie along its box's y axis, (sin, cos): the first
  // one at the neck, the second at the hips.
  double sy = std::sin(tilt), cyaxis = std::cos(tilt);
  Candidate root{std::round(cx - 60 * sy), std::round(cy - 60 * cyaxis), std::round(cx + 60 * sy),
                 std::round(cy + 60 * cyaxis), tilt, 0};
  pose.parts[0] = root;
  pose.parts[1] = {std::round(root.x1 - 80 * sy), std::round(root.y1 - 80 * cyaxis), root.x1,
                   root.y1, tilt, 0};
  // Legs hang from the hips, 30 units to either side along the root's x axis.
  for (int m : {2, 4}) {
    double side = m == 2 ? -30 : 30;
    double hip_x = root.x2 + side * std::cos(tilt), hip_y = root.y2 - side * std::sin(tilt);
    double thigh = -kPi / 2 + (m == 2 ? -1 : 1) * uniform(random, 0.05, 0.35);
    pose.parts[m] = place_limb(hip_x, hip_y, thigh, 42);
    double shin = thigh + uniform(random, -0.3, 0.3);
    pose.parts[m + 1] = place_limb(pose.parts[m].x2, pose.parts[m].y2, shin, 44);
  }
  // Arms leave from the neck, one to each side.
  for (int m : {6, 8}) {
    double upper = m == 6 ? kPi + uniform(random, 0.05, 0.6) : -uniform(random, 0.05, 0.6);
    pose.parts[m] = place_limb(root.x1, root.y1, upper, 60);
    double fore = upper + uniform(random, -0.6, 0.6);
    pose.parts[m + 1] = place_limb(pose.parts[m].x2, pose.parts[m].y2, fore, 66);
  }
  return pose;
}

Candidate near_miss(Random& random, const Candidate& truth) {
  double dx = std::round(uniform(random, -14, 14)), dy = std::round(uniform(random, -14, 14));
  double dx2 = dx + std::round(uniform(random, -5, 5)), dy2 = dy + std::round(uniform(random, -5, 5));
  return {truth.x1 + dx, truth.y1 + dy, truth.x2 + dx2, truth.y2 + dy2,
          truth.angle + uniform(random, -0.35, 0.35), 0};
}

Candidate distractor(Random& random, int part) {
  const partsel::PartInfo& info = partsel::kPartModel.parts[part];
  double angle = uniform(random, -kPi, kPi);
  double length = 2 * (part <= 1 ? info.half_height : info.half_width);
  double x = uniform(random, 10, 367), y = uniform(random, 10, 355);
  if (part <= 1) {
    return {std::round(x), std::round(y), std::round(x + length * std::sin(angle)),
            std::round(y + length * std::cos(angle)), angle, 0};
  }
  return place_limb(x, y, angle, length);
}

// A scene file written under a temporary name beside its final one.
struct PendingFile {
  std::string path;       // where it ends up
  std::string temporary;  // "" until written
};

// Writes `text` to a new temporary file in `directory`, to be renamed to
// `name` there; false, with a message that names the final path and the
// reason, when that fails.
bool write_pending(PendingFile& file, const char* directory, const char* name,
                   const std::string& text) {
  file.path = std::string(directory) + "/" + name;
  std::string temporary = std::string(directory) + "/." + name + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    std::fprintf(stderr, "make_scene: cannot write %s: %s\n", file.path.c_str(),
                 std::strerror(errno));
    return false;
  }
  file.temporary = temporary;
  // mkstemp makes the file private; the scene gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  int failed = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  for (std::size_t done = 0; failed == 0 && done < text.size();) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      failed = errno;
    }
  }
  if (close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) {
    std::fprintf(stderr, "make_scene: cannot write %s: %s\n", file.path.c_str(),
                 std::strerror(failed));
    return false;
  }
  return true;
}

std::string format(const char* pattern, double a, double b, double c, double d, double e, double f) {
  char line[160];
  std::snprintf(line, sizeof line, pattern, a, b, c, d, e, f);
  return line;
}

const char kUsage[] =
    "usage: make_scene [--candidates N] [--seed S] [--clean] [--no-truth] DIR\n"
    "  N candidates per part, 1 to 500 (default 40); S a whole number from 0 to\n"
    "  18446744073709551615 (default 1); DIR and any missing folder above it are made\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Makes `directory` and every missing folder above it, noting in `made` the
// ones it made, outermost first. Returns 0, or the errno of the folder that
// could not be made (ENOTDIR when a file stands where a folder should be,
// EEXIST when it stands at `directory` itself).
int make_directories(const std::string& directory, std::vector<std::string>& made) {
  for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
    std::string folder = directory.substr(0, end);
    bool last = end == std::string::npos || directory.find_first_not_of('/', end) == std::string::npos;
    if (mkdir(folder.c_str(), 0777) == 0) {
      made.push_back(folder);
    } else {
      int reason = errno;
      struct stat status;
      if (reason != EEXIST || stat(folder.c_str(), &status) != 0) return reason;
      if (!S_ISDIR(status.st_mode)) return last ? EEXIST : ENOTDIR;
    }
    if (last) return 0;
  }
}

// A whole number in decimal digits alone (no sign, no blank, no exponent)
// from `low` to `high`; false when the text is anything else.
bool parse_whole(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t& value) {
  if (*text == '\0') return false;
  value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    unsigned digit = static_cast<unsigned>(*c - '0');
    if (value > (high - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return value >= low;
}

int refuse_argument(const char* option, const char* range, const char* text) {
  std::fprintf(stderr, "make_scene: %s takes a whole number from %s, not \"%s\"\n", option, range,
               text);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int candidates = 40;
  std::uint64_t seed = 1;
  bool clean = false, with_truth = true;
  const char* directory = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--candidates") == 0 && i + 1 < argc) {
      std::uint64_t value;
      if (!parse_whole(argv[++i], 1, partsel::kMaxCandidates, value)) {
        return refuse_argument("--candidates", "1 to 500", argv[i]);
      }
      candidates = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      if (!parse_whole(argv[++i], 0, UINT64_MAX, seed)) {
        return refuse_argument("--seed", "0 to 18446744073709551615", argv[i]);
      }
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (std::strcmp(argv[i], "--clean") == 0) {
      clean = true;
    } else if (std::strcmp(argv[i], "--no-truth") == 0) {
      with_truth = false;
    } else if (argv[i][0] != '-' && directory == nullptr) {
      directory = argv[i];
    } else {
      return usage();
    }
  }
  if (directory == nullptr) return usage();

  Random random{seed};
  Pose pose = make_pose(random);
  std::string truth;
  std::string texts[partsel::kPartCount + 2];  // the part files, mask.txt, truth.txt
  for (int p = 0; p < partsel::kPartCount; ++p) {
    int truth_index = with_truth ? uniform_index(random, candidates) : -1;
    const Candidate& t = pose.parts[p];
    truth += format("%.0f %.0f %.0f %.0f %.0f %.0f\n", p, truth_index, t.x1, t.y1, t.x2, t.y2);
    int near_misses = candidates / 4;
    std::string text = std::to_string(candidates) + "\n";
    for (int k = 0, made = 0; k < candidates; ++k) {
      Candidate c;
      if (k == truth_index) {
        c = pose.parts[p];
        c.score = clean ? -1 : uniform(random, -1.0, 0.5);
      } else if (made++ < near_misses) {
        c = near_miss(random, pose.parts[p]);
        c.score = uniform(random, clean ? 0.5 : -0.5, 2.5);
      } else {
        c = distractor(random, p);
        c.score = uniform(random, 0.5, 6);
      }
      text += format("%.0f %.0f %.0f %.0f %.6f %.4f\n", c.x1, c.y1, c.x2, c.y2, c.angle, c.score);
    }
    texts[p] = text;
  }

  std::string mask;
  for (int row = 1; row <= partsel::kGridSize; ++row) {
    for (int column = 1; column <= partsel::kGridSize; ++column) {
      partsel::Point centre = partsel::cell_centre(column, row);
      bool inside = false;
      for (int p = 0; p < partsel::kPartCount; ++p) {
        inside = inside || partsel::box_contains(p, pose.parts[p], centre);
      }
      char value[16] = "0";
      if (clean) {
        if (inside) std::strcpy(value, "1");
      } else {
        // A few cells flip, as a real segmentation would have them.
        if (uniform(random, 0, 1) < 0.02) inside = !inside;
        if (inside) {
          std::snprintf(value, sizeof value, "%.3f", uniform(random, 0.3, 1.0));
        } else if (uniform(random, 0, 1) < 0.1) {
          std::snprintf(value, sizeof value, "%.3f", -uniform(random, 0.01, 1.0));
        }
      }
      mask += value;
      mask += column == partsel::kGridSize ? "\n" : " ";
    }
  }
  texts[partsel::kPartCount] = mask;
  texts[partsel::kPartCount + 1] = truth;

  // Past the file size limit a write fails with EFBIG and is reported,
  // instead of SIGXFSZ ending the run with its files half written.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> made;
  if (int reason = make_directories(directory, made)) {
    std::fprintf(stderr, "make_scene: cannot make the directory %s: %s\n", directory,
                 std::strerror(reason));
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) rmdir(folder->c_str());
    return 1;
  }
  PendingFile files[partsel::kPartCount + 2];
  bool ok = true;
  for (int f = 0; f < partsel::kPartCount + 2 && ok; ++f) {
    const char* name = f < partsel::kPartCount    ? partsel::candidate_file_name(f)
                       : f == partsel::kPartCount ? partsel::kMaskFileName
                                                  : "truth.txt";
    ok = write_pending(files[f], directory, name, texts[f]);
  }
  for (int f = 0; f < partsel::kPartCount + 2 && ok; ++f) {
    if (rename(files[f].temporary.c_str(), files[f].path.c_str()) != 0) {
      std::fprintf(stderr, "make_scene: cannot write %s: %s\n", files[f].path.c_str(),
                   std::strerror(errno));
      ok = false;
    } else {
      files[f].temporary.clear();
    }
  }
  if (ok) return 0;
  for (const PendingFile& file : files) {
    if (!file.temporary.empty()) unlink(file.temporary.c_str());
  }
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) rmdir(folder->c_str());
  return 1;
}
