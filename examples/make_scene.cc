// Makes a scene for the generators: a figure in a plausible pose, candidate
// placements for each of its ten parts (the true placement, near misses and
// distractors, in shuffled order) and the figure's silhouette as the mask.
// The same seed and size always give the same files.
//
//   make_scene [--candidates N] [--seed S] [--clean] [--no-truth] [--frames T] DIR
//   make_scene --help | --version
//
// N is the number of candidates per part (1 to 500, default 40), S a whole
// number from 0 to 2^64 - 1 (default 1). --clean writes the silhouette
// without noise; --no-truth leaves the true placement out of the candidates.
// truth.txt holds, for each part, its index, the index of its true placement
// among the candidates (-1 when left out) and the true end points (the
// format is in docs/model_format.md, the reader in model/truth_file.h). DIR
// is made when it does not exist. The files are written under temporary
// names and put in place only once all of them are complete, so a failed run
// leaves no part of a scene behind (and any scene already in DIR as it was).
//
// With --frames T it writes a sequence instead: DIR/frame0001 to frameT
// (numbered with as many digits as T has, four at least), each a scene of
// one figure that moves and bends smoothly from frame to frame, with each
// frame's own detector noise, limbs whose sides the detector mixed up and
// parts whose true placement it missed (--clean: none of these faults). The
// other options apply to every frame. The frames are made in a hidden
// folder in DIR and moved into place once all of them are complete; DIR must
// not hold frames already.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/command_line.h"
#include "geometry/box_coverage.h"
#include "model/candidate_store.h"
#include "model/input_files.h"
#include "model/truth_file.h"
#include "partsel_version.h"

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
  return {x1,
          y1,
          std::round(x1 + length * std::cos(angle)),
          std::round(y1 - length * std::sin(angle)),
          angle,
          0};
}

struct Pose {
  Candidate parts[partsel::kPartCount];
};

// The figure's eleven degrees of freedom, in the order a still scene draws
// them: the root's centre (from 188, 192) and tilt; for each leg, how far
// its thigh swings out from hanging straight down and how far its shin bends
// from the thigh; for each arm, how far its upper arm rises from level and
// how far its forearm bends from it.
constexpr int kFreedoms = 11;

struct Range {
  double low, high;
};

constexpr Range kStillRanges[kFreedoms] = {
    {-15, 15},    {-8, 8},     {-0.12, 0.12},               // root
    {0.05, 0.35}, {-0.3, 0.3}, {0.05, 0.35},  {-0.3, 0.3},  // parts 2, 3 and 4, 5
    {0.05, 0.6},  {-0.6, 0.6}, {0.05, 0.6},   {-0.6, 0.6},  // parts 6, 7 and 8, 9
};
// A moving figure walks about further; its limbs keep the same ranges.
constexpr Range kMovingRanges[kFreedoms] = {
    {-35, 35},   {-10, 10},   {-0.15, 0.15}, {0.05, 0.35}, {-0.3, 0.3}, {0.05, 0.35},
    {-0.3, 0.3}, {0.05, 0.6}, {-0.6, 0.6},   {0.05, 0.6},  {-0.6, 0.6},
};

Pose place_figure(const double freedom[kFreedoms]) {
  Pose pose{};
  double cx = 188 + freedom[0];
  double cy = 192 + freedom[1];
  double tilt = freedom[2];
  // The root's end points lie along its box's y axis, (sin, cos): the first
  // one at the neck, the second at the hips.
  double sy = std::sin(tilt), cyaxis = std::cos(tilt);
  Candidate root{std::round(cx - 60 * sy),
                 std::round(cy - 60 * cyaxis),
                 std::round(cx + 60 * sy),
                 std::round(cy + 60 * cyaxis),
                 tilt,
                 0};
  pose.parts[0] = root;
  pose.parts[1] = {
      std::round(root.x1 - 80 * sy), std::round(root.y1 - 80 * cyaxis), root.x1, root.y1, tilt, 0};
  // Legs hang from the hips, 30 units to either side along the root's x axis.
  for (int m : {2, 4}) {
    double side = m == 2 ? -30 : 30;
    double hip_x = root.x2 + side * std::cos(tilt), hip_y = root.y2 - side * std::sin(tilt);
    double thigh = -kPi / 2 + (m == 2 ? -1 : 1) * freedom[m + 1];
    pose.parts[m] = place_limb(hip_x, hip_y, thigh, 42);
    double shin = thigh + freedom[m + 2];
    pose.parts[m + 1] = place_limb(pose.parts[m].x2, pose.parts[m].y2, shin, 44);
  }
  // Arms leave from the neck, one to each side.
  for (int m : {6, 8}) {
    double upper = m == 6 ? kPi + freedom[m + 1] : -freedom[m + 1];
    pose.parts[m] = place_limb(root.x1, root.y1, upper, 60);
    double fore = upper + freedom[m + 2];
    pose.parts[m + 1] = place_limb(pose.parts[m].x2, pose.parts[m].y2, fore, 66);
  }
  return pose;
}

