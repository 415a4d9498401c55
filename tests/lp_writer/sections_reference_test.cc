// The section writers against the plain reference writer, byte for byte, on
// scenes that reach every branch of the fast code: every pattern of empty
// parts, hostile figures, the buffer's end falling anywhere in the text, and
// full-size parts whose sections run far over the buffer's size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lp_writer/sections.h"
#include "reference_model.h"
#include "test_support.h"

namespace partsel {
namespace {

using testing::first_difference;
using testing::scratch;

std::string fast_model(const CandidateStore& store, const MaskGrid& mask, ModelKind kind,
                       const std::string& before = "") {
  return testing::written_text([&](LpWriter& w) {
    write_text(w, before);
    write_model(w, scratch(), store, mask, kind);
  });
}

std::string reference_model(const CandidateStore& store, const MaskGrid& mask, ModelKind kind,
                            const std::string& before = "") {
  return testing::stream_text([&](std::FILE* out) {
    std::fwrite(before.data(), 1, before.size(), out);
    reference::write_model(out, store, mask, kind);
  });
}

void expect_same_models(const CandidateStore& store, const MaskGrid& mask) {
  for (ModelKind kind : {ModelKind::kInteger, ModelKind::kRelaxation}) {
    EXPECT_EQ(first_difference(fast_model(store, mask, kind), reference_model(store, mask, kind)),
              "")
        << (kind == ModelKind::kInteger ? "integer model" : "relaxation");
  }
}

TEST(SectionsAgainstReference, EveryPatternOfEmptyParts) {
  std::mt19937_64 bits(1);
  for (int pattern = 0; pattern < 1 << kPartCount; ++pattern) {
    SCOPED_TRACE("parts with candidates: mask " + std::to_string(pattern));
    int counts[kPartCount];
    for (int p = 0; p < kPartCount; ++p) counts[p] = pattern >> p & 1 ? 1 + int(bits() % 3) : 0;
    auto store = testing::hostile_store(bits, counts);
    // No positive cell, one, or several, in turn.
    auto mask = testing::hostile_mask(bits, pattern % 3 == 0 ? 0 : pattern % 3 == 1 ? 0.0004 : 0.3);
    expect_same_models(*store, *mask);
  }
}

TEST(SectionsAgainstReference, HostileFiguresAndCounts) {
  std::mt19937_64 bits(2);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int counts[kPartCount];
    for (int p = 0; p < kPartCount; ++p) {
      int shape = int(bits() % 8);
      counts[p] = shape == 0 ? 0 : shape == 1 ? 1 : int(bits() % 40);
    }
    auto store = testing::hostile_store(bits, counts);
    // A count that is not a whole number of the store's kind never comes
    // from the readers; negative ones do, and mean no candidates.
    if (round % 10 == 0) store->count[bits() % kPartCount] = -3;
    auto mask = testing::hostile_mask(bits, double(bits() % 20) / 100);
    expect_same_models(*store, *mask);
  }
}

// Candidates crowded about the middle of the frame, so that coverage rows
// are long, and parts long enough that runs of link lines are long too.
std::unique_ptr<CandidateStore> crowded_store(std::mt19937_64& bits, int per_part) {
  int counts[kPartCount];
  for (int& count : counts) count = per_part;
  auto store = testing::hostile_store(bits, counts);
  std::uniform_int_distribution<int> near(150, 230);
  for (int p = 0; p < kPartCount; ++p) {
    for (int k = 0; k < per_part; ++k) {
      if (k % 4 == 3) continue;
      Candidate& c = store->candidates[p][k];
      c.x1 = near(bits), c.y1 = near(bits), c.x2 = near(bits), c.y2 = near(bits);
    }
  }
  return store;
}

TEST(SectionsAgainstReference, TheBufferMayFillAnywhereInTheRows) {
  // Neither the one-candidate rows nor the coverage rows flush before they
  // are written, so text already waiting in the buffer moves the point
  // where it fills over every part of them: inside a sum, a name, or a
  // coverage row of many lines.
  std::mt19937_64 bits(3);
  auto store = crowded_store(bits, 40);
  auto mask = testing::hostile_mask(bits, 0);
  for (int row = 25; row <= 28; ++row) {
    for (int column = 24; column <= 27; ++column) mask->cells[row][column] = 1;
  }
  mask->positive_count = 16;
  for (bool selection : {true, false}) {
    SCOPED_TRACE(selection ? "one-candidate and coverage rows" : "coverage rows");
    auto fast_rows = [&](const std::string& before) {
      return testing::written_text([&](LpWriter& w) {
        write_text(w, before);
        if (selection) write_selection_constraints(w, *store);
        write_coverage_constraints(w, scratch(), *mask, *store);
      });
    };
    const std::string rows = testing::stream_text([&](std::FILE* out) {
      if (selection) reference::write_selection_constraints(out, *store);
      reference::write_coverage_constraints(out, *mask, *store);
    });
    const std::size_t first_row_end = rows.find(" >= 0\n");
    ASSERT_NE(first_row_end, std::string::npos);
    const std::size_t first_row_start = selection ? rows.rfind(" = 1\n", first_row_end) : 0;
    ASSERT_GT(first_row_end - first_row_start, 400u) << "a long first coverage row";
    const std::size_t step = first_row_end / 150 + 1;
    for (std::size_t ahead = 1; ahead < first_row_end + 100; ahead += step) {
      std::string before(LpWriter::kBufferSize - ahead, '#');
      ASSERT_EQ(first_difference(fast_rows(before), before + rows), "")
          << "the buffer fills " << ahead << " bytes into the rows";
    }
  }
}

TEST(SectionsAgainstReference, MidSizeScenesFillTheBufferAtRandomPlaces) {
  std::mt19937_64 bits(5);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int counts[kPartCount];
    for (int& count : counts) count = 20 + int(bits() % 180);
    auto store = testing::hostile_store(bits, counts);
    auto mask = testing::hostile_mask(bits, 0.2);
    EXPECT_EQ(first_difference(fast_model(*store, *mask, ModelKind::kInteger),
                               reference_model(*store, *mask, ModelKind::kInteger)),
              "");
  }
}

