/*
 * Pins the exact text of the LP sections, so a changed space, sign or order of terms fails a test.
 * The tests build a candidate store and a mask from short lists, run the writing functions through
 * written_text and compare with literal strings. In those strings w names a link by part and
 * candidate at both ends, xx a candidate by part and index, and y a cell by column and row. The
 * "Subject To" header comes from write_link_constraints, so selection and coverage rows must
 * follow it. The last test sends a whole model through a packet socket to see where writes end.
 */
#include "lp_writer/sections.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace partsel {
namespace {

using testing::make_mask;
using testing::make_store;
using testing::scratch;
using testing::written_text;

// The scene of the objective's worked example.
testing::PartList sample_parts() {
  // A candidate reads x1, y1, x2, y2, angle, score. The second candidate of part 3 repeats the
  // coordinates and angle of part 2's only one on purpose: that pair gets the flat cost 10000, in
  // which its score of 0.5 has no share.
  return {
      {0, {{100, 40, 100, 160, 0, 1.5}, {110, 50, 105, 170, 0.1, 2}}},
      {1, {{100, 10, 100, 40, 0, 0.5}}},
      {2, {{72, 165, 60, 260, 0.3, 2.25}}},
      {3, {{60, 262, 55, 330, 0.2, 1}, {72, 165, 60, 260, 0.3, 0.5}}},
      {8, {{100, 42, 95, 150, 0, 3}}},
      {9, {{95, 152, 90, 250, 0.1, 0.25}}},
  };
}

TEST(WriteObjective, WorkedExample) {
  auto store = make_store(sample_parts());
  auto mask = make_mask({{3, 1}, {1, 2}});
  // The root links to part 8 show the arithmetic. The first costs 1.5 + 3 for the two scores plus
  // 3 * 2 for first points 2 apart in y, giving 10.5; the second costs 2 + 3 + 3 * (10 + 8) = 59.
  // Part 1 has a candidate too, yet its link to the root has no term in the objective.
  EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *mask); }),
            "Minimize\n"
            "- 20 y3,1\n"
            "- 20 y1,2+\n"
            "24.75 w0,0,2,0 +\n"
            "37.6846 w0,1,2,0 +\n"
            "11.025 w2,0,3,0 +\n"
            "10000 w2,0,3,1 +\n"
            "10.5 w0,0,8,0 +\n"
            "59 w0,1,8,0 +\n"
            "10.275 w8,0,9,0\n");
}

TEST(WriteObjective, EmptyPartsDropTheirTerms) {
  testing::PartList parts = sample_parts();
  parts.erase(0);  // no root: chain links follow each other directly
  auto store = make_store(parts);
  auto no_cells = make_mask({});
  // Without a cell the text goes straight from the header to the first link term, so no stray sign
  // may be left over from a cell line.
  EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *no_cells); }),
            "Minimize\n"
            "11.025 w2,0,3,0 +\n"
            "10000 w2,0,3,1 +\n"
            "10.275 w8,0,9,0\n");

  parts = sample_parts();
  parts.erase(2);  // an empty proximal part drops its distal part's links too
  parts[4] = {{130, 160, 130, 200, 0, -2.5}};  // an empty distal part keeps the root links
  store = make_store(parts);
  auto one_cell = make_mask({{50, 50}});
  // The first link to part 4 costs 1.5 - 2.5 = -1. Its sign ends the cell line before it, as
  // "y50,50-", and the term itself shows only the magnitude 1.
  EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *one_cell); }),
            "Minimize\n"
            "- 20 y50,50-\n"
            "1 w0,0,4,0 +\n"
            "35.0654 w0,1,4,0 +\n"
            "10.5 w0,0,8,0 +\n"
            "59 w0,1,8,0 +\n"
            "10.275 w8,0,9,0\n");
}