Pose make_pose(Random& random) {
  double freedom[kFreedoms];
  for (int f = 0; f < kFreedoms; ++f) {
    freedom[f] = uniform(random, kStillRanges[f].low, kStillRanges[f].high);
  }
  return place_figure(freedom);
}

// Each degree of freedom of a moving figure follows a sum of slow sines,
// with weights that add up to 1, so that it stays within its range and
// moves at most (high - low) / 2 * 2 pi / kShortestPeriod per frame.
constexpr int kWaves = 3;
constexpr double kShortestPeriod = 40, kLongestPeriod = 120;  // frames

struct Motion {
  double weight[kFreedoms][kWaves];
  double period[kFreedoms][kWaves];
  double phase[kFreedoms][kWaves];
};

Motion make_motion(Random& random) {
  Motion motion;
  for (int f = 0; f < kFreedoms; ++f) {
    double total = 0;
    for (int w = 0; w < kWaves; ++w) {
      motion.weight[f][w] = uniform(random, 0.2, 1);
      motion.period[f][w] = uniform(random, kShortestPeriod, kLongestPeriod);
      motion.phase[f][w] = uniform(random, 0, 2 * kPi);
      total += motion.weight[f][w];
    }
    for (int w = 0; w < kWaves; ++w) motion.weight[f][w] /= total;
  }
  return motion;
}

Pose pose_at(const Motion& motion, int frame) {
  double freedom[kFreedoms];
  for (int f = 0; f < kFreedoms; ++f) {
    double wave = 0;  // in [-1, 1]
    for (int w = 0; w < kWaves; ++w) {
      wave += motion.weight[f][w] *
              std::sin(2 * kPi * frame / motion.period[f][w] + motion.phase[f][w]);
    }
    freedom[f] =
        kMovingRanges[f].low + (kMovingRanges[f].high - kMovingRanges[f].low) * (wave + 1) / 2;
  }
  return place_figure(freedom);
}

Candidate near_miss(Random& random, const Candidate& truth) {
  double dx = std::round(uniform(random, -14, 14)), dy = std::round(uniform(random, -14, 14));
  double dx2 = dx + std::round(uniform(random, -5, 5)),
         dy2 = dy + std::round(uniform(random, -5, 5));
  return {truth.x1 + dx,
          truth.y1 + dy,
          truth.x2 + dx2,
          truth.y2 + dy2,
          truth.angle + uniform(random, -0.35, 0.35),
          0};
}

Candidate distractor(Random& random, int part) {
  const partsel::PartInfo& info = partsel::kPartModel.parts[part];
  double angle = uniform(random, -kPi, kPi);
  double length = 2 * (part <= 1 ? info.half_height : info.half_width);
  double x = uniform(random, 10, 367), y = uniform(random, 10, 355);
  if (part <= 1) {
    return {std::round(x),
            std::round(y),
            std::round(x + length * std::sin(angle)),
            std::round(y + length * std::cos(angle)),
            angle,
            0};
  }
  return place_limb(x, y, angle, length);
}

// A scene file written under a temporary name beside its final one.
struct PendingFile {
  std::string path;       // where it ends up
  std::string temporary;  // "" until written
};

// Writes `text` to a new temporary file in `directory`, to be renamed to
// `name` there; false, with a message that names the file as `shown`/name
// and the reason, when that fails.
bool write_pending(PendingFile& file, const std::string& directory, const std::string& shown,
                   const char* name, const std::string& text) {
  file.path = directory + "/" + name;
  std::string temporary = directory + "/." + name + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    std::fprintf(stderr, "make_scene: cannot write %s/%s: %s\n", shown.c_str(), name,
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
    std::fprintf(stderr, "make_scene: cannot write %s/%s: %s\n", shown.c_str(), name,
                 std::strerror(failed));
    return false;
  }
  return true;
}

