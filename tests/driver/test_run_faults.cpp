// Inputs that once hung, exhausted memory or destroyed files, run as a user would: each must end
// with the system's own message, a nonzero status and every input file untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::read_file;


class RunFaults : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn"); }
  test::run_result run(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }
  test::scratch_dir dir_;
};

// A FIFO, a directory or a device named as an input is refused when the command line is read:
// nothing is opened (a FIFO would block for ever, /dev/zero never ends) and nothing is written.
TEST_F(RunFaults, InputsThatAreNotRegularFiles) {
  ASSERT_EQ(::mkfifo("pipe.wfn", 0600), 0);
  std::filesystem::create_directory("folder.cube");
  struct input_case {
    std::vector<std::string> args;
    std::string name;
  };
  const input_case cases[] = {
      {{"wfn:pipe.wfn", "function:elf"}, "pipe.wfn"},
      {{"wfx:pipe.wfn", "function:rho"}, "pipe.wfn"},
      {{"wfn:/dev/zero", "function:rho"}, "/dev/zero"},
      {{"input:folder.cube", "function:rho"}, "folder.cube"},
      {{"input:pipe.wfn", "function:elf"}, "pipe.wfn"},
      {{"wfn:h2o.wfn", "function:elf", "rho_file:folder.cube"}, "folder.cube"},
  };
  const std::set<std::string> before = test::file_names();
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(" ERROR: " + c.name + " is not a regular file\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos);
    EXPECT_EQ(test::file_names(), before);
  }
  EXPECT_FALSE(std::filesystem::exists("/dev/zero_rho_rho.pop"));
}

// An input whose name is a file the run deletes, empties or writes (a fixed-name file or a
// derived name) is refused before anything is touched: the input keeps its bytes.
TEST_F(RunFaults, InputsNamedLikeFilesTheRunWrites) {
  std::filesystem::copy_file(test::data_path("h2o/h2o_density.cube"), "density.cube");
  const std::string wfn = read_file("h2o.wfn");
  const std::string cube = read_file("density.cube");
  struct conflict_case {
    std::vector<std::string> args;
    std::string input;    // the input file, a copy of h2o.wfn or of the density cube
    std::string message;  // the end of the screen text
  };
  const std::string choose = ".\n Choose other names with molecule: or output:.\n";
  const conflict_case cases[] = {
      {{"wfn:data.sum", "function:elf"}, "data.sum",
       " ERROR: file name conflict: data.sum would be both the fixed-name file and the wavefunction input" + choose},
      {{"wfn:print_results", "function:elf"}, "print_results",
       " ERROR: file name conflict: print_results would be both the fixed-name file and the wavefunction input" + choose},
      {{"input:.mem_stat", "function:rho"}, ".mem_stat",
       " ERROR: file name conflict: .mem_stat would be both the fixed-name file and the cube input" + choose},
      {{"wfn:data_rho.sum", "function:rho"}, "data_rho.sum",
       " ERROR: file name conflict: data_rho.sum would be both the fixed-name file and the wavefunction input" + choose},
      {{"wfn:h2o_rho.xyz", "molecule:h2o", "function:rho"}, "h2o_rho.xyz",
       " ERROR: file name conflict: h2o_rho.xyz would be both the atoms xyz file and the wavefunction input" + choose},
  };
  for (const conflict_case& c : cases) {
    SCOPED_TRACE(c.input);
    const bool is_cube = c.args[0].rfind("input:", 0) == 0;
    test::write_file(c.input, is_cube ? cube : wfn);
    const std::set<std::string> before = test::file_names();
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_EQ(read_file(c.input), is_cube ? cube : wfn);
    EXPECT_EQ(test::file_names(), before);
    std::filesystem::remove(c.input);
  }
}

// A grid larger than the machine's memory is refused before its first array, with a screen
// message: the memory log stays empty.
TEST_F(RunFaults, GridTooLargeForTheMemory) {
  const auto r = run({"wfn:h2o.wfn", "function:elf", "sizegrid:vhigh", "writewfn:-2000,-2000,-2000,2000,2000,2000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" ERROR: the grid of "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MB of this machine.\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(".mem_stat"), "");
}

// More threads than the machine has are capped at its hardware threads, with a notice.
TEST_F(RunFaults, ThreadCountCappedAtTheHardwareThreads) {
  const auto r = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "only_grid", "proc:9999"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string notice = " proc: 9999 threads asked for, ";
  const auto at = r.out.find(notice);
  ASSERT_NE(at, std::string::npos) << r.out;
  const int hardware = std::stoi(r.out.substr(at + notice.size()));
  EXPECT_GE(hardware, 1);
  EXPECT_LT(hardware, 9999);
  EXPECT_NE(r.out.find(" hardware threads available: " + std::to_string(hardware) + " threads used.\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("h2o_rho.cube"));
}

// Counts that disagree with the file's contents are refused with the reader's bad-format
// message (the water of the package: 5 orbitals, 36 primitives).
TEST_F(RunFaults, CountsThatDisagreeWithTheContents) {
  std::string wfn = read_file("h2o.wfn");
  wfn.replace(wfn.find("GAUSSIAN              5 MOL ORBITALS"), 36, "GAUSSIAN              4 MOL ORBITALS");
  test::write_file("four.wfn", wfn);
  std::string wfx = read_file(test::data_path("h2o/h2o.wfx"));
  wfx.replace(wfx.find("<Number of Primitives>\n   36"), 28, "<Number of Primitives>\n   35");
  test::write_file("short.wfx", wfx);
  struct count_case {
    std::vector<std::string> args;
    std::string message_head;
  };
  const count_case cases[] = {
      {{"wfn:four.wfn", "function:fwv"}, " ERROR: Bad Format for the wfn file:four.wfn"},
      {{"wfx:short.wfx", "function:fwv"}, " ERROR: Bad Format for the wfx file:short.wfx"},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(c.message_head), std::string::npos) << r.out;
  }
}

// A .wfx file without the core-electron count loads as an all-electron wavefunction: the
// package's electron count and dipole of water.
TEST_F(RunFaults, WfxWithoutTheCoreElectronCount) {
  std::string wfx = read_file(test::data_path("h2o/h2o.wfx"));
  const std::size_t b = wfx.find("<Number of Core Electrons>");
  const std::size_t e = wfx.find("</Number of Core Electrons>\n") + 28;
  wfx.erase(b, e - b);
  test::write_file("nocore.wfx", wfx);
  const auto r = run({"wfx:nocore.wfx", "function:fwv"});
  ASSERT_EQ(r.status, 0) << r.out;
  // data.sum: "TOTAL_CHARGE" and "DIPOLE" (Debye) lines; the package prints 10 electrons and a
  // dipole of (0, 0, -0.865110) a.u. = 2.198907 D.
  double electrons = 0.0, dz = 0.0;
  for (const std::string& line : test::lines_of(read_file("data.sum"))) {
    if (line.rfind("TOTAL_CHARGE", 0) == 0) electrons = std::stod(line.substr(12));
    if (line.rfind("DIPOLE", 0) == 0) dz = std::stod(line.substr(36));
  }
  EXPECT_NEAR(electrons, 10.0, 1e-5);
  EXPECT_NEAR(dz, -2.198907, 2e-4);
}

}  // namespace
}  // namespace quorvin