TEST(SectionsAgainstReference, WritersRunSideBySideEachWithItsOwnScratch) {
  // The writers keep no state of their own: threads that each write their
  // own scene with their own writer and scratch give each scene's text.
  constexpr int kThreads = 4;
  std::mt19937_64 bits(6);
  std::unique_ptr<CandidateStore> stores[kThreads];
  std::unique_ptr<MaskGrid> masks[kThreads];
  std::string expected[kThreads], got[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    int counts[kPartCount];
    for (int& count : counts) count = 60 + int(bits() % 60);
    stores[t] = testing::hostile_store(bits, counts);
    masks[t] = testing::hostile_mask(bits, 0.3);
    expected[t] = reference_model(*stores[t], *masks[t], ModelKind::kInteger);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto own = std::make_unique<SectionScratch>();
      for (int round = 0; round < 3; ++round) {
        std::string text = testing::written_text(
            [&](LpWriter& w) { write_model(w, *own, *stores[t], *masks[t], ModelKind::kInteger); });
        if (round == 0 || text != expected[t]) got[t] = text;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(first_difference(got[t], expected[t]), "") << t;
}

// Where each group of sections lies in a model's text.
struct SectionSizes {
  std::size_t objective, link_rows, coverage_rows;
};

SectionSizes section_sizes(std::string_view model) {
  std::size_t subject_to = model.find("\nSubject To\n");
  std::size_t bounds = model.find("\n\nBounds\n");
  std::size_t last_selection_row = model.rfind(" = 1\n", bounds);
  return {subject_to, last_selection_row - subject_to, bounds - last_selection_row};
}

TEST(SectionsAgainstReference, FullSizePartsFarOverTheBuffer) {
  std::mt19937_64 bits(4);
  auto store = crowded_store(bits, kMaxCandidates);
  auto mask = testing::hostile_mask(bits, 0.9);
  testing::TempDir dir;
  const std::string ours = dir.path + "/ours.lp", expected = dir.path + "/expected.lp";
  testing::written_file(
      ours, [&](LpWriter& w) { write_model(w, scratch(), *store, *mask, ModelKind::kInteger); });
  std::FILE* out = std::fopen(expected.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  reference::write_model(out, *store, *mask, ModelKind::kInteger);
  ASSERT_EQ(std::fclose(out), 0);
  ASSERT_EQ(testing::first_file_difference(ours, expected), "");

  std::string model = testing::read_file(expected);
  SectionSizes sizes = section_sizes(model);
  EXPECT_GT(sizes.objective, 16 * LpWriter::kBufferSize);
  EXPECT_GT(sizes.link_rows, 16 * LpWriter::kBufferSize);
  // As many as full-size parts can give, each box covering what it can.
  EXPECT_GT(sizes.coverage_rows, LpWriter::kBufferSize + LpWriter::kBufferSize / 4);
}

}  // namespace
}  // namespace partsel