std::string format(const char* pattern, double a, double b, double c, double d, double e,
                   double f) {
  char line[160];
  std::snprintf(line, sizeof line, pattern, a, b, c, d, e, f);
  return line;
}

// The twelve files of a scene: the part files, mask.txt and truth.txt.
constexpr int kSceneFiles = partsel::kPartCount + 2;

const char* scene_file_name(int f) {
  return f < partsel::kPartCount    ? partsel::candidate_file_name(f)
         : f == partsel::kPartCount ? partsel::kMaskFileName
                                    : partsel::kTruthFileName;
}

struct SceneTexts {
  std::string files[kSceneFiles];  // in the order of scene_file_name
};

// Part `part`'s candidates: its true placement `truth` at `truth_index` (-1
// for none), `swapped` at `swapped_index` (-1 for none), near misses of the
// truth, and distractors. A swapped placement is the other side's limb, as
// a detector that mixes up the sides finds it: it scores better than the
// true placement.
std::string part_text(Random& random, int part, int candidates, const Candidate& truth,
                      int truth_index, const Candidate& swapped, int swapped_index, bool clean) {
  int near_misses = candidates / 4;
  std::string text = std::to_string(candidates) + "\n";
  for (int k = 0, made = 0; k < candidates; ++k) {
    Candidate c;
    if (k == truth_index) {
      c = truth;
      c.score = clean                ? -1
                : swapped_index >= 0 ? uniform(random, 0, 1)
                                     : uniform(random, -1.0, 0.5);
    } else if (k == swapped_index) {
      c = swapped;
      c.score = uniform(random, -1.5, -0.5);
    } else if (made++ < near_misses) {
      c = near_miss(random, truth);
      c.score = uniform(random, clean ? 0.5 : -0.5, 2.5);
    } else {
      c = distractor(random, part);
      c.score = uniform(random, 0.5, 6);
    }
    text += format("%.0f %.0f %.0f %.0f %.6f %.4f\n", c.x1, c.y1, c.x2, c.y2, c.angle, c.score);
  }
  return text;
}

// The figure's silhouette; unless clean, with cells flipped and values
// spread as a real segmentation would have them.
std::string mask_text(Random& random, const Pose& pose, bool clean) {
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
  return mask;
}

// "part index x1 y1 x2 y2", as model/truth_file.h reads it.
std::string truth_line(int part, int truth_index, const Candidate& truth) {
  return format("%.0f %.0f %.0f %.0f %.0f %.0f\n", part, truth_index, truth.x1, truth.y1, truth.x2,
                truth.y2);
}

SceneTexts make_still_scene(Random& random, int candidates, bool clean, bool with_truth) {
  Pose pose = make_pose(random);
  SceneTexts texts;
  std::string& truth = texts.files[partsel::kPartCount + 1];
  for (int p = 0; p < partsel::kPartCount; ++p) {
    int truth_index = with_truth ? uniform_index(random, candidates) : -1;
    truth += truth_line(p, truth_index, pose.parts[p]);
    texts.files[p] =
        part_text(random, p, candidates, pose.parts[p], truth_index, Candidate{}, -1, clean);
  }
  texts.files[partsel::kPartCount] = mask_text(random, pose, clean);
  return texts;
}

// The detector's faults in a frame that is not clean: it mixes up the sides
// of the legs, or of the arms, in this share of the frames (for both parts
// of both limbs at once), and misses a part's true placement in this share
// of the parts.
constexpr double kSwappedShare = 0.12;
constexpr double kMissedShare = 0.05;
// The part on the other side of the figure, -1 for the root and the head.
constexpr int kOtherSide[partsel::kPartCount] = {-1, -1, 4, 5, 2, 3, 8, 9, 6, 7};

