// Runs of quorvin2 on water that leave VMD state scripts: each script is named after the run's
// files, has its line count, runs in tclsh with stubbed VMD commands, and every file it loads is
// on disk after the run.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"
#include "visual/vmd_harness.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::summary_lines;

struct script_run {
  const char* what;
  std::string wavefunction;       // copied into the run's directory from tests/data/h2o
  std::vector<std::string> args;  // after wfn:<wavefunction>
  std::string script;
  std::size_t lines;
  std::vector<std::string> loaded;  // "file" summary lines: molecule, type, data sets, name
};

test::run_result run_quorvin(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }

void check_script(const script_run& c) {
  ASSERT_TRUE(fs::exists(c.script));
  EXPECT_FALSE(fs::exists(c.script + ".part"));
  EXPECT_EQ(lines_of(read_file(c.script)).size(), c.lines);
  if (!test::have_tclsh()) return;
  const test::run_result tcl = test::run_vmd_script(c.script);
  EXPECT_EQ(tcl.status, 0) << tcl.out;  // also fails when a loaded file is not there
  EXPECT_EQ(summary_lines(tcl, "file"), c.loaded);
}

TEST(VmdRuns, WaterScripts) {
  const script_run cases[] = {
      {"MEP with vmd", "h2o.wfn", {"function:mep", "vmd"}, "h2o_mep.vmd", 646,
       {"file 0 cube 1 h2o_rho.cube", "file 0 xyz 1 h2o_mep.xyz", "file 0 cube 2 h2o_mep.cube", "file 1 xyz 0 h2o_mep.xyz"}},
      {"orbital 3 with vmd", "h2o.wfn", {"MO:3", "vmd"}, "h2o_mobas.vmd", 626,
       {"file 0 cube 1 h2o_mobas_1.cube", "file 0 cube 2 h2o_mobas_2.cube"}},
      {"NCI", "h2o.wfn", {"function:nci"}, "h2o_nci.vmd", 601,
       {"file 0 cube 1 h2o_nci.cube", "file 0 cube 2 h2o_lambda.cube"}},
      {"density with the dual descriptor", "h2o_virtual.wfn", {"function:rho", "fukui:dd", "cp:n"},
       "h2o_virtual_rho_dd.vmd", 646,
       {"file 0 cube 1 h2o_virtual_rho.cube", "file 0 xyz 1 h2o_virtual_rho.xyz", "file 0 cube 2 h2o_virtual_dd.cube",
        "file 1 xyz 0 h2o_virtual_rho.xyz"}},
      {"dual descriptor", "h2o_virtual.wfn", {"function:dld"}, "h2o_virtual_dd.vmd", 626,
       {"file 0 cube 1 h2o_virtual_dd_1.cube", "file 0 cube 2 h2o_virtual_dd_2.cube"}},
  };
  for (const script_run& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    fs::copy_file(test::data_path("h2o/" + c.wavefunction), c.wavefunction);
    std::vector<std::string> args = {"wfn:" + c.wavefunction};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("sizegrid:vlow");
    const test::run_result r = run_quorvin(args);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find(" Normal Termination."), std::string::npos) << r.out;
    check_script(c);
    // Every one of these runs has VMD output on: the manifest names the script.
    EXPECT_NE(read_file("data.sum").find("OUTPUT: " + c.script + " VMD_VISUALIZATION_FILE\n"), std::string::npos);
  }
}

// A plot run on an MEP cube with its density cube writes no atoms xyz file: the script shows the
// density coloured by the potential and names no xyz file.
TEST(VmdRuns, MepCubePlotRunLoadsOnlyTheCubes) {
  scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  ASSERT_EQ(run_quorvin({"wfn:h2o.wfn", "function:mep", "sizegrid:vlow"}).status, 0);
  fs::remove("h2o_mep.xyz");
  fs::remove("h2o_mep.vmd");
  const test::run_result r =
      run_quorvin({"input:h2o_mep.cube", "rho_file:h2o_rho.cube", "function:mep", "plot:0,0,0,1,1,1,20,1d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists("h2o_mep.xyz"));
  check_script({"", "", {}, "h2o_mep.cube.vmd", 603, {"file 0 cube 1 h2o_rho.cube", "file 0 cube 2 h2o_mep.cube"}});
}

// Without vmd an orbital run writes neither the two part cubes nor their script.
TEST(VmdRuns, OrbitalWithoutVmdWritesNoScript) {
  scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  ASSERT_EQ(run_quorvin({"wfn:h2o.wfn", "MO:3", "sizegrid:vlow"}).status, 0);
  for (const auto& f : fs::directory_iterator("."))
    EXPECT_NE(f.path().extension(), ".vmd") << f.path();
  EXPECT_FALSE(fs::exists("h2o_mobas_1.cube"));
}

}  // namespace
}  // namespace quorvin
