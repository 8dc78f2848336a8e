// The run's screen sink: quiet runs drop `say` but keep `always`; lines written from many
// threads stay whole.
#include <gtest/gtest.h>
#include <omp.h>

#include <sstream>
#include <string>

#include "report/console.hpp"

namespace quorvin {
namespace {

TEST(Console, QuietDropsSayButKeepsAlways) {
  std::ostringstream out;
  console screen(out);
  screen.say(" one\n");
  screen << " two\n";
  screen.set_quiet(true);
  screen.say(" hidden\n");
  screen.always(" shown\n");
  EXPECT_EQ(out.str(), " one\n two\n shown\n");
}

TEST(Console, LinesFromThreadsStayWhole) {
  std::ostringstream out;
  console screen(out);
  const std::string line = " " + std::string(200, 'x') + "\n";
#pragma omp parallel num_threads(8)
  for (int i = 0; i < 50; ++i) screen.say(line);
  std::istringstream in(out.str());
  std::string got;
  int lines = 0;
  while (std::getline(in, got)) {
    EXPECT_EQ(got + "\n", line);
    ++lines;
  }
  EXPECT_EQ(lines % 50, 0);
  EXPECT_GE(lines, 50);
}

}  // namespace
}  // namespace quorvin
