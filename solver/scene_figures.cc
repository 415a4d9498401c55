#include "solver/scene_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "geometry/box_coverage.h"
#include "geometry/link_costs.h"
#include "lp_writer/chain_cost_text.h"
#include "lp_writer/cost_text.h"
#include "model/input_stream.h"
#include "model/objective_terms.h"

namespace partsel {
namespace {

// The cells of the grid whose centres the box may contain: the pre-test of
// the coverage test refuses every other cell, so testing only these finds
// the same cells as testing all.
void find_covered_cells(const PlacedBox& box, const MaskGrid& mask,
                        const int (&cell_id)[kGridSize + 1][kGridSize + 1],
                        std::vector<int>& cells) {
  if (!(box.reach_x >= 0 && box.reach_y >= 0)) return;  // a NaN angle covers nothing
  auto first_index = [](double low, double cell_size) {
    // The centre of index i is (i - 0.5) * size, so i >= low / size + 0.5.
    double i = std::floor(low / cell_size + 0.5) - 1;
    return i < 1 ? 1 : i > kGridSize ? kGridSize + 1 : static_cast<int>(i);
  };
  auto last_index = [](double high, double cell_size) {
    double i = std::ceil(high / cell_size + 0.5) + 1;
    return i < 0 ? 0 : i > kGridSize ? kGridSize : static_cast<int>(i);
  };
  const double width = kFrameWidth / kGridSize, height = kFrameHeight / kGridSize;
  int column_low = first_index(box.cx - box.reach_x, width);
  int column_high = last_index(box.cx + box.reach_x, width);
  int row_low = first_index(box.cy - box.reach_y, height);
  int row_high = last_index(box.cy + box.reach_y, height);
  for (int row = row_low; row <= row_high; ++row) {
    for (int column = column_low; column <= column_high; ++column) {
      if (cell_id[row][column] < 0 || !is_positive(mask, row, column)) continue;
      if (placed_box_contains(box, cell_centre(column, row))) cells.push_back(cell_id[row][column]);
    }
  }
}

// Takes the least cost off every cost of the matrix when each difference is
// exact, so that the cancelling of large costs across matrices happens here,
// exactly, and not in the sums of the search.
void take_offset(LinkMatrix& links) {
  if (links.cost.empty()) return;
  const double least = *std::min_element(links.cost.begin(), links.cost.end());
  for (double cost : links.cost) {
    // Knuth's two-sum: the rounding error of cost - least, exactly.
    const double reduced = cost + -least;
    const double least_part = reduced - cost;
    const double cost_part = reduced - least_part;
    if ((cost - cost_part) + (-least - least_part) != 0) return;
  }
  bool constant = true;
  for (double& cost : links.cost) {
    cost -= least;
    constant = constant && cost == 0;
  }
  links.offset = least;
  links.costs_nothing = constant;
}

// The smallest magnitude of a non-zero cost of the matrix (infinity when
// there is none).
double least_magnitude(const LinkMatrix& links) {
  double least = std::numeric_limits<double>::infinity();
  for (double cost : links.cost) {
    const double magnitude = std::fabs(cost + links.offset);
    if (magnitude != 0 && magnitude < least) least = magnitude;
  }
  if (links.offset != 0) least = std::min(least, std::fabs(links.offset));
  return least;
}

// The figures for rounding_margin and for the exact tie rule.
void find_rounding_figures(SceneFigures& figures) {
  double least = kCellCredit;  // the cell credit, 20, is a whole multiple of 10^1
  double negative = 0, floor = 0;
  for (const LinkMatrix* set : {figures.root_links, figures.chain_links}) {
    for (int i = 0; i < kChainCount; ++i) {
      const LinkMatrix& links = set[i];
      if (links.cost.empty()) continue;
      figures.offset_sum += links.offset;
      least = std::min(least, least_magnitude(links));
      const double lowest = *std::min_element(links.cost.begin(), links.cost.end());
      negative += std::max(0.0, -lowest);
      // The offset's own reading of its decimal, and each entry's, which is
      // at most a half unit in the last place of entry plus offset; none
      // where every cost is a whole number of at most 2^53, which a double
      // holds exactly.
      bool whole = std::fabs(links.offset) <= 0x1p53 && links.offset == std::floor(links.offset);
      for (std::size_t j = 0; whole && j < links.cost.size(); ++j) {
        const double cost = links.cost[j] + links.offset;
        whole = std::fabs(cost) <= 0x1p53 && cost == std::floor(cost);
      }
      if (!whole) floor += 0x1p-52 * std::fabs(links.offset);
    }
  }
  int widest[kPartCount] = {};
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < figures.count[p]; ++k) {
      widest[p] = std::max(widest[p], figures.covers[p].start[k + 1] - figures.covers[p].start[k]);
    }
    negative += kCellCredit * widest[p];
  }
  negative += kCellCredit * (figures.coverable_cells + figures.uncoverable_cells);
  figures.negative_mass = negative;
  figures.rounding_floor = floor;
  // A six-digit decimal of magnitude at least `least` is a whole multiple of
  // 10^(floor(log10 least) - 5); one decade lower makes up for log10's own
  // rounding.
  figures.objective_quantum =
      least >= 0x1p-1022 ? std::pow(10.0, std::floor(std::log10(least)) - 6) : 0;
}

}  // namespace

