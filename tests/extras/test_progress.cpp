/*
 * Checks the progress bar as a pure string, then as drawn to a stream, then drawn by four threads
 * sharing one stream. The first two tests compare against an expected line built independently by
 * a local helper.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extras/progress.hpp"

namespace quorvin {
namespace {

// The percent text must be seven characters wide, so that 1 + 50 + 5 + 7 + 7 gives 70 columns.
std::string bar(int done, const char* percent) {
  return " " + std::string(static_cast<std::size_t>(done), '=') + std::string(static_cast<std::size_t>(50 - done), '-') +
         "    |" + percent + " % done";
}

TEST(Progress, CellsAndPercentage) {
  struct progress_case {
    int inow, nall, cells;
    const char* percent;
  };
  // Cells round down: 7 of 8 is 43.75, shown as 43. Counts outside the range are clamped, and a
  // zero total gives a full bar.
  const progress_case cases[] = {
      {0, 8, 0, "   0.00"},  {1, 8, 6, "  12.50"},  {3, 8, 18, "  37.50"}, {4, 8, 25, "  50.00"},
      {6, 8, 37, "  75.00"}, {7, 8, 43, "  87.50"}, {8, 8, 50, " 100.00"}, {1, 3, 16, "  33.33"},
      {2, 3, 33, "  66.67"}, {12, 8, 50, " 100.00"}, {-3, 8, 0, "   0.00"}, {5, 0, 50, " 100.00"},
  };
  for (const progress_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inow) + "/" + std::to_string(c.nall));
    const std::string line = progress_line(c.inow, c.nall);
    EXPECT_EQ(line, bar(c.cells, c.percent));
    EXPECT_EQ(line.size(), 70u);
  }
}

TEST(Progress, RedrawnInPlaceAndEndedAtTheTotal) {
  std::ostringstream out;
  showprog(0, 8, out);
  EXPECT_EQ(out.str(), bar(0, "   0.00") + "\r");
  out.str("");
  showprog(8, 8, out);
  EXPECT_EQ(out.str(), bar(50, " 100.00") + "\r\n");
}

TEST(Progress, ThreadsNeverMixTheirLines) {
  std::ostringstream out;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&out, t] {
      // The remainder stays below 100, so no call ends the bar with a newline, which would
      // lengthen the next piece to 71.
      for (int i = 0; i < 200; ++i) showprog((i * 7 + t) % 100, 100, out);
    });
  for (std::thread& th : threads) th.join();
  const std::string text = out.str();
  std::size_t start = 0, lines = 0;
  while (start < text.size()) {
    const std::size_t cr = text.find('\r', start);
    ASSERT_NE(cr, std::string::npos);
    const std::string line = text.substr(start, cr - start);
    ASSERT_EQ(line.size(), 70u) << line;
    EXPECT_EQ(line.substr(51, 5), "    |");
    ++lines;
    start = cr + 1;
  }
  EXPECT_EQ(lines, 800u);
}

}  // namespace
}  // namespace quorvin
