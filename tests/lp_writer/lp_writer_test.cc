/*
 * Checks the text and the buffering of the model writer. Costs must match printf's six-digit form,
 * whether they go through write_cost, the general route or a run of costs, and one large set of
 * doubles serves all three. The later tests watch the file position to tell which bytes have left
 * the buffer and which still wait. A RunCursor borrows the writer's buffer: room is reserved
 * first, text is put in, and the writer may be used again only once the cursor is closed.
 */
#include "lp_writer/lp_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace partsel {
namespace {

using testing::written_text;

std::string cost_text(double value) {
  return written_text([&](LpWriter& writer) { write_cost(writer, value); });
}

// Six significant digits, trailing zeros dropped, and an exponent below 0.0001 or from a million
// up. Exact ties go to the even digit: 123456.5 gives 123456 and 1234565 gives 1.23456e+06.
// Rounding comes before the choice of form, so 999999.5 is written 1e+06. Negative zero keeps its
// sign.
TEST(WriteCost, HandPickedForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {10000, "10000"},         {2.5, "2.5"},        {1.0 / 3, "0.333333"},
      {2e6, "2e+06"},           {999999.5, "1e+06"}, {999999.4, "999999"},
      {1e-4, "0.0001"},         {1e-5, "1e-05"},     {0.00012345, "0.00012345"},
      {-2.5, "-2.5"},           {0.0, "0"},          {-0.0, "-0"},
      {24.75, "24.75"},         {1e100, "1e+100"},   {123456.5, "123456"},
      {1234565, "1.23456e+06"},
  };
  for (const Case& c : cases) EXPECT_EQ(cost_text(c.value), c.text) << c.text;
}

// Random bit patterns, spreads of magnitudes, both sides of every power of
// ten and of the rounding edges, and ties, each with both signs.
std::vector<double> many_doubles() {
  std::vector<double> values;
  // The fixed seed keeps the set the same from run to run, so a failing value can be found again.
  std::mt19937_64 bits(20261222);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t pattern = bits();
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    // About one pattern in 2048 is an infinity or not a number, and these are left out.
    if (std::isfinite(value)) values.push_back(value);
  }
  std::uniform_real_distribution<double> spread(-1e7, 1e7);
  for (int i = 0; i < 100000; ++i) values.push_back(spread(bits));
  std::uniform_real_distribution<double> exponent(-7, 17);
  for (int i = 0; i < 300000; ++i) values.push_back(std::pow(10.0, exponent(bits)));
  for (int k = -7; k <= 17; ++k) {
    // Each side of every power of ten, where the leading digit moves.
    double power = std::pow(10.0, k);
    double below = power, above = power;
    for (int step = 0; step < 20; ++step) {
      values.push_back(below);
      values.push_back(above);
      // Just below a power of ten lies the point where six digits round up to it: for 1e6 this is
      // 999999.5.
      values.push_back(power * (1 - 5e-7) + step * 1e-22);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
    }
  }
  for (int i = -2000; i <= 2000; ++i) values.push_back(i);
  for (int i = 0; i < 2000; ++i) values.push_back(i * 0.25 + 1e-3 * (i % 7));
  for (int i = 0; i < 1000; ++i) values.push_back(i + 0.5);             // ties at the last digit
  for (int i = 0; i < 1000; ++i) values.push_back((123456 + i) + 0.5);  // ties at 6 digits
  for (int k = 0; k <= 5; ++k) {
    // Seven-digit decimals ending in 5 and their neighbours: the nearest
    // double lies just above or just below the tie, or on it.
    for (int i = 0; i < 3000; ++i) {
      // The bracket is a seven-digit whole number ending in 5. With i = 1 it is 1002995, which
      // gives 100299.5 for k = 0 and 1.002995 for k = 5.
      double near_tie = ((100000 + 299 * i) * 10 + 5) / std::pow(10.0, k + 1);
      values.push_back(near_tie);
      values.push_back(std::nextafter(near_tie, 0.0));
      values.push_back(std::nextafter(near_tie, 1e300));
    }
  }
  for (double edge : {1e-5, 1e-4, 999999.5, 1e6, 0.5e-4, 99999.95, 9.999995}) {
    double below = edge, above = edge;
    for (int step = 0; step < 50; ++step) {
      values.push_back(below);
      values.push_back(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
    }
  }
  // The size is read once, because the loop appends to the same vector and would otherwise never
  // end.
  std::size_t count = values.size();
  for (std::size_t i = 0; i < count; ++i) values.push_back(-values[i]);

  return values;
}