TEST(WriteObjective, NegativeCostsAreJoinedByTheMinusSign) {
  // Root links of -4, -7 and 1; parts 8 and 9 have no candidates, so the
  // last term is a root link and ends without a continuation.
  auto store =
      make_store({{0, {{100, 40, 100, 160, 0, -5}}},
                  {2, {{70, 160, 0, 0, 0, 1}, {70, 160, 0, 0, 0, -2}, {70, 160, 0, 0, 0, 6}}}});
  auto no_cells = make_mask({});
  // The sums are -5 + 1, -5 - 2 and -5 + 6, because the point (70,160) adds no distance. The very
  // first term has no line before it to carry its sign, so it is written as "-4"; the -7 after it
  // is split into a trailing minus and a plain 7.
  EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *no_cells); }),
            "Minimize\n"
            "-4 w0,0,2,0 -\n"
            "7 w0,0,2,1 +\n"
            "1 w0,0,2,2\n");
  auto one_cell = make_mask({{7, 2}});
  // With a cell line in front, the same first cost loses its own sign: the minus moves to the end
  // of "y7,2" and 4 remains.
  EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *one_cell); }),
            "Minimize\n"
            "- 20 y7,2-\n"
            "4 w0,0,2,0 -\n"
            "7 w0,0,2,1 +\n"
            "1 w0,0,2,2\n");
}

TEST(WriteObjective, CostsTheEstimateCannotSettleTakeTheExactCost) {
  // Half angles beyond the estimate's limit (a distal angle of 200 rad, which
  // the readers accept), a negative cost of magnitude below 1, and a bend
  // from a far turn: each is written from chain_link_cost itself.
  const Candidate proximal{50, 60, 50, 100, 1.0, 7};
  auto store = make_store({{2, {proximal}},
                           {3,
                            {{52, 103, 60, 140, 200, 0.5},
                             {52, 103, 60, 140, -200, 0.5},
                             {52, 103, 60, 140, 129, 0.5},
                             {52, 103, 60, 140, 1.7e308, 0.5},
                             {50, 100, 60, 140, 1.0, -0.75},
                             {50, 100, 60, 140, 201, 0.25}}}});
  auto no_cells = make_mask({});
  EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *no_cells); }),
            "Minimize\n"
            "32.8581 w2,0,3,0 +\n"
            "25.5096 w2,0,3,1 +\n"
            "33.9645 w2,0,3,2 +\n"
            "26.4823 w2,0,3,3 -\n"
            "0.75 w2,0,3,4 +\n"
            "2.81406 w2,0,3,5\n");
}

TEST(WriteObjective, AlwaysEndsOnATerm) {
  const Candidate any{0, 0, 10, 10, 0, 0};
  // Cells without a possible link, candidates without either, and nothing at all are the three
  // ways to run out of link terms. The last two need a filler, since the objective must hold a
  // term: a zero cost on the first candidate of the lowest part that has one, or on the made-up
  // variable "none".
  struct Case {
    const char* name;
    testing::PartList parts;
    bool cells;
    const char* text;
  } cases[] = {
      {"cells but no link term",
       {{0, {any}}, {1, {any}}},
       true,
       "Minimize\n- 20 y3,1\n- 20 y1,2\n"},
      {"no term: a zero cost on the first candidate",
       {{1, {any}}, {7, {any}}},
       false,
       "Minimize\n0 xx1,0\n"},
      {"no candidate and no cell", {}, false, "Minimize\n0 none\n"},
  };
  for (const Case& c : cases) {
    auto store = make_store(c.parts);
    auto mask = c.cells ? make_mask({{3, 1}, {1, 2}}) : make_mask({});
    EXPECT_EQ(written_text([&](LpWriter& w) { write_objective(w, scratch(), *store, *mask); }),
              c.text)
        << c.name;
  }
}

