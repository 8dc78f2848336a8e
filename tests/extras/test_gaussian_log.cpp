#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "extras/gaussian_log.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

struct energies {
  double ett, evt, ejt, ekt;
};

energies read_log(const std::string& content, double preset = 9.0) {
  test::write_file("run.log", content);
  general_record g;
  g.ett = g.evt = g.ejt = g.ekt = preset;
  read_energy_values("run.log", g);
  return {g.ett, g.evt, g.ejt, g.ekt};
}

TEST(GaussianLog, LastValueOfEachKeyWins) {
  test::scratch_dir dir;
  const energies e = read_log(
      " SCF Done:  E(RB3LYP) =  -76.1000000     A.U. after   10 cycles\n"
      " KE= 7.58D+01 PE=-1.99D+02 EE= 4.60D+01\n"
      "  EV=-1.9867D+02 EJ= 4.6123D+01 junk\n"
      " EK= 75.9\n"
      " SCF Done:  E(RB3LYP) =  -76.4089533     A.U. after    1 cycles\n"
      " EK=  75.8812\n");
  EXPECT_DOUBLE_EQ(e.ett, -76.4089533);
  EXPECT_DOUBLE_EQ(e.evt, -198.67);
  EXPECT_DOUBLE_EQ(e.ejt, 46.123);
  EXPECT_DOUBLE_EQ(e.ekt, 75.8812);
}

TEST(GaussianLog, UnreadableValuesKeepTheEarlierOnes) {
  test::scratch_dir dir;
  const energies e = read_log(
      " SCF Done:  E(RHF) =  -40.2\n"
      " SCF Done:  E(RHF) =\n"                 // four words only
      " SCF Done:  E(RHF) =  abc  A.U.\n"      // fifth word not a number
      " EV= 1.5\n EV= x\n");
  EXPECT_DOUBLE_EQ(e.ett, -40.2);
  EXPECT_DOUBLE_EQ(e.evt, 1.5);
  EXPECT_EQ(e.ejt, 0.0);  // never given
  EXPECT_EQ(e.ekt, 0.0);
}

// Values beyond any energy are passed over like unreadable ones; a line is examined up to its
// 1024th character, however long it is.
TEST(GaussianLog, AbsurdValuesAndEndlessLines) {
  test::scratch_dir dir;
  const energies e = read_log(
      " SCF Done:  E(RHF) =  -40.2\n"
      " SCF Done:  E(RHF) =  -1.0D+300\n"
      " EV= 1.5\n EV= 1e30\n" +
      std::string(2000, 'x') + " EJ= 3.0\n" +  // the key beyond the kept characters
      std::string(1000, ' ') + " EK= 2.0\n" + std::string(10000000, '7'));  // ten megabytes, no line end
  EXPECT_DOUBLE_EQ(e.ett, -40.2);
  EXPECT_DOUBLE_EQ(e.evt, 1.5);
  EXPECT_EQ(e.ejt, 0.0);
  EXPECT_DOUBLE_EQ(e.ekt, 2.0);
}

TEST(GaussianLog, NoKeysGiveZeroAndMissingFilesChangeNothing) {
  test::scratch_dir dir;
  const energies e = read_log("nothing here\n");
  EXPECT_EQ(e.ett, 0.0);
  EXPECT_EQ(e.evt, 0.0);

  general_record g;
  g.ett = 5.0;
  read_energy_values("no_such.log", g);
  EXPECT_EQ(g.ett, 5.0);
  std::filesystem::create_directory("adir");
  read_energy_values("adir", g);
  EXPECT_EQ(g.ett, 5.0);
  // A FIFO is passed over at once, never waited for.
  ASSERT_EQ(::mkfifo("pipe.log", 0600), 0);
  read_energy_values("pipe.log", g);
  EXPECT_EQ(g.ett, 5.0);
}

}  // namespace
}  // namespace quorvin