TEST(WriteCost, AgreesWithPrintfOverManyDoubles) {
  const std::vector<double> values = many_doubles();
  // The values, about 1.3 million, go through one writer, so texts also fall across the points
  // where the buffer is sent out.
  std::string ours = written_text([&](LpWriter& writer) {
    for (double value : values) {
      write_cost(writer, value);
      write_text(writer, "\n");
    }
  });
  std::string expected;
  for (double value : values) expected += testing::printf_six_digits(value) + "\n";
  // Equal sizes keep the substr calls below within the text.
  ASSERT_EQ(ours.size(), expected.size());
  // Compare line by line only on a mismatch, to name the value.
  if (ours != expected) {
    std::size_t start = 0;
    for (double value : values) {
      std::string line = testing::printf_six_digits(value);
      ASSERT_EQ(ours.substr(start, line.size()), line) << std::hexfloat << value;
      // The extra 1 steps over the newline. The positions stay right because the loop stops at the
      // first line that differs.
      start += line.size() + 1;
    }
  }
}

TEST(WriteCost, GeneralRouteAgreesWithPrintfOverManyDoubles) {
  // Every cost the short path leaves to it, and all others too.
  const std::vector<double> values = many_doubles();
  char text[64];
  for (double value : values) {
    std::string ours(text, format_cost_general(text, value));
    ASSERT_EQ(ours, testing::printf_six_digits(value)) << std::hexfloat << value;
  }
}

TEST(WriteCost, RunOfCostsGivesTheTextsOfEachCost) {
  const std::vector<double> values = many_doubles();
  static CostDigitRun run;
  std::string ours, expected;
  char text[64];
  for (std::size_t start = 0; start < values.size(); start += kMaxCostRun) {
    // The last run is shorter when the number of values is not a multiple of kMaxCostRun.
    int count = static_cast<int>(std::min<std::size_t>(kMaxCostRun, values.size() - start));
    // Finds the digits for the whole run; put_cost_magnitude then reads them by index, so this has
    // to come first.
    find_cost_digits(&values[start], count, run);
    for (int i = 0; i < count; ++i) {
      ours.append(text, put_cost_magnitude(text, run, i, values[start + i]) - text);
      ours += '\n';
      // The magnitude is written without a sign, hence the absolute value here.
      expected += testing::printf_six_digits(std::fabs(values[start + i])) + "\n";
    }
  }
  EXPECT_EQ(testing::first_difference(ours, expected), "");
}

