// Makes a scene for the generators: a figure in a plausible pose, candidate
// placements for each of its ten parts (the true placement, near misses and
// distractors, in shuffled order) and the figure's silhouette as the mask.
// The same seed and size always give the same files.
//
//   make_scene [--candidates N] [--seed S] [--clean] [--no-truth] DIR
//
// N is the number of candidates per part (1 to 500, default 40). --clean
// writes the silhouette without noise; --no-truth leaves the true placement
// out of the candidates. truth.txt names, for each part, its index and the
// index of its true placement among the candidates (-1 when left out).
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geometry/box_coverage.h"
#include "model/candidate_store.h"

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

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "make_scene: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::fprintf(stderr, "make_scene: cannot write %s\n", path.c_str());
  return ok;
}

std::string format(const char* pattern, double a, double b, double c, double d, double e, double f) {
  char line[160];
  std::snprintf(line, sizeof line, pattern, a, b, c, d, e, f);
  return line;
}

int usage() {
  std::fprintf(stderr,
               "usage: make_scene [--candidates N] [--seed S] [--clean] [--no-truth] DIR\n"
               "  N candidates per part, 1 to 500 (default 40); S any whole number (default 1)\n");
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
      candidates = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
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
  if (directory == nullptr || candidates < 1 || candidates > partsel::kMaxCandidates) return usage();
  mkdir(directory, 0777);

  Random random{seed};
  Pose pose = make_pose(random);
  std::string truth;
  for (int p = 0; p < partsel::kPartCount; ++p) {
    int truth_index = with_truth ? uniform_index(random, candidates) : -1;
    truth += std::to_string(p) + " " + std::to_string(truth_index) + "\n";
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
    if (!write_file(std::string(directory) + "/" + "part" + std::to_string(p + 1) + ".txt", text)) {
      return 1;
    }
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
  bool ok = write_file(std::string(directory) + "/mask.txt", mask) &&
            write_file(std::string(directory) + "/truth.txt", truth);
  return ok ? 0 : 1;
}