SceneTexts make_frame(Random& random, const Pose& pose, int candidates, bool clean,
                      bool with_truth) {
  bool swapped_legs = !clean && uniform(random, 0, 1) < kSwappedShare;
  bool swapped_arms = !clean && uniform(random, 0, 1) < kSwappedShare;
  SceneTexts texts;
  std::string& truth = texts.files[partsel::kPartCount + 1];
  for (int p = 0; p < partsel::kPartCount; ++p) {
    bool missed = !with_truth || (!clean && uniform(random, 0, 1) < kMissedShare);
    int truth_index = missed ? -1 : uniform_index(random, candidates);
    int other = kOtherSide[p];
    int swapped_index = -1;
    int free_places = candidates - (truth_index >= 0 ? 1 : 0);
    if (other >= 0 && (p < 6 ? swapped_legs : swapped_arms) && free_places > 0) {
      swapped_index = uniform_index(random, free_places);
      if (truth_index >= 0 && swapped_index >= truth_index) ++swapped_index;
    }
    truth += truth_line(p, truth_index, pose.parts[p]);
    Candidate swapped = other >= 0 ? pose.parts[other] : Candidate{};
    texts.files[p] =
        part_text(random, p, candidates, pose.parts[p], truth_index, swapped, swapped_index, clean);
  }
  texts.files[partsel::kPartCount] = mask_text(random, pose, clean);
  return texts;
}

const char kUsage[] =
    "usage: make_scene [--candidates=N] [--seed=S] [--clean] [--no-truth] [--frames=T] DIR\n"
    "       make_scene --help | --version\n"
    "  N candidates per part, 1 to 500 (default 40); S a whole number from 0 to\n"
    "  18446744073709551615 (default 1); DIR and any missing folder above it are made;\n"
    "  --frames writes T frames of a moving figure, 1 to 100000, as DIR/frame0001 ...\n";

enum MakeSceneOption {
  kCandidatesOption,
  kSeedOption,
  kFramesOption,
  kCleanOption,
  kNoTruthOption,
  kHelpOption,
  kVersionOption,
  kOptionCount
};

constexpr partsel::OptionSpec kOptions[kOptionCount] = {
    {"--candidates", 0, true}, {"--seed", 0, true},      {"--frames", 0, true},
    {"--clean", 0, false},     {"--no-truth", 0, false}, {"--help", 'h', false},
    {"--version", 0, false},
};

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
    bool last =
        end == std::string::npos || directory.find_first_not_of('/', end) == std::string::npos;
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

// Writes the scene's files into `directory` under temporary names and puts
// them in place once all are complete; messages name them as in `shown`.
// False when that fails, with what it wrote removed.
bool write_scene_files(const std::string& directory, const std::string& shown,
                       const SceneTexts& texts) {
  PendingFile files[kSceneFiles];
  bool ok = true;
  for (int f = 0; f < kSceneFiles && ok; ++f) {
    ok = write_pending(files[f], directory, shown, scene_file_name(f), texts.files[f]);
  }
  for (int f = 0; f < kSceneFiles && ok; ++f) {
    if (rename(files[f].temporary.c_str(), files[f].path.c_str()) != 0) {
      std::fprintf(stderr, "make_scene: cannot write %s/%s: %s\n", shown.c_str(),
                   scene_file_name(f), std::strerror(errno));
      ok = false;
    } else {
      files[f].temporary.clear();
    }
  }
  if (ok) return true;
  for (const PendingFile& file : files) {
    if (!file.temporary.empty()) unlink(file.temporary.c_str());
  }
  return false;
}

constexpr std::uint64_t kMaxFrames = 100000;

// "frame" and the frame's number, counted from 1, in at least four digits,
// and in as many as the last frame's has, so that the names sort in order.
std::string frame_name(int frame, int frames) {
  std::size_t width = std::max<std::size_t>(4, std::to_string(frames).size());
  std::string name = std::to_string(frame);
  name.insert(0, width - name.size(), '0');
  return name.insert(0, "frame");
}