// A yes promises that each value within max_error is written the same. A no promises nothing and
// only sends the caller to the exact cost, so it may be overcautious: 999999.2 with no error is
// refused although its text is plain. Values below 1 are refused too.
TEST(SixDigitsSettled, OnlyWhenNoRoundingBoundaryIsWithinReach) {
  struct Case {
    double value, max_error;
    bool settled;
  } cases[] = {
      {123.4564, 1e-5, true},   {123.4564, 1e-4, false},  // 123.4565 is a rounding boundary
      {123.4565, 1e-9, false},  {-123.4564, 1e-5, true},  {12345.6, 1e-9, true},
      {10000, 1e-9, false},    // reaches below a power of ten: left to the exact cost
      {9.999996, 1e-9, true},  // all of them are written 10
      {9.999995, 1e-7, false},  {99999.96, 0.02, false},  {1.5, 0.6, false},
      {0.5, 0, false},          {999998.9, 0, true},      {999999.2, 0, false},
      {std::nan(""), 0, false}, {5, std::nan(""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(six_digits_settled(c.value, c.max_error), c.settled) << c.value << " " << c.max_error;
  }
  // Whenever it answers yes, both ends of the range and points between them
  // give the value's own text.
  std::mt19937_64 bits(3);
  std::uniform_real_distribution<double> exponent(0, 6);
  // Neighbouring six-digit values lie between 1e-6 and 1e-5 of the value apart, so errors up to
  // 1e-5 give both answers.
  std::uniform_real_distribution<double> relative_error(0, 1e-5);
  std::uniform_real_distribution<double> step(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    double value = std::pow(10.0, exponent(bits));
    double max_error = value * relative_error(bits);
    if (!six_digits_settled(value, max_error)) continue;
    std::string text = cost_text(value);
    // Takes both ends of the range and one random point within it.
    for (double t : {-1.0, 1.0, step(bits)})
      ASSERT_EQ(cost_text(value + t * max_error), text) << value;
  }
}

TEST(LpWriter, NamesAndIndices) {
  std::string text = written_text([](LpWriter& writer) {
    write_selection_name(writer, 2, 123);
    write_text(writer, " ");
    write_link_name(writer, 0, 45, 2, 123);
    write_text(writer, " y");
    write_cell_indices(writer, 50, 1);
    write_text(writer, " ");
    write_index(writer, 0);
  });
  EXPECT_EQ(text, "xx2,123 w0,45,2,123 y50,1 0");
}

TEST(LpWriter, EndLineSendsEverythingOut) {
  std::FILE* file = std::tmpfile();
  auto writer = std::make_unique<LpWriter>();
  writer->fd = fileno(file);
  write_text(*writer, "w0,0,2,0 +\n");
  // A newline inside the text does not send anything. Asking lseek for the current position shows
  // how many bytes have reached the file.
  EXPECT_EQ(lseek(writer->fd, 0, SEEK_CUR), 0);
  write_text(*writer, "Minimize");
  end_line(*writer);
  // The 11 bytes that waited, then the 8 of Minimize and its newline.
  EXPECT_EQ(lseek(writer->fd, 0, SEEK_CUR), 20);
  EXPECT_EQ(writer->used, 0u);
  std::fclose(file);
}

TEST(LpWriter, TextLargerThanTheBufferArrivesWhole) {
  std::string expected;
  // The lines come to 927780 bytes, so the buffer has to be sent out many times, often in the
  // middle of a name.
  for (int i = 0; i < 50000; ++i) {
    expected += "w0," + std::to_string(i) + ",2," + std::to_string(i) + " +\n";
  }
  std::string text = written_text([](LpWriter& writer) {
    for (int i = 0; i < 50000; ++i) {
      write_link_name(writer, 0, i, 2, i);
      write_text(writer, " +\n");
    }
  });
  EXPECT_EQ(testing::first_difference(text, expected), "");
}

// Text that fits exactly stays: with 100 bytes free, asking for 100 sends nothing and asking for
// 101 sends what waits.
TEST(RunCursor, MakesRoomForAWholeRunBySendingWhatWaits) {
  // Bytes already waiting, room asked for, and whether they must go out first.
  struct Case {
    std::size_t waiting, room;
    bool sent;
  } cases[] = {
      {0, kCandidateLinesRoom, false},
      {LpWriter::kBufferSize - 100, 100, false},
      {LpWriter::kBufferSize - 100, 101, true},
      {LpWriter::kBufferSize - 10, kCandidateLinesRoom, true},
      {LpWriter::kBufferSize, 1, true},
      {1, LpWriter::kBufferSize, true},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    auto writer = std::make_unique<LpWriter>();
    writer->fd = fileno(file);
    std::string waiting(c.waiting, 'w');
    write_text(*writer, waiting);
    {
      // The inner block closes the cursor, which hands its bytes back to the writer before the
      // checks below.
      RunCursor cursor(*writer);
      cursor.reserve(c.room);
      EXPECT_EQ(cursor.offset(), c.sent ? 0 : c.waiting) << c.waiting << " " << c.room;
      EXPECT_LE(cursor.offset() + c.room, LpWriter::kBufferSize);
      cursor.put(short_text("run\n"));
    }
    // The run itself is still in the buffer, so the position counts only the bytes that were
    // waiting.
    EXPECT_EQ(lseek(writer->fd, 0, SEEK_CUR), c.sent ? static_cast<off_t>(c.waiting) : 0);
    flush_output(*writer);
    // The writer used the descriptor directly, so the position must return to the start before
    // reading.
    std::rewind(file);
    std::string text(c.waiting + 4, '\0');
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    EXPECT_EQ(text, waiting + "run\n");
    std::fclose(file);
  }
}

TEST(RunCursor, AFlushedLineEndSendsTheRunSoFar) {
  std::FILE* file = std::tmpfile();
  auto writer = std::make_unique<LpWriter>();
  writer->fd = fileno(file);
  {
    RunCursor cursor(*writer);
    cursor.reserve(64);
    cursor.put(short_text("- 20 y1,2+"));
    cursor.end_flushed_line();
    // Ten characters and the newline are out, and the cursor starts again at the front of the
    // buffer.
    EXPECT_EQ(lseek(writer->fd, 0, SEEK_CUR), 11);
    EXPECT_EQ(cursor.offset(), 0u);
    cursor.put_cost(-2.5);
    cursor.put(short_text(" w0,"));
    // The run goes on without a second reserve: its 22 bytes in total stay within the 64 asked
    // for.
    cursor.put_index(499);
  }
  EXPECT_EQ(writer->used, 11u);
  flush_output(*writer);
  std::rewind(file);
  char text[32] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), 22u);
  EXPECT_STREQ(text, "- 20 y1,2+\n-2.5 w0,499");
  std::fclose(file);
}