// The count is 8 lines for the four balance rows, 4 + 4 + 4 for the rows that tie links to root,
// proximal and distal candidates, 2 for the tether and 10 for the selections, which makes 32 after
// the header.
TEST(WriteLinkConstraints, OneCandidatePerPartGivesThirtyTwoLines) {
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) parts[p] = {{0, 0, 10, 10, 0, 0}};
  auto store = make_store(parts);
  std::string expected = "Subject To\n";
  // A balance row says that the links from the root into a proximal candidate equal the links from
  // it to its distal part, so a chain cannot be chosen halfway.
  for (int m : kProximalParts) {
    expected += "w0,0," + std::to_string(m) + ",0 -\n";
    expected += "w" + std::to_string(m) + ",0," + std::to_string(m + 1) + ",0 = 0\n";
  }
  // The root family comes first for all chains, then the proximal and the distal one. The loops
  // stay separate because the writer orders rows by family, not by chain.
  for (int m : kProximalParts) expected += "w0,0," + std::to_string(m) + ",0 - xx0,0 = 0\n";
  for (int m : kProximalParts) {
    expected += "w0,0," + std::to_string(m) + ",0 - xx" + std::to_string(m) + ",0 = 0\n";
  }
  for (int m : kProximalParts) {
    expected += "w" + std::to_string(m) + ",0," + std::to_string(m + 1) + ",0 - xx" +
                std::to_string(m + 1) + ",0 = 0\n";
  }
  // The link between parts 0 and 1 is tied at both ends but has no balance row, as part 1 leads to
  // no further part.
  expected += "w0,0,1,0 - xx0,0 = 0\nw0,0,1,0 - xx1,0 = 0\n";
  for (int p = 0; p < kPartCount; ++p) expected += "xx" + std::to_string(p) + ",0 = 1\n";
  // Both functions write through the same writer, links first, so the header stands once at the
  // top and the selection rows close the list.
  EXPECT_EQ(written_text([&](LpWriter& w) {
              write_link_constraints(w, *store);
              write_selection_constraints(w, *store);
            }),
            expected);
}

TEST(WriteLinkConstraints, TwoCandidatesInTheFirstChainAndTheTether) {
  const Candidate any{0, 0, 10, 10, 0, 0};
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) parts[p] = {any};
  // Parts 0 to 3 get two candidates, which makes sums run over several lines at both ends of a
  // link, while the other chains keep sums of one or two terms.
  for (int p = 0; p <= 3; ++p) parts[p] = {any, any};
  auto store = make_store(parts);
  // The chains (4,5), (6,7) and (8,9) have one candidate per part.
  auto single_chain = [](const char* pattern) {
    std::string text;
    for (int m : {4, 6, 8}) {
      std::string line = pattern;
      // The search starts from the front again after each replacement and ends because M and D
      // turn into digits. For m = 4 the pattern "wM,0,D,0" becomes "w4,0,5,0".
      for (std::size_t at; (at = line.find('M')) != std::string::npos;) line[at] = char('0' + m);
      for (std::size_t at; (at = line.find('D')) != std::string::npos;) line[at] = char('1' + m);
      text += line;
    }
    return text;
  };
  // Sums break after a sign at the line end, and the last line carries the right-hand side.
  // Selection rows differ from link rows in having a blank after the plus, "xx0,0 + ", and the
  // comparison keeps that difference.
  std::string expected =
      "Subject To\n"
      "w0,0,2,0 +\nw0,1,2,0 -\nw2,0,3,0 -\nw2,0,3,1 = 0\n"
      "w0,0,2,1 +\nw0,1,2,1 -\nw2,1,3,0 -\nw2,1,3,1 = 0\n" +
      single_chain("w0,0,M,0 +\nw0,1,M,0 -\nwM,0,D,0 = 0\n") +
      "w0,0,2,0 +\nw0,0,2,1 - xx0,0 = 0\nw0,1,2,0 +\nw0,1,2,1 - xx0,1 = 0\n" +
      single_chain("w0,0,M,0 - xx0,0 = 0\nw0,1,M,0 - xx0,1 = 0\n") +
      "w0,0,2,0 +\nw0,1,2,0 - xx2,0 = 0\nw0,0,2,1 +\nw0,1,2,1 - xx2,1 = 0\n" +
      single_chain("w0,0,M,0 +\nw0,1,M,0 - xxM,0 = 0\n") +
      "w2,0,3,0 +\nw2,1,3,0 - xx3,0 = 0\nw2,0,3,1 +\nw2,1,3,1 - xx3,1 = 0\n" +
      single_chain("wM,0,D,0 - xxD,0 = 0\n") +
      "w0,0,1,0 +\nw0,0,1,1 - xx0,0 = 0\nw0,1,1,0 +\nw0,1,1,1 - xx0,1 = 0\n"
      "w0,0,1,0 +\nw0,1,1,0 - xx1,0 = 0\nw0,0,1,1 +\nw0,1,1,1 - xx1,1 = 0\n"
      "xx0,0 + \nxx0,1 = 1\nxx1,0 + \nxx1,1 = 1\nxx2,0 + \nxx2,1 = 1\nxx3,0 + \nxx3,1 = 1\n"
      "xx4,0 = 1\nxx5,0 = 1\nxx6,0 = 1\nxx7,0 = 1\nxx8,0 = 1\nxx9,0 = 1\n";
  EXPECT_EQ(written_text([&](LpWriter& w) {
              write_link_constraints(w, *store);
              write_selection_constraints(w, *store);
            }),
            expected);
}