// Both the digits and the power of ten are exact doubles, so their quotient
// is the correctly rounded value of the decimal text, which is what a
// reader finds. Costs outside the short path go through the text itself.
void round_to_written_costs(double* costs, int count) {
  CostDigitRun run;
  for (int begin = 0; begin < count; begin += kMaxCostRun) {
    const int size = std::min(kMaxCostRun, count - begin);
    double* part = costs + begin;
    find_cost_digits(part, size, run);
    for (int i = 0; i < size; ++i) {
      if (run.general[i] != 0) {
        char text[32];
        std::size_t length = format_cost(text, part[i]);
        part[i] = *parse_real(std::string_view(text, length));
        continue;
      }
      std::uint64_t bits;
      std::memcpy(&bits, &run.shifted[i], sizeof bits);
      double value =
          static_cast<std::uint32_t>(bits) / kSixDigitScales[static_cast<int>(run.exponent[i])];
      part[i] = std::signbit(part[i]) ? -value : value;
    }
  }
}

void find_scene_figures(const CandidateStore& store, const MaskGrid& mask, SceneFigures& figures) {
  figures = SceneFigures{};
  for (int p = 0; p < kPartCount; ++p) figures.count[p] = walk_length(store.count[p]);
  const int root_count = figures.count[kRootPart];

  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const int proximal_count = figures.count[m], distal_count = figures.count[m + 1];
    if (root_count > 0 && proximal_count > 0) {
      LinkMatrix& links = figures.root_links[i];
      links.rows = root_count;
      links.columns = proximal_count;
      links.cost.resize(static_cast<std::size_t>(root_count) * proximal_count);
      for (int o = 0; o < root_count; ++o) {
        Point joint = root_joint(store.candidates[kRootPart][o], m);
        double* row = links.cost.data() + static_cast<std::size_t>(o) * proximal_count;
        for (int b = 0; b < proximal_count; ++b) {
          row[b] = root_link_cost_at(joint.x, joint.y, store.candidates[kRootPart][o].score,
                                     store.candidates[m][b]);
        }
        round_to_written_costs(row, proximal_count);
      }
    }
    if (proximal_count > 0 && distal_count > 0) {
      LinkMatrix& links = figures.chain_links[i];
      links.rows = proximal_count;
      links.columns = distal_count;
      links.cost.resize(static_cast<std::size_t>(proximal_count) * distal_count);
      // Costs with the exact cost's text are all the written value needs.
      auto distals = std::make_unique<DistalColumns>();
      fill_distal_columns(store.candidates[m + 1], store.count[m + 1], *distals);
      for (int b = 0; b < proximal_count; ++b) {
        double* row = links.cost.data() + static_cast<std::size_t>(b) * distal_count;
        find_chain_costs_for_text(store.candidates[m][b], store.candidates[m + 1], *distals,
                                  distal_count, row);
        round_to_written_costs(row, distal_count);
      }
    }
  }

  // Positive cells that some box may reach get provisional ids; those that
  // no box covers are dropped afterwards.
  int cell_id[kGridSize + 1][kGridSize + 1];
  std::vector<int> provisional_column, provisional_row;
  for (int row = 0; row <= kGridSize; ++row) {
    for (int column = 0; column <= kGridSize; ++column) {
      bool positive = row > 0 && column > 0 && is_positive(mask, row, column);
      cell_id[row][column] = positive ? static_cast<int>(provisional_column.size()) : -1;
      if (positive) {
        provisional_column.push_back(column);
        provisional_row.push_back(row);
      }
    }
  }
  std::vector<int> covered_by(provisional_column.size(), 0);
  for (int p = 0; p < kPartCount; ++p) {
    CoverLists& covers = figures.covers[p];
    for (int k = 0; k < figures.count[p]; ++k) {
      std::size_t before = covers.cells.size();
      find_covered_cells(place_box(p, store.candidates[p][k]), mask, cell_id, covers.cells);
      std::sort(covers.cells.begin() + static_cast<std::ptrdiff_t>(before), covers.cells.end());
      for (std::size_t j = before; j < covers.cells.size(); ++j) ++covered_by[covers.cells[j]];
      covers.start.push_back(static_cast<int>(covers.cells.size()));
    }
  }
  std::vector<int> final_id(provisional_column.size(), -1);
  for (std::size_t c = 0; c < provisional_column.size(); ++c) {
    if (covered_by[c] == 0) {
      ++figures.uncoverable_cells;
      continue;
    }
    final_id[c] = figures.coverable_cells++;
    figures.cell_column.push_back(provisional_column[c]);
    figures.cell_row.push_back(provisional_row[c]);
  }
  for (CoverLists& covers : figures.covers) {
    for (int& c : covers.cells) c = final_id[c];
  }
  for (int i = 0; i < kChainCount; ++i) {
    take_offset(figures.root_links[i]);
    take_offset(figures.chain_links[i]);
  }
  find_rounding_figures(figures);
}

double sum_link_costs(const SceneFigures& figures, const int* pick) {
  double sum = 0;
  for (int i = 0; i < kChainCount; ++i) {
    const int m = kProximalParts[i];
    const LinkMatrix& root = figures.root_links[i];
    const LinkMatrix& chain = figures.chain_links[i];
    if (!root.cost.empty()) sum += root.row(pick[kRootPart])[pick[m]];
    if (!chain.cost.empty()) sum += chain.row(pick[m])[pick[m + 1]];
  }
  return sum;
}

}  // namespace partsel
