#include "reference_model.h"

#include <cmath>

namespace partsel::reference {
namespace {

// Half-width and half-height of each part's box.
constexpr double kHalfWidth[10] = {40, 40, 21, 22, 21, 22, 30, 33, 30, 33};
constexpr double kHalfHeight[10] = {60, 40, 5, 5, 5, 5, 13, 9, 13, 9};

constexpr int kProximal[4] = {2, 4, 6, 8};

double count_of(const CandidateStore& store, int part) { return store.count[part]; }

const Candidate& candidate_of(const CandidateStore& store, int part, int k) {
  return store.candidates[part][k];
}

bool positive(const MaskGrid& mask, int row, int column) { return mask.cells[row][column] > 0; }

bool no_candidate_anywhere(const CandidateStore& store) {
  for (int p = 0; p < 10; ++p) {
    if (count_of(store, p) > 0) return false;
  }
  return true;
}

// A sum of link variables closed by " - xx<part>,<candidate> = 0": the
// variable w<a>,<b>,<c>,<d>, where the index given as -1 runs from 0 while
// it is below `count`. Nothing at all when count is 0 or less.
void write_link_row(std::FILE* out, double count, int a, int b, int c, int d, int part,
                    int candidate) {
  for (int t = 0; t < count; ++t) {
    std::fprintf(out, "w%d,%d,%d,%d", a < 0 ? t : a, b < 0 ? t : b, c < 0 ? t : c, d < 0 ? t : d);
    if (t == count - 1) {
      std::fprintf(out, " - xx%d,%d = 0\n", part, candidate);
    } else {
      std::fputs(" +\n", out);
    }
  }
}

}  // namespace

double root_link_cost(const Candidate& root, const Candidate& proximal, int proximal_part) {
  // Parts 2 and 4 hang 30 units to either side of the root's second end,
  // parts 6 and 8 from its first end.
  bool second_end = proximal_part == 2 || proximal_part == 4;
  double offset = proximal_part == 2 ? -30 : 30;
  double cx = (root.x1 + root.x2) * 0.5;
  double cy = (root.y1 + root.y2) * 0.5;
  double k = std::cos(root.angle);
  double s = std::sin(root.angle);
  double n = std::sin(-root.angle);
  double dx = (second_end ? root.x2 : root.x1) - cx;
  double dy = (second_end ? root.y2 : root.y1) - cy;
  double u = (dx * k + dy * n) + cx;
  double v = (dx * s + dy * k) + cy;
  if (second_end) u = u + offset;
  double ex = u - cx;
  double ey = v - cy;
  double jx = (k * ex + s * ey) + cx;
  double jy = (ex * n + ey * k) + cy;
  return (root.score + proximal.score) +
         3 * (std::fabs(jx - proximal.x1) + std::fabs(jy - proximal.y1));
}

double chain_link_cost(const Candidate& p, const Candidate& d) {
  double w = std::sin(0.5 * p.angle - 0.5 * d.angle);
  double same = ((std::fabs(p.x1 - d.x1) + std::fabs(p.y1 - d.y1)) + std::fabs(p.x2 - d.x2)) +
                std::fabs(p.y2 - d.y2);
  if (same < 10) return 10000;
  double gap = std::fabs(p.x2 - d.x1) + std::fabs(p.y2 - d.y1);
  double reverse = (std::fabs(p.x1 - d.x2) + gap) + std::fabs(p.y1 - d.y2);
  if (reverse < 10) return 10000;
  return (5 * gap + d.score) + (10 * w) * w;
}

bool box_contains(int part, const Candidate& c, double x, double y) {
  double cx = (c.x1 + c.x2) * 0.5;
  double cy = (c.y1 + c.y2) * 0.5;
  double s = std::sin(c.angle);
  double k = std::cos(c.angle);
  double n = std::sin(-c.angle);
  double dx = x - cx;
  double dy = y - cy;
  double u = (dx * k + n * dy) + cx;
  if (!(cx - kHalfWidth[part] <= u && u <= cx + kHalfWidth[part])) return false;
  double v = (dx * s + dy * k) + cy;
  return cy - kHalfHeight[part] <= v && v <= cy + kHalfHeight[part];
}

void write_objective(std::FILE* out, const CandidateStore& store, const MaskGrid& mask) {
  std::fputs("Minimize\n", out);
  // The last term's line is left open: the next term decides how it ends.
  enum { kNothing, kCellTerm, kLinkTerm } open = kNothing;
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 50; ++column) {
      if (!positive(mask, row, column)) continue;
      if (open == kCellTerm) std::fputs("\n", out);
      std::fprintf(out, "- 20 y%d,%d", column, row);
      open = kCellTerm;
    }
  }
  // A negative cost after another term is written as its magnitude, with
  // the minus sign as the operator at the end of the line before.
  auto link_term = [&](double cost, int a, int b, int c, int d) {
    bool negative = cost < 0;
    if (open == kCellTerm) std::fputs(negative ? "-\n" : "+\n", out);
    if (open == kLinkTerm) std::fputs(negative ? " -\n" : " +\n", out);
    double shown = open != kNothing && negative ? -cost : cost;
    std::fprintf(out, "%.6g w%d,%d,%d,%d", shown, a, b, c, d);
    open = kLinkTerm;
  };
  for (int m : kProximal) {
    if (!(count_of(store, m) > 0)) continue;
    for (int b = 0; b < count_of(store, m); ++b) {
      const Candidate& proximal = candidate_of(store, m, b);
      for (int o = 0; o < count_of(store, 0); ++o) {
        link_term(reference::root_link_cost(candidate_of(store, 0, o), proximal, m), 0, o, m, b);
      }
      for (int d = 0; d < count_of(store, m + 1); ++d) {
        link_term(reference::chain_link_cost(proximal, candidate_of(store, m + 1, d)), m, b, m + 1,
                  d);
      }
    }
  }
  if (open != kNothing) {
    std::fputs("\n", out);
    return;
  }
  // No term at all: a zero term keeps the objective readable.
  for (int p = 0; p < 10; ++p) {
    if (count_of(store, p) > 0) {
      std::fprintf(out, "0 xx%d,0\n", p);
      return;
    }
  }
  std::fputs("0 none\n", out);
}