TEST(WriteLinkConstraints, EmptyPartsLoseTheirRowsOnly) {
  // Only the tethered part and part 5 have candidates: no root, so no rows of
  // the root and tether families, and the chain (4,5) has no proximal part.
  auto store = make_store({{1, {{0, 0, 1, 1, 0, 0}}}, {5, {{0, 0, 1, 1, 0, 0}}}});
  // The selection rows remain even for candidates that no link can reach, so part 5 must still
  // choose one although part 4 is empty.
  EXPECT_EQ(written_text([&](LpWriter& w) {
              write_link_constraints(w, *store);
              write_selection_constraints(w, *store);
            }),
            "Subject To\nxx1,0 = 1\nxx5,0 = 1\n");
}

TEST(WriteLinkConstraints, BalanceRowsWithoutRootOrDistalCandidates) {
  const Candidate any{0, 0, 10, 10, 0, 0};
  // No root: the chain links out of a proximal candidate sum to its selection.
  auto no_root = make_store({{2, {any, any}}, {3, {any, any}}});
  // The sum over distal candidates now ends in "- xx2,0" where a balance row would subtract it
  // from the root links. This keeps the proximal selection tied to its chain when there are no
  // root links to do it.
  EXPECT_EQ(written_text([&](LpWriter& w) { write_link_constraints(w, *no_root); }),
            "Subject To\n"
            "w2,0,3,0 +\nw2,0,3,1 - xx2,0 = 0\n"
            "w2,1,3,0 +\nw2,1,3,1 - xx2,1 = 0\n"
            "w2,0,3,0 +\nw2,1,3,0 - xx3,0 = 0\n"
            "w2,0,3,1 +\nw2,1,3,1 - xx3,1 = 0\n");
  // No distal candidate: nothing to balance, so no balance row.
  auto no_distal = make_store({{0, {any}}, {2, {any}}});
  EXPECT_EQ(written_text([&](LpWriter& w) { write_link_constraints(w, *no_distal); }),
            "Subject To\n"
            "w0,0,2,0 - xx0,0 = 0\n"
            "w0,0,2,0 - xx2,0 = 0\n");
}

TEST(WriteCoverageConstraints, NoCandidateAnywhereStillGivesARow) {
  auto store = make_store({});
  auto cells = make_mask({{9, 4}, {1, 5}});
  // Only the first positive cell gets the filler row: y9,4 lies in row 4 and comes before y1,5 in
  // row 5. One row is enough to keep the constraint section from being empty.
  EXPECT_EQ(
      written_text([&](LpWriter& w) { write_coverage_constraints(w, scratch(), *cells, *store); }),
      "y9,4 >= 0\n");
  auto no_cells = make_mask({});
  // With neither candidates nor cells, the row falls back on the variable "none", the same one
  // that the objective uses in that case.
  EXPECT_EQ(written_text(
                [&](LpWriter& w) { write_coverage_constraints(w, scratch(), *no_cells, *store); }),
            "none = 0\n");
  // With any candidate the one-candidate rows are there, and nothing is added.
  auto one = make_store({{4, {{500, 500, 500, 500, 0, 0}}}});
  EXPECT_EQ(
      written_text([&](LpWriter& w) { write_coverage_constraints(w, scratch(), *cells, *one); }),
      "");
}