bool is_frame_name(const char* name) {
  if (std::strncmp(name, "frame", 5) != 0 || name[5] == '\0') return false;
  for (const char* c = name + 5; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// The first name (in byte order) of a frame already in `directory`; "" when
// there is none. Returns errno when the folder cannot be read, else 0.
int find_frame(const std::string& directory, std::string& first) {
  first.clear();
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return errno;
  while (dirent* entry = readdir(folder)) {
    if (is_frame_name(entry->d_name) && (first.empty() || entry->d_name < first)) {
      first = entry->d_name;
    }
  }
  closedir(folder);
  return 0;
}

// Removes a complete frame that this run wrote: its twelve files and its folder.
void remove_frame(const std::string& folder) {
  for (int f = 0; f < kSceneFiles; ++f) unlink((folder + "/" + scene_file_name(f)).c_str());
  rmdir(folder.c_str());
}

// Writes frames 1 to `frames` of a moving figure into `directory`, which
// exists. They are made in a hidden folder there and renamed into place only
// once all are complete; false, with the reason on standard error and no
// frame left behind, when any step fails.
bool write_sequence(const std::string& directory, Random& random, int frames, int candidates,
                    bool clean, bool with_truth) {
  std::string found;
  if (int reason = find_frame(directory, found)) {
    std::fprintf(stderr, "make_scene: cannot read %s: %s\n", directory.c_str(),
                 std::strerror(reason));
    return false;
  }
  if (!found.empty()) {
    std::fprintf(stderr, "make_scene: cannot write the frames into %s: it holds %s already\n",
                 directory.c_str(), found.c_str());
    return false;
  }
  std::string hidden = directory + "/.frames.XXXXXX";
  if (mkdtemp(hidden.data()) == nullptr) {
    std::fprintf(stderr, "make_scene: cannot write the frames into %s: %s\n", directory.c_str(),
                 std::strerror(errno));
    return false;
  }
  Motion motion = make_motion(random);
  int written = 0;  // frames complete in the hidden folder
  bool ok = true;
  for (int frame = 1; frame <= frames && ok; ++frame) {
    std::string name = frame_name(frame, frames);
    std::string shown = directory + "/" + name;
    if (mkdir((hidden + "/" + name).c_str(), 0777) != 0) {
      std::fprintf(stderr, "make_scene: cannot make the directory %s: %s\n", shown.c_str(),
                   std::strerror(errno));
      ok = false;
      break;
    }
    SceneTexts texts =
        make_frame(random, pose_at(motion, frame - 1), candidates, clean, with_truth);
    ok = write_scene_files(hidden + "/" + name, shown, texts);
    if (!ok) rmdir((hidden + "/" + name).c_str());
    if (ok) written = frame;
  }
  int moved = 0;  // frames renamed into place
  for (int frame = 1; frame <= written && ok; ++frame) {
    std::string name = frame_name(frame, frames);
    std::string shown = directory + "/" + name;
    if (rename((hidden + "/" + name).c_str(), shown.c_str()) != 0) {
      std::fprintf(stderr, "make_scene: cannot write %s: %s\n", shown.c_str(),
                   std::strerror(errno));
      ok = false;
    } else {
      moved = frame;
    }
  }
  if (!ok) {
    for (int frame = 1; frame <= written; ++frame) {
      std::string name = frame_name(frame, frames);
      remove_frame((frame <= moved ? directory : hidden) + "/" + name);
    }
  }
  rmdir(hidden.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int candidates = 40;
  int frames = 0;  // 0 for a still scene
  std::uint64_t seed = 1;
  bool clean = false, with_truth = true;
  const char* directory = nullptr;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    partsel::Argument argument =
        partsel::read_argument(argc, argv, i, kOptions, kOptionCount, options_done);
    if (argument.kind == partsel::ArgumentKind::kEndOfOptions) {
      options_done = true;
      continue;
    }
    if (argument.kind == partsel::ArgumentKind::kOperand && directory == nullptr) {
      directory = argument.value;
      continue;
    }
    if (argument.kind != partsel::ArgumentKind::kOption) return usage();
    switch (argument.option) {
      case kCandidatesOption: {
        std::uint64_t value;
        if (!parse_whole(argument.value, 1, partsel::kMaxCandidates, value)) {
          return refuse_argument("--candidates", "1 to 500", argument.value);
        }
        candidates = static_cast<int>(value);
        break;
      }
      case kSeedOption:
        if (!parse_whole(argument.value, 0, UINT64_MAX, seed)) {
          return refuse_argument("--seed", "0 to 18446744073709551615", argument.value);
        }
        break;
      case kFramesOption: {
        std::uint64_t value;
        if (!parse_whole(argument.value, 1, kMaxFrames, value)) {
          return refuse_argument("--frames", "1 to 100000", argument.value);
        }
        frames = static_cast<int>(value);
        break;
      }
      case kCleanOption:
        clean = true;
        break;
      case kNoTruthOption:
        with_truth = false;
        break;
      case kHelpOption:
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case kVersionOption:
        std::printf("make_scene %s\n", partsel::kVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  if (directory == nullptr) return usage();

  Random random{seed};
  SceneTexts texts;
  if (frames == 0) texts = make_still_scene(random, candidates, clean, with_truth);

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
  bool ok = frames == 0 ? write_scene_files(directory, directory, texts)
                        : write_sequence(directory, random, frames, candidates, clean, with_truth);
  if (ok) return 0;
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) rmdir(folder->c_str());
  return 1;
}
