// Fuzz target for the section writers: the input is decoded into a scene
// (counts, candidates with hostile figures, a mask), which the generators'
// writers and the plain reference writer both write; the two texts must be
// the same bytes. Where the input runs out, a generator seeded by it goes on,
// so that short inputs still make whole scenes. Text may wait in the buffer
// before the rows, so that the buffer fills at any point of them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lp_writer/sections.h"
#include "reference_model.h"

namespace {

using namespace partsel;

// The input's bytes, then bytes from a generator seeded by all of them.
struct ByteSource {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint64_t state;

  std::uint8_t byte() {
    if (at < size) return data[at++];
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::uint8_t>(z ^ (z >> 31));
  }
  std::uint64_t bits(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | byte();
    return value;
  }
  double unit() { return static_cast<double>(bits(2)) / 65535; }  // 0 to 1
};

const double kPi = std::acos(-1.0);

double pick(ByteSource& in, std::initializer_list<double> values) {
  return values.begin()[in.byte() % values.size()];
}

double coordinate(ByteSource& in, const CandidateStore& store, int part) {
  std::uint8_t how = in.byte();
  if (how < 200) return std::floor(-20 + 420 * in.unit());
  if (how < 240 && part > 0 && store.count[part - 1] > 0) {
    // An end of a candidate of the part before, so that chain links meet
    // the coincidence tests, at or about their edge.
    const Candidate& other = store.candidates[part - 1][in.byte() % int(store.count[part - 1])];
    double ends[4] = {other.x1, other.y1, other.x2, other.y2};
    return std::clamp(ends[in.byte() % 4] + double(int(in.byte() % 21) - 10), -2147483648.0,
                      2147483647.0);
  }
  if (how < 254) return double(static_cast<std::int32_t>(in.bits(4)));
  return pick(in, {2147483647.0, -2147483648.0});
}

double raw_double(ByteSource& in) {
  std::uint64_t pattern = in.bits(8);
  double value;
  std::memcpy(&value, &pattern, sizeof value);
  return value;
}

double angle(ByteSource& in, const CandidateStore& store, int part) {
  switch (in.byte() % 10) {
    case 0:
      return pick(in, {0.0, -0.0, kPi, -kPi, std::nextafter(kPi, 0.0), std::nextafter(-kPi, 0.0),
                       kPi / 2, 2 * kPi, 200, -200, 128, std::nextafter(128.0, 200.0), 1e300,
                       -1e300, 0x1p53, 5e-324});
    case 1: {
      double value = raw_double(in);
      return std::isfinite(value) ? value : 0;
    }
    case 2:
      // The angle of a candidate of the part before: no bend, or a turn.
      if (part > 0 && store.count[part - 1] > 0) {
        return store.candidates[part - 1][in.byte() % int(store.count[part - 1])].angle +
               pick(in, {0.0, 0.0, kPi, -kPi, 2 * kPi});
      }
      return 0;
    case 3:
      return -260 + 520 * in.unit();
    default:
      return -7 + 14 * in.unit();
  }
}

double score(ByteSource& in) {
  switch (in.byte() % 9) {
    case 0:
      return pick(in, {0.0, -0.0, 1e300, -1e300, 999999.5, -999999.5, 0.5, 5e-324});
    case 1: {
      double value = raw_double(in);
      if (std::isnan(value)) return 0;
      return std::fabs(value) <= 1e300 ? value : std::copysign(1e300, value);
    }
    // Dyadic scores land costs exactly on ties at the sixth digit.
    case 2:
      return double(in.bits(3) % 1000000) + 0.5;
    case 3:
      return double(in.bits(2)) / 8 - 4096;
    case 4:
      return -double(in.bits(2) % 1000);
    case 5:
      return std::copysign(std::pow(10.0, -8 + 28 * in.unit()), double(in.byte()) - 127.5);
    default:
      return double(static_cast<std::int16_t>(in.bits(2))) / 1e4;
  }
}

void decode_scene(ByteSource& in, CandidateStore& store, MaskGrid& mask) {
  std::memset(&store, 0, sizeof store);
  std::memset(&mask, 0, sizeof mask);
  for (int p = 0; p < kPartCount; ++p) {
    std::uint8_t b = in.byte();
    int count = b < 0xe0 ? b % 9 : b < 0xff ? 9 + (b - 0xe0) * 2 : -1;
    for (int k = 0; k < count; ++k) {
      Candidate& c = store.candidates[p][k];
      c.x1 = coordinate(in, store, p);
      c.y1 = coordinate(in, store, p);
      c.x2 = coordinate(in, store, p);
      c.y2 = coordinate(in, store, p);
      c.angle = angle(in, store, p);
      c.score = score(in);
    }
    // Set last, so that the part's own candidates do not take part in
    // finding the ones above.
    store.count[p] = count;
  }
  std::uint8_t shape = in.byte();
  int first_row = 1 + in.byte() % 50, first_column = 1 + in.byte() % 50;
  int rows = shape % 4 == 0 ? 0 : shape % 4 == 1 ? 1 : 1 + in.byte() % 50;
  int columns = shape % 4 == 1 ? 1 : 1 + in.byte() % 50;
  for (int row = first_row; row < first_row + rows && row <= kGridSize; ++row) {
    for (int column = first_column; column < first_column + columns && column <= kGridSize;
         ++column) {
      std::uint8_t value = in.byte();
      mask.cells[row][column] = value < 192   ? 1
                                : value < 208 ? 1e-300
                                : value < 224 ? NAN
                                : value < 240 ? -1
                                              : 0;
      mask.positive_count += mask.cells[row][column] > 0;
    }
  }
}

// Fixed storage, as a driver keeps it.
CandidateStore store;
MaskGrid mask;
LpWriter writer;
SectionScratch scratch;

std::string fast_text(int fd) {
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  return text;
}

void report_difference(std::string_view ours, std::string_view expected) {
  std::size_t at = 0;
  while (at < ours.size() && at < expected.size() && ours[at] == expected[at]) ++at;
  std::size_t start = ours.substr(0, at).rfind('\n');
  start = start == std::string_view::npos ? 0 : start + 1;
  auto line = [&](std::string_view text) {
    return std::string(text.substr(start, text.substr(start).find('\n')));
  };
  std::fprintf(stderr,
               "writers_fuzz: the writers differ from the reference at byte %zu:\n"
               "  ours:      \"%s\"\n  reference: \"%s\"\n",
               at, line(ours).c_str(), line(expected).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t seed = 1469598103934665603ULL;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ULL;
  ByteSource in{data, size, 0, seed};
  std::uint8_t mode = in.byte();
  const ModelKind kind = mode & 1 ? ModelKind::kRelaxation : ModelKind::kInteger;
  // 0: the whole model; 1: text waits in the buffer before the one-candidate
  // rows and everything after them; 2: before the coverage rows and after.
  const int start = (mode >> 1) % 3;
  const std::size_t ahead = 1 + in.bits(2) % 4096;
  decode_scene(in, store, mask);

  static int fd = memfd_create("writers_fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  writer.fd = fd;
  writer.error = 0;
  writer.used = 0;
  char* reference_data = nullptr;
  std::size_t reference_size = 0;
  std::FILE* reference_out = open_memstream(&reference_data, &reference_size);
  if (reference_out == nullptr) std::abort();

  if (start == 0) {
    write_model(writer, scratch, store, mask, kind);
    reference::write_model(reference_out, store, mask, kind);
  } else {
    std::string before(LpWriter::kBufferSize - ahead, '#');
    write_text(writer, before);
    std::fwrite(before.data(), 1, before.size(), reference_out);
    if (start == 1) {
      write_selection_constraints(writer, store);
      reference::write_selection_constraints(reference_out, store);
    }
    write_coverage_constraints(writer, scratch, mask, store);
    reference::write_coverage_constraints(reference_out, mask, store);
    write_bounds(writer, mask);
    reference::write_bounds(reference_out, mask);
    if (kind == ModelKind::kInteger) {
      write_binaries(writer, store);
      reference::write_binaries(reference_out, store);
    }
    write_end(writer);
    reference::write_end(reference_out);
    flush_output(writer);
  }
  std::fclose(reference_out);
  if (writer.error != 0) std::abort();
  std::string ours = fast_text(fd);
  std::string_view expected(reference_data, reference_size);
  if (ours != expected) {
    report_difference(ours, expected);
    std::abort();
  }
  std::free(reference_data);
  return 0;
}