TEST(WriteCoverageConstraints, FourCellExample) {
  auto store = make_store({{2, {{100, 100, 140, 100, 0, 0}}}, {3, {{140, 95, 160, 105, 0, 0}}}});
  auto mask = make_mask({{14, 14}, {19, 14}, {21, 14}, {30, 30}});
  // Cell 19,14 lies under both candidates, so its row takes two lines, while its neighbours need
  // one. Cell 30,30 lies under neither and gets no row at all.
  EXPECT_EQ(
      written_text([&](LpWriter& w) { write_coverage_constraints(w, scratch(), *mask, *store); }),
      "xx2,0 - y14,14 >= 0\n"
      "xx2,0+\n"
      "xx3,0 - y19,14 >= 0\n"
      "xx3,0 - y21,14 >= 0\n");
}

TEST(WriteCoverageConstraints, ListsPartsInOrderAndSkipsCellsThatAreNotPositive) {
  const Candidate here{100, 100, 140, 100, 0, 0};  // covers row 14, columns 14 to 19
  auto store = make_store({{6, {here, here}}, {2, {here}}, {9, {{0, 0, 0, 0, 0, 0}}}});
  auto mask = make_mask({{15, 14}});
  // The mask is indexed by row and then column, the reverse of the names in the text:
  // cells[14][16] is y16,14. Zero, negative and NaN cells must be passed over, while 0.001 counts
  // as positive.
  mask->cells[14][16] = 0;
  mask->cells[14][17] = -1;
  mask->cells[14][18] = std::nan("");
  mask->cells[14][19] = 0.001;
  // Editing the cells directly leaves the count as it was, so it is set by hand to the two
  // positive cells, columns 15 and 19.
  mask->positive_count = 2;
  EXPECT_EQ(
      written_text([&](LpWriter& w) { write_coverage_constraints(w, scratch(), *mask, *store); }),
      "xx2,0+\nxx6,0+\nxx6,1 - y15,14 >= 0\n"
      "xx2,0+\nxx6,0+\nxx6,1 - y19,14 >= 0\n");
}

TEST(WriteCoverageConstraints, EveryCandidateOfEveryPartFitsOneRow) {
  const Candidate here{100, 100, 140, 100, 0, 0};
  testing::PartList parts;
  for (int p = 0; p < kPartCount; ++p) parts[p] = std::vector<Candidate>(kMaxCandidates, here);
  auto store = make_store(parts);
  auto mask = make_mask({{15, 14}});
  std::string text =
      written_text([&](LpWriter& w) { write_coverage_constraints(w, scratch(), *mask, *store); });
  // The row has one line per candidate, so the full store gives 10 * 500 = 5000 lines, all
  // belonging to one constraint.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kPartCount * kMaxCandidates);
  // The expected tail is 22 characters long with its line end. It shows that the last candidate of
  // the last part was reached and that the cell and the bound still follow it.
  EXPECT_EQ(text.substr(text.size() - 22), "xx9,499 - y15,14 >= 0\n");
}

TEST(ClosingSections, EndOfBothPrograms) {
  Candidate any{0, 0, 0, 0, 0, 0};
  auto store = make_store({{0, {any, any}}, {1, {any}}});
  auto mask = make_mask({{3, 1}, {4, 2}});
  // The integer model and its relaxation differ only in the binaries section, which lists the xx
  // variables and leaves out w and y.
  auto close_model = [&](bool integer) {
    return written_text([&](LpWriter& w) {
      write_bounds(w, *mask);
      if (integer) write_binaries(w, *store);
      write_end(w);
    });
  };
  const std::string bounds = "\nBounds\n0 =<  y3,1 <=  1\n0 =<  y4,2 <=  1\n";
  EXPECT_EQ(close_model(true), bounds + "\nBinaries\nxx0,0\nxx0,1\nxx1,0\nEnd\n");
  EXPECT_EQ(close_model(false), bounds + "End\n");

  auto empty_store = make_store({});
  auto empty_mask = make_mask({});
  // Headers are written even when their lists are empty, and the blank line before each of them
  // stays.
  EXPECT_EQ(written_text([&](LpWriter& w) {
              write_bounds(w, *empty_mask);
              write_binaries(w, *empty_store);
              write_end(w);
            }),
            "\nBounds\n\nBinaries\nEnd\n");
}