// Each EXPECT_DEATH block runs in a child process, so the parent's writer has no cursor left open
// and can be used again in the next block. The rule holds for writing, for flushing even when
// nothing waits, and for opening a second cursor.
TEST(RunCursorDeathTest, TheWriterIsNotUsedWhileACursorIsOpen) {
  auto writer = std::make_unique<LpWriter>();
  writer->fd = open("/dev/null", O_WRONLY);
  const char* message = "used while a cursor was open";
  EXPECT_DEATH(
      {
        RunCursor cursor(*writer);
        write_text(*writer, "x");
      },
      message);
  EXPECT_DEATH(
      {
        RunCursor cursor(*writer);
        flush_output(*writer);
      },
      message);
  EXPECT_DEATH(
      {
        RunCursor cursor(*writer);
        RunCursor second(*writer);
      },
      message);
  // Once the cursor is closed the writer is free again.
  { RunCursor cursor(*writer); }
  write_text(*writer, "x");
  end_line(*writer);
  EXPECT_EQ(writer->error, 0);
  close(writer->fd);
}

TEST(LpWriter, KeepsTheFirstWriteErrorAndDropsTheRest) {
  auto writer = std::make_unique<LpWriter>();
  // On Linux each write to this device fails with ENOSPC, as if the disk were full.
  writer->fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(writer->fd, 0);
  write_text(*writer, "Minimize");
  end_line(*writer);
  EXPECT_EQ(writer->error, ENOSPC);
  write_text(*writer, "more");
  end_line(*writer);
  EXPECT_EQ(writer->error, ENOSPC);
  // The buffer is emptied even though nothing could be written, so a failed writer can go on
  // taking text without filling up.
  EXPECT_EQ(writer->used, 0u);
  close(writer->fd);
}

}  // namespace
}  // namespace partsel
