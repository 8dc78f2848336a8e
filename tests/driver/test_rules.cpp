// Consistency rules: per-field defaults, automatic-mode presets, refused combinations and
// the notices of disabled stages, applied to parsed command lines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/error_table.hpp"
#include "driver/parser.hpp"
#include "driver/rules.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

struct settled {
  std::unique_ptr<run_state> rs = std::make_unique<run_state>();
  driver_settings ds;
  std::string screen;
  std::string stop;  // text of the end of the run, empty when the rules passed
  int status = -1;
};

class Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"m.wfn", "m.cube", "rho.cube"}) test::write_file(f, "x\n");
  }

  // Parses `words` and applies the rules.
  static settled apply(const std::vector<std::string>& words) {
    settled s;
    std::ostringstream out;
    console screen(out);
    try {
      for (const std::string& w : words) {
        read_arg(w, s.rs->general, s.rs->wfn, s.rs->mgrid, s.rs->supermolecule, s.ds, screen);
        screen.set_quiet(!s.rs->general.noquiet);
      }
      apply_rules(s.rs->general, s.rs->wfn, s.rs->qct, s.ds, screen, 16);
    } catch (const run_stop& e) {
      s.stop = e.text();
      s.status = e.status();
    }
    s.screen = out.str();
    return s;
  }

  test::scratch_dir dir_;
};

// Each field's defaults from a wavefunction run with every threshold left at zero.
TEST_F(Rules, PerFieldDefaults) {
  struct row {
    int type;
    double thresh, thresh_assign, cp_distance, th_spurious;
  };
  const std::vector<row> rows = {
      {1, 0.001, 0.0001, 0.25, 0.001}, {2, 0.75, 0.0001, 0.5, 1e-5},  {3, 0.01, 0.01, 0.8, 0.001},
      {4, 0.01, 0.01, 0.8, 0.001},     {5, 1e-7, 1e-8, 0.6, 0.0001},  {6, 0.5, 0.01, 0.5, 0.0001},
      {7, 1e-7, 0.01, 0.1, 0.0001},    {8, 1e-6, 0.001, 0.2, 0.0001}, {9, 1e-6, 0.01, 0.2, 0.0001},
      {10, 1e-6, 0.01, 0.2, 0.0001},   {11, 0.75, 0.01, 0.5, 0.001},  {12, 0.0, 0.0, 0.0, 0.0001},
      {13, 0.001, 0.01, 0.5, 0.001},   {14, 0.001, 0.01, 0.5, 0.001},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    run_state rs;
    driver_settings ds;
    rs.general.okwfn = true;
    ds.function_type = r.type;
    std::ostringstream out;
    console screen(out);
    apply_rules(rs.general, rs.wfn, rs.qct, ds, screen, 16);
    EXPECT_EQ(rs.general.thresh, r.thresh);
    EXPECT_EQ(rs.general.thresh_assign, r.thresh_assign);
    EXPECT_EQ(rs.general.cp_distance, r.cp_distance);
    EXPECT_EQ(rs.qct.th_spurious, r.th_spurious);
  }
}

struct rule_case {
  std::vector<std::string> words;
  std::function<void(const settled&)> check;
};