// The pieces that a whole model reaches the reader in, one per write(2):
// a packet socket keeps the boundaries of what each write sent.
std::vector<std::string> written_pieces(const CandidateStore& store, const MaskGrid& mask) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  int buffer_size = 4 << 20;
  // The whole model is written before anything is read, in one thread. The send buffer must
  // therefore hold all of it, or a write would block with no reader to free space.
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
  auto writer = std::make_unique<LpWriter>();
  writer->fd = ends[0];
  write_model(*writer, scratch(), store, mask, ModelKind::kInteger);
  EXPECT_EQ(writer->error, 0);
  // Closing the sending end lets recv return 0 once the queued packets are drained, which is what
  // ends the loop below.
  close(ends[0]);
  std::vector<std::string> pieces;
  // A packet socket drops whatever part of a packet does not fit the receiving buffer, so this one
  // is made larger than any piece expected here.
  std::vector<char> packet(1 << 21);
  ssize_t got;
  while ((got = recv(ends[1], packet.data(), packet.size(), 0)) > 0)
    pieces.emplace_back(packet.data(), got);
  close(ends[1]);
  return pieces;
}

// The lines that must reach the reader at once: headers, cell terms of the
// objective, every line of a coverage row and every bound.
bool must_be_flushed(const std::string& line, bool in_constraints) {
  auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
  auto ends = [&](const std::string& suffix) {
    return line.size() >= suffix.size() &&
           line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // The test for a bare "+" at the end tells a coverage line, "xx2,0+", from a selection line,
  // "xx0,0 + ", which ends in a blank and may stay buffered.
  return line.empty() || line == "Minimize" || line == "Subject To" || line == "Bounds" ||
         line == "Binaries" || line == "End" || starts("- 20 y") || starts("0 =<  y") ||
         ends(" >= 0") || (in_constraints && starts("xx") && ends("+"));
}

TEST(WriteModel, EveryLineThatMustGoOutEndsAWriteAndNoOtherDoes) {
  // Rows of one and of several lines, link rows and the objective's cells.
  const Candidate across{100, 100, 140, 100, 0, 1};  // covers row 14, columns 14 to 19
  const Candidate beside{140, 95, 160, 105, 0, 0};   // covers row 14, columns 19 to 21
  auto store = make_store({{0, {across}}, {2, {across, beside}}, {3, {beside}}, {1, {beside}}});
  auto mask = make_mask({{14, 14}, {19, 14}, {21, 14}, {30, 30}});
  const std::string expected = written_text(
      [&](LpWriter& w) { write_model(w, scratch(), *store, *mask, ModelKind::kInteger); });
  std::vector<std::string> pieces = written_pieces(*store, *mask);
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  ASSERT_EQ(whole, expected);
  // Guards the scene itself: without a coverage row of several lines, the rule for its inner lines
  // would go untested.
  ASSERT_NE(expected.find("+\nxx3,0 - y19,14 >= 0\n"), std::string::npos);
  bool in_constraints = false;
  int flushed = 0;
  for (const std::string& piece : pieces) {
    ASSERT_FALSE(piece.empty());
    // A piece that stopped inside a line would break the split below, which relies on finding a
    // line end for every start.
    ASSERT_EQ(piece.back(), '\n') << piece;
    std::size_t start = 0;
    while (start < piece.size()) {
      std::size_t end = piece.find('\n', start);
      std::string line = piece.substr(start, end - start);
      if (line == "Subject To") in_constraints = true;
      if (line == "Bounds") in_constraints = false;
      bool last = end + 1 == piece.size();
      // The model is far smaller than the buffer, so only flushed lines end a piece.
      EXPECT_EQ(must_be_flushed(line, in_constraints), last) << line;
      flushed += last;
      start = end + 1;
    }
  }
  // Keeps the loop from passing with too little to look at, for example if the pieces held few
  // lines that end a write.
  EXPECT_GT(flushed, 10);
}

}  // namespace
}  // namespace partsel