void write_link_constraints(std::FILE* out, const CandidateStore& store) {
  std::fputs("Subject To\n", out);
  const double roots = count_of(store, 0);
  // Balance rows: the root links into a proximal candidate minus its chain
  // links. None when the distal part has no candidate; without a root
  // candidate, the chain links minus the proximal candidate's selection.
  for (int m : kProximal) {
    const double distals = count_of(store, m + 1);
    if (!(distals > 0)) continue;
    for (int e = 0; e < count_of(store, m); ++e) {
      if (!(roots > 0)) {
        write_link_row(out, distals, m, e, m + 1, -1, m, e);
        continue;
      }
      for (int f = 0; f < roots; ++f) {
        std::fprintf(out, "w0,%d,%d,%d%s", f, m, e, f == roots - 1 ? " -\n" : " +\n");
      }
      for (int h = 0; h < distals; ++h) {
        std::fprintf(out, "w%d,%d,%d,%d%s", m, e, m + 1, h, h == distals - 1 ? " = 0\n" : " -\n");
      }
    }
  }
  for (int m : kProximal) {
    for (int g = 0; g < roots; ++g) write_link_row(out, count_of(store, m), 0, g, m, -1, 0, g);
  }
  for (int m : kProximal) {
    for (int g = 0; g < count_of(store, m); ++g) write_link_row(out, roots, 0, -1, m, g, m, g);
  }
  for (int m : kProximal) {
    for (int o = 0; o < count_of(store, m + 1); ++o) {
      write_link_row(out, count_of(store, m), m, -1, m + 1, o, m + 1, o);
    }
  }
  for (int o = 0; o < roots; ++o) write_link_row(out, count_of(store, 1), 0, o, 1, -1, 0, o);
  for (int o = 0; o < count_of(store, 1); ++o) write_link_row(out, roots, 0, -1, 1, o, 1, o);
}

void write_selection_constraints(std::FILE* out, const CandidateStore& store) {
  for (int p = 0; p < 10; ++p) {
    const double count = count_of(store, p);
    for (int t = 0; t < count; ++t) {
      std::fprintf(out, "xx%d,%d%s", p, t, t == count - 1 ? " = 1\n" : " + \n");
    }
  }
}

void write_coverage_constraints(std::FILE* out, const MaskGrid& mask, const CandidateStore& store) {
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 50; ++column) {
      if (!positive(mask, row, column)) continue;
      double x = ((column - 0.5) * 377) / 50;
      double y = ((row - 0.5) * 365) / 50;
      // Counted first, so that the last covering candidate is known when it
      // comes to be written.
      int covering = 0;
      for (int p = 0; p < 10; ++p) {
        for (int k = 0; k < count_of(store, p); ++k) {
          covering += reference::box_contains(p, candidate_of(store, p, k), x, y);
        }
      }
      int written = 0;
      for (int p = 0; p < 10; ++p) {
        for (int k = 0; k < count_of(store, p); ++k) {
          if (!reference::box_contains(p, candidate_of(store, p, k), x, y)) continue;
          ++written;
          if (written < covering) {
            std::fprintf(out, "xx%d,%d+\n", p, k);
          } else {
            std::fprintf(out, "xx%d,%d - y%d,%d >= 0\n", p, k, column, row);
          }
        }
      }
    }
  }
  // A constraint section with no row is refused by readers: a row that
  // always holds, when no part has a candidate.
  if (!no_candidate_anywhere(store)) return;
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 50; ++column) {
      if (positive(mask, row, column)) {
        std::fprintf(out, "y%d,%d >= 0\n", column, row);
        return;
      }
    }
  }
  std::fputs("none = 0\n", out);
}

void write_bounds(std::FILE* out, const MaskGrid& mask) {
  std::fputs("\nBounds\n", out);
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 50; ++column) {
      if (positive(mask, row, column)) std::fprintf(out, "0 =<  y%d,%d <=  1\n", column, row);
    }
  }
}

void write_binaries(std::FILE* out, const CandidateStore& store) {
  std::fputs("\nBinaries\n", out);
  for (int p = 0; p < 10; ++p) {
    for (int k = 0; k < count_of(store, p); ++k) std::fprintf(out, "xx%d,%d\n", p, k);
  }
}

void write_end(std::FILE* out) { std::fputs("End\n", out); }

void write_model(std::FILE* out, const CandidateStore& store, const MaskGrid& mask,
                 ModelKind kind) {
  write_objective(out, store, mask);
  write_link_constraints(out, store);
  write_selection_constraints(out, store);
  write_coverage_constraints(out, mask, store);
  write_bounds(out, mask);
  if (kind == ModelKind::kInteger) write_binaries(out, store);
  write_end(out);
}

}  // namespace partsel::reference
