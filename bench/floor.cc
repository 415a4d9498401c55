// The output floor: what writing the model costs when nothing has to be
// computed. It loads a model file into memory, finds the lines that the
// generators flush (headers, empty lines, cell terms of the objective, every
// line of a coverage row, bound lines), and only then starts its clock and
// writes the same bytes to standard output, handing them to write(2) at
// those lines and whenever a writer-sized buffer's worth has gathered.
// It prints the seconds of that output phase on standard error.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lp_writer/lp_writer.h"

namespace {

bool starts_with(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view line, std::string_view suffix) {
  return line.size() >= suffix.size() && line.substr(line.size() - suffix.size()) == suffix;
}

// Offsets just past every flushed line feed.
std::vector<std::size_t> find_flush_points(const std::string& model) {
  std::vector<std::size_t> points;
  bool in_constraints = false;
  std::size_t start = 0;
  while (start < model.size()) {
    std::size_t end = model.find('\n', start);
    if (end == std::string::npos) end = model.size();
    std::string_view line(model.data() + start, end - start);
    if (line == "Subject To") in_constraints = true;
    if (line == "Bounds") in_constraints = false;
    bool flushed = line.empty() || line == "Minimize" || line == "Subject To" || line == "Bounds" ||
                   line == "Binaries" || line == "End" || starts_with(line, "- 20 y") ||
                   starts_with(line, "0 =<  y") || ends_with(line, " >= 0") || line == "none = 0" ||
                   (in_constraints && starts_with(line, "xx") && ends_with(line, "+"));
    if (flushed) points.push_back(end + 1);
    start = end + 1;
  }
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: partsel_floor MODEL.lp > destination\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "partsel_floor: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::size_t> points = find_flush_points(model);
  points.push_back(model.size());

  auto started = std::chrono::steady_clock::now();
  std::size_t done = 0;
  for (std::size_t point : points) {
    while (done < point) {
      std::size_t piece = std::min(point - done, partsel::LpWriter::kBufferSize);
      if (int failed = partsel::write_all(1, model.data() + done, piece)) {
        std::fprintf(stderr, "partsel_floor: write failed: %s\n", std::strerror(failed));
        return 1;
      }
      done += piece;
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "output_seconds %.6f flushes %zu\n", seconds, points.size() - 1);
  return 0;
}
