// Wavefunction-only runs (function:wv and fwv) on the water wavefunction, through the
// wavefunction load with the report writers plugged in as the run driver plugs them.
#include <gtest/gtest.h>

#include <cmath>

#include "integrals/populations.hpp"
#include "report/grid_summary.hpp"
#include "report/wfn_summary.hpp"
#include "report_fixture.hpp"
#include "state/errors.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// Runs a load of the water wavefunction and checks the text left in h2o.pop, h2o.xyz and data.sum.
// Each test sets one option flag first, because run() fills in the rest of the state and starts
// the load at once. The report writers reach read_wfn as callbacks in load_services, and the end
// of the run comes back as a run_stop exception whose status run() returns. The files are read
// only after that.
class WavefunctionRun : public in_temp_dir {
 protected:
  // Loads h2o.wfn as a reporting load; returns the status of the end of the run.
  int run(run_state& s) {
    s.wfn.filewfn = test::data_path("h2o/h2o.wfn");
    s.general.okwfn = true;
    s.general.outfile = "h2o.pop";
    s.general.in_name_file = "h2o";
    s.general.nbarg = 2;
    s.general.arguments = {"wfn:h2o.wfn", "function:xx"};
    s.general.noquiet = false;
    report.open(s.general.outfile);
    // Electron count trace(P S), as the run driver binds it.
    services.charge = [&s] { return charge(s.general, s.wfn, s.supermolecule); };
    load_services sv;
    sv.report = report.stream();
    test::call_io io(s.general);
    // The callbacks hold references to s, io and the fixture's own report and services, so all of
    // these have to outlive the read_wfn call below.
    sv.print_atoms = [&] { print_atoms(s.general, report, io.screen()); };
    sv.print_wfn = [&] { print_wfn(s.general, s.wfn, s.supermolecule, report, services); };
    sv.end_wv = [&] { end_wv(s.general, s.wfn, s.mgrid, s.qct, s.supermolecule, report, io.screen(), services); };
    try {
      read_wfn(s.general, s.wfn, s.supermolecule, io.screen(), true, sv);
    } catch (const run_stop& e) {
      return e.status();
    }
    // Reached only when read_wfn returns without throwing run_stop, that is, when the load did not
    // end the run.
    return -1;
  }
  report_file report;
  report_services services;
};

TEST_F(WavefunctionRun, FunctionWvWritesAtomTableXyzAndSummaries) {
  run_state s;
  s.general.okwv = true;
  EXPECT_EQ(run(s), exit_ok);
  const std::string pop = read_file("h2o.pop");
  EXPECT_NE(pop.find("Center   1   O " + rj("0.00000", 12) + rj("0.00000", 12) + rj("0.20517", 12) +
                     "  Z= 8  mass="),
            std::string::npos)
      << pop;
  // The hydrogen line stops right after Z, while the oxygen line above goes on with a mass field.
  EXPECT_NE(pop.find("Center   3   H " + rj("0.75407", 12) + rj("0.00000", 12) + rj("-0.46484", 12) + "  Z= 1\n"),
            std::string::npos)
      << pop;
  // With okwv alone the analysis block must stay out of the report.
  EXPECT_EQ(pop.find("WAVEFUNCTION ANALYSIS"), std::string::npos);
  // The closing line is 22 characters long with its newline, so this also proves that nothing
  // follows it.
  EXPECT_EQ(pop.substr(pop.size() - 22), "  Normal Termination.\n");
  // Index 2 is the first atom, after the count and a blank line. The report shows z as 0.20517
  // bohr; times 0.52917706 that is about 0.10857 Angstrom.
  EXPECT_EQ(lines_of(read_file("h2o.xyz"))[2], "O  " + rj("0.00000000", 20) + rj("0.00000000", 20) + rj("0.10857200", 20));
  const std::string sum = read_file("data.sum");
  EXPECT_EQ(sum.substr(0, 22), "    3 atomic centres.\n");
  EXPECT_NE(sum.find("  1 O  " + rj("0.0000", 12) + rj("0.0000", 12) + rj("0.2052", 12) + "\n"), std::string::npos);
  EXPECT_NE(sum.find("OUTPUT FILES : \n"), std::string::npos);
}

TEST_F(WavefunctionRun, FunctionFwvWritesTheWavefunctionBlock) {
  run_state s;
  s.general.okfwv = true;
  EXPECT_EQ(run(s), exit_ok);
  const std::string pop = read_file("h2o.pop");
  EXPECT_NE(pop.find("   5 molecular orbitals/2c-spinors\n  36 primitive functions\n   3 atomic centres\n"
                     "   1 inner molecular orbitals/2c-spinors\n  Restricted closed-shell wavefunction \n"),
            std::string::npos)
      << pop;
  // Five orbitals with two electrons each give 10.000.
  EXPECT_NE(pop.find(" Total Population from occupations: " + rj("10.000", 12) + "\n"), std::string::npos);
  // Orbital energies of the file; the HOMO is -0.49821 hartree.
  EXPECT_NE(pop.find(rj("-0.498", 12) + "\n"), std::string::npos) << pop;
  // Electron count from the primitives: 10 electrons.
  EXPECT_NE(pop.find(" Total population from integrated density: " + rj("10.0000", 20) + "\n"), std::string::npos);
  // The count is also stored in the state, where it is checked more tightly than the four decimals
  // printed in the report.
  EXPECT_NEAR(s.general.total_charge, 10.0, 1e-7);
  const std::string sum = read_file("data.sum");
  EXPECT_NE(sum.find("    5 molecular orbitals.\n   36 primitive functions.\n"), std::string::npos);
  EXPECT_NE(sum.find("TOTAL_CHARGE" + rj("10.00000", 15) + "\n"), std::string::npos) << sum;
}

}  // namespace
}  // namespace quorvin