TEST_F(Rules, SettingsAfterTheRules) {
  const std::vector<rule_case> cases = {
      {{"wfn:m.wfn", "function:elf", "th_assign:5"}, [](const settled& s) {
         EXPECT_EQ(s.rs->general.thresh, 0.75);
         EXPECT_DOUBLE_EQ(s.rs->general.thresh_assign, 0.0005);  // a user value stays
         EXPECT_EQ(s.ds.cp_choice, '1');
       }},
      // elx forces the critical-point threshold to 0.1 whatever was given.
      {{"wfn:m.wfn", "function:elx", "th_cp:5000"}, [](const settled& s) { EXPECT_EQ(s.rs->general.thresh, 0.1); }},
      // One orbital keeps a threshold of zero.
      {{"wfn:m.wfn", "MO:1"}, [](const settled& s) {
         EXPECT_EQ(s.rs->general.thresh, 0.0);
         EXPECT_EQ(s.ds.cp_choice, '2');
       }},
      // The density needs no second density grid; cp:o computes no field grid.
      {{"wfn:m.wfn", "function:rho", "cp:o"}, [](const settled& s) {
         EXPECT_FALSE(s.rs->general.okrho2);
         EXPECT_FALSE(s.ds.docube);
         EXPECT_EQ(s.ds.cp_choice, '3');
       }},
      // A cube alone has no density grid; with rho_file: it has one.
      {{"input:m.cube", "function:elf"}, [](const settled& s) {
         EXPECT_FALSE(s.rs->general.okrho2);
         EXPECT_TRUE(s.rs->general.oknum);
       }},
      {{"input:m.cube", "rho_file:rho.cube", "function:elf"}, [](const settled& s) { EXPECT_TRUE(s.rs->general.okrho2); }},
      // Point evaluation: one thread, no grid analysis, no VMD script ...
      {{"wfn:m.wfn", "function:rho", "val:0,0,0", "proc:8", "vmd"}, [](const settled& s) {
         const general_record& g = s.rs->general;
         EXPECT_EQ(g.nbproc, 1);
         EXPECT_FALSE(g.okbas || g.okpop || g.okvmd || s.ds.docube);
         EXPECT_EQ(g.sokcp, "n");
       }},
      // ... unless the automatic mode raises the threads and switches the script on again.
      {{"wfn:m.wfn", "function:rho", "val:0,0,0", "mode:high"}, [](const settled& s) {
         EXPECT_EQ(s.rs->general.nbproc, 16);
         EXPECT_TRUE(s.rs->general.okvmd);
       }},
      // The source function searches the critical points, but cp:n keeps the choice "2".
      {{"wfn:m.wfn", "function:elf", "source", "cp:n"}, [](const settled& s) {
         EXPECT_EQ(s.ds.cp_choice, '2');
         EXPECT_EQ(s.rs->general.sokcp, "y");
         EXPECT_EQ(s.rs->general.okcontrib, "y");
       }},
      {{"quiet", "wfn:m.wfn", "function:rho", "iqa", "option-iqa:aimall", "two-electron:disable"},
       [](const settled& s) {
         EXPECT_EQ(s.rs->general.algo, "neargrid");
         EXPECT_FALSE(s.rs->general.oktwoelectron);
         EXPECT_FALSE(s.rs->general.okiqascaled);
         EXPECT_EQ(s.screen, " Only One-Electrons will be computed.\n");  // also in quiet runs
       }},
      {{"wfn:m.wfn", "function:dld", "fukui:dd"}, [](const settled& s) { EXPECT_FALSE(s.rs->general.oksuper); }},
      {{"wfn:m.wfn", "function:cvb", "mode:low"}, [](const settled& s) { EXPECT_FALSE(s.rs->general.okvmd); }},
      // Wavefunction runs reassign every node left without a basin unless refine: says otherwise;
      // cube runs keep the neighbour refinement.
      {{"wfn:m.wfn", "function:elf"}, [](const settled& s) { EXPECT_EQ(s.rs->general.okreassign, "f"); }},
      {{"wfn:m.wfn", "function:rho", "refine:y"}, [](const settled& s) { EXPECT_EQ(s.rs->general.okreassign, "y"); }},
      {{"wfn:m.wfn", "function:rho", "refine:n"}, [](const settled& s) { EXPECT_EQ(s.rs->general.okreassign, "n"); }},
      {{"input:m.cube", "function:rho"}, [](const settled& s) { EXPECT_EQ(s.rs->general.okreassign, "y"); }},
  };
  for (const rule_case& c : cases) {
    std::string trace;
    for (const std::string& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    const settled s = apply(c.words);
    ASSERT_EQ(s.stop, "");
    c.check(s);
  }
}

TEST_F(Rules, AutomaticModePresets) {
  struct preset {
    std::string level;
    std::string sstepc, sizegrid, acc_int, algo;
    double thresh_assign;
    bool num_grad, numerical;
  };
  const std::vector<preset> presets = {
      {"vlow", "low", "vlow", "low", "ongrid", 0.009999999776482582, true, true},
      {"low", "low", "low", "low", "neargrid", 0.0003, true, true},
      {"medium", "medium", "medium", "med", "offgrid", 0.0003, false, true},
      {"high", "medium", "high", "hgh", "offgrid", 0.0003, false, false},
      {"vhigh", "high", "vhigh", "vgh", "offgrid", 0.0003, false, false},
  };
  for (const preset& p : presets) {
    SCOPED_TRACE(p.level);
    // th_assign: is overwritten by the vlow preset only.
    const settled s = apply({"wfn:m.wfn", "function:rho", "algo:ongrid", "th_assign:3", "mode:" + p.level});
    ASSERT_EQ(s.stop, "");
    const general_record& g = s.rs->general;
    EXPECT_EQ(g.sstepc, p.sstepc);
    EXPECT_EQ(s.rs->wfn.sizegrid, p.sizegrid);
    EXPECT_EQ(s.rs->wfn.acc_int, p.acc_int);
    EXPECT_EQ(g.algo, p.algo);
    EXPECT_DOUBLE_EQ(g.thresh_assign, p.thresh_assign);
    EXPECT_EQ(g.ok_num_grad, p.num_grad);
    EXPECT_EQ(g.oknum, p.numerical);
    EXPECT_EQ(g.nbproc, 16);
    EXPECT_EQ(g.okreassign, "f");
    EXPECT_TRUE(g.okvmd);
    std::string level = p.level;
    level.resize(6, ' ');
    EXPECT_EQ(s.screen, " Automatic mode enabled:" + level + "\n");
  }
  // Without the basin assignment the algorithm and the numerical gradients stay.
  const settled s = apply({"wfn:m.wfn", "function:rho", "bas:n", "mode:vlow"});
  EXPECT_EQ(s.rs->general.algo, "offgrid");
  EXPECT_FALSE(s.rs->general.ok_num_grad);
  // Another population level keeps the analytical integration.
  EXPECT_FALSE(apply({"wfn:m.wfn", "function:rho", "pop:cov", "mode:medium"}).rs->general.oknum);
}

TEST_F(Rules, RefusedCombinations) {
  struct refusal {
    std::vector<std::string> words;
    std::string text;
  };
  const std::vector<refusal> cases = {
      {{"wfn:m.wfn", "function:nci", "plot:0,0,0"}, " ERROR: Bad argument: nci not available\n"},
      {{"input:m.cube", "function:rho", "iqa"},
       " ERROR: Wavefunction (file.wfn or file.wfx) is mandatory for IQA analysis\n"},
      {{"wfn:m.wfn", "function:rho", "iqa", "periodic:y"},
       " ERROR: IQA analysis is not available for a periodic cell (periodic:y)\n"},
      {{"wfn:m.wfn", "function:elf", "source", "cp:o"},
       " ERROR: arguments conflict : source and cp:o. Please switch to cp:y\n"},
      // The stops the rules make without a numbered message name the options.
      {{"function:elf", "vmd"}, " ERROR: no input file: give a wavefunction (wfn: or wfx:) or a cube file (input:)\n"},
      {{"wfn:m.wfn", "function:fwv", "val:0,0,0"}, " ERROR: val: cannot be combined with function:fwv\n"},
      {{"wfn:m.wfn", "function:huckel", "val:0,0,0"}, " ERROR: val: cannot be combined with function:huckel\n"},
      {{"wfn:m.wfn", "input:m.cube", "function:lap"},
       " ERROR: function:lap cannot be used with both a wavefunction and input:\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.text);
    const settled s = apply(c.words);
    EXPECT_EQ(s.stop, c.text);
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(error_message(430), " ERROR: Bad argument: nci not available\n");
}

TEST_F(Rules, NoticesOfDisabledStages) {
  const settled lap = apply({"wfn:m.wfn", "function:lap"});
  EXPECT_EQ(lap.screen,
            " Critical Point Search Disabled.\n"
            " Basin Analysis Disabled.\n"
            " Population Analysis Disabled.\n");
  EXPECT_EQ(apply({"wfn:m.wfn", "function:cvb"}).screen,
            " Basin Analysis Disabled.\n"
            " Population Analysis Disabled.\n");
  EXPECT_EQ(apply({"wfn:m.wfn", "function:elf"}).screen, "");
  EXPECT_EQ(apply({"wfn:m.wfn", "function:lap", "quiet"}).screen, "");
}

}  // namespace
}  // namespace quorvin
