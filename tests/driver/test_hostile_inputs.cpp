// Inputs that blocked a reader, made a small file allocate gigabytes, or carried numbers that ran
// through to NaN under "Normal Termination.", run as a user would: each ends quickly, in little
// memory, with the reader's message and a nonzero status; numbers wider than their fields are
// written in full.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_driver.hpp"
#include "numerics/formatted_io.hpp"
#include "support/bounded_run.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::read_file;
using test::write_file;

// Resident memory a run of these small inputs stays under (a quorvin2 run on water needs a few
// tens of megabytes; the sanitizer build maps its shadow on top).
long memory_bound_kb() {
#if defined(__SANITIZE_ADDRESS__)
  return 1024L * 1024;
#else
  return 200L * 1024;
#endif
}

class HostileInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    std::filesystem::copy_file(test::data_path("h2o/h2o.wfx"), "h2o.wfx");
  }
  test::bounded_result run(const std::vector<std::string>& args) {
    test::bounded_result r = test::run_bounded(QUORVIN2_EXE, args, 60);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_LT(r.peak_rss_kb, memory_bound_kb()) << r.out;
    return r;
  }
  test::scratch_dir dir_;
};

// The reaction-path file of two helium atoms (two s primitives each) with `structures`
// structures announced and one written.
std::string helium_path(const std::string& structures) {
  return structures +
         " 2\n1 1\n2 2\n2 2\n1 2\n--\n1 1 2 2\n--\nHe He\n--\n2.0 2.0\n--\n1 1 2 2\n--\n1 1 1 1\n--\n"
         "3.0 0.6 3.0 0.6\n--\n2.0 0.0 2.0 0.0\n--\n-0.90 0.30 -0.85 0.35\n--\n"
         "-2.8, -2.8, -5.71\n--\n0.0 0.0\n--\n0.0 0.0\n--\n0.0 4.0\n--\n"
         "0.3 0.7 0 0\n--\n1.2 -0.9 0 0\n--\n0 0 0.3 0.7\n--\n0 0 1.2 -0.9\n--\n";
}

// Side inputs that are FIFOs: every reader refuses them at once (none waits for a writer), and
// the optional Gaussian log is passed over like a missing one.
TEST_F(HostileInputs, SideInputsThatAreFifos) {
  write_file("he2.txt", helium_path("1"));
  struct fifo_case {
    std::string fifo;
    std::vector<std::string> args;
    std::string message;  // empty: the run goes on
  };
  const fifo_case cases[] = {
      {"repulsive.txt", {"react:he2.txt", "quiet"}, " ERROR: repulsive.txt is not a regular file\n"},
      {"h2o_ldm.txt", {"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "readldm"},
       " ERROR: h2o_ldm.txt is not a regular file\n"},
      {".syn", {"wfn:h2o.wfn", "function:elf", "sizegrid:vlow"}, " ERROR: .syn is not a regular file\n"},
      {"h2o_elf_cpelf.xyz", {"wfn:h2o.wfn", "function:elf", "sizegrid:vlow", "cp:n"},
       " ERROR: h2o_elf_cpelf.xyz is not a regular file\n"},
      {".non_assign.txt", {"wfn:h2o.wfn", "function:elf", "sizegrid:vlow", "ML"},
       " ERROR: .non_assign.txt is not a regular file\n"},
      {"atoms.dat", {"wfn:h2o.wfn", "cut_atoms"}, " ERROR: atoms.dat is not a regular file\n"},
      {"h2o.log", {"wfn:h2o.wfn", "function:fwv", "gaussian:h2o.log"}, ""},
  };
  for (const fifo_case& c : cases) {
    SCOPED_TRACE(c.fifo);
    std::filesystem::remove(c.fifo);  // a file an earlier run wrote
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0);
    const auto r = run(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Normal Termination"), std::string::npos) << r.out;
    }
    std::filesystem::remove(c.fifo);
  }
}

// Inputs without read permission: every reader says that the file cannot be opened (status 2),
// as the VASP reader does, in place of a bad format or a missing file. The programs run without
// the capabilities that let root read any file, so the permission bits count in every run.
TEST_F(HostileInputs, UnreadableInputsCannotBeOpened) {
  std::filesystem::copy_file(test::data_path("h2o/h2o_density.cube"), "h2o_density.cube");
  std::filesystem::copy_file(test::data_path("h2o_planewave/CHGCAR"), "CHGCAR");
  struct unreadable_case {
    std::string exe;
    std::vector<std::string> args;
    std::string file;
  };
  const unreadable_case cases[] = {
      {QUORVIN2_EXE, {"wfn:h2o.wfn", "function:wv"}, "h2o.wfn"},
      {QUORVIN2_EXE, {"wfx:h2o.wfx", "function:wv"}, "h2o.wfx"},
      {QUORVIN2_EXE, {"input:h2o_density.cube", "function:rho"}, "h2o_density.cube"},
      {QUORVIN2_EXE, {"input:CHGCAR", "CAR:2", "function:rho"}, "CHGCAR"},
      {CELVOX_EXE, {"CHGCAR", "rho", "2"}, "CHGCAR"},
  };
  test::child_limit without_override;
  without_override.obey_permissions = true;
  for (const unreadable_case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(::chmod(c.file.c_str(), 0), 0);
    const test::bounded_result r = test::run_bounded(c.exe, c.args, 60, without_override);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(" ERROR: " + c.file + " cannot be opened\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Bad Format"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
    ASSERT_EQ(::chmod(c.file.c_str(), 0644), 0);
  }
}

// Files of a few megabytes whose counts announce millions of entries: refused from the counts,
// before anything is sized by them.
TEST_F(HostileInputs, SmallFilesAnnouncingHugeCounts) {
  // Two million nuclei announced, two million line ends written: enough lines, not enough text.
  write_file("nuclei.wfn", "title\nGAUSSIAN 1 MOL ORBITALS 1 PRIMITIVES 2000000 NUCLEI\n" + std::string(2000000, '\n'));
  write_file("structures.txt", helium_path("2000000000"));
  std::string sites = "1 2\n1 1\n0 0\n0 0\n1 2\n--\n\n--\nC O\n--\n6.0 8.0\n--\n0 0\n--\n0 0\n--\n0 2.2\n--\n"
                      "2000000000 1\n0 0 0\nA1 0 0 0 -0.3\n";
  write_file("sites.txt", sites);
  std::string primitives = helium_path("1");
  primitives.replace(primitives.find("2 2\n2 2\n"), 8, "2 2\n2000000 2000000\n");
  write_file("primitives.txt", primitives);
  struct count_case {
    std::vector<std::string> args;
    std::string message;
  };
  const count_case cases[] = {
      {{"wfn:nuclei.wfn", "function:wv"}, " ERROR: Bad Format for the wfn file:nuclei.wfn"},
      {{"wfn:nuclei.wfn", "function:rho"}, " ERROR: Bad Format for the wfn file:nuclei.wfn"},
      {{"react:structures.txt", "quiet"},
       " ERROR: the file structures.txt ends before its structures: 2000000000 of them take at least"},
      {{"react_dd:sites.txt", "quiet"}, " ERROR: the file sites.txt ends before its structures: 1 of them take at least"},
      {{"react:primitives.txt", "quiet"},
       " ERROR: the file primitives.txt ends before the groups of its 2 atoms, 4 orbitals and 4000000 primitives"},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// Numbers beyond what a molecule or a grid can hold are refused where they are read, with the
// reader's message; none reaches a report.
TEST_F(HostileInputs, AbsurdNumbersAreRefusedWhenRead) {
  std::string wfn = read_file("h2o.wfn");
  std::string exponent = wfn, coefficient = wfn;
  exponent.replace(exponent.find("5.4846717E+03"), 13, "1.000000E+300");
  coefficient.replace(coefficient.find("8.27262724E-01"), 14, "1.0000000E+300");
  write_file("exponent.wfn", exponent);
  write_file("coefficient.wfn", coefficient);
  std::string wfx = read_file("h2o.wfx");
  const std::size_t exps = wfx.find("<Primitive Exponents>");
  const std::size_t first = wfx.find_first_of("0123456789", exps + 22);
  wfx.replace(first, wfx.find_first_of(" \n", first) - first, "1e300");
  write_file("exponent.wfx", wfx);
  std::string cube = read_file(test::data_path("h2o/h2o_density.cube"));
  std::size_t at = 0;
  for (int line = 0; line < 12; ++line) at = cube.find('\n', at) + 1;
  const std::size_t value = cube.find_first_not_of(' ', at);
  cube.replace(value, cube.find(' ', value) - value, "1.00000E+30");
  write_file("hot.cube", cube);
  struct value_case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const value_case cases[] = {
      {{"wfn:exponent.wfn", "function:rho", "sizegrid:vlow"}, 2, " ERROR: Bad Format for the wfn file:exponent.wfn"},
      {{"wfn:coefficient.wfn", "function:rho", "sizegrid:vlow"}, 2,
       " ERROR: Bad Format for the wfn file:coefficient.wfn"},
      {{"wfx:exponent.wfx", "function:rho", "sizegrid:vlow"}, 2, " ERROR: Bad Format for the wfx file:exponent.wfx"},
      {{"input:hot.cube", "function:rho"}, 2, " ERROR: bad value in cube file hot.cube, line 13: 1.00000E+30\n"},
      {{"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "move:1e300,0,0"}, 1,
       " Format ERROR : Translatation/Rotation parameters\n"},
      {{"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "move:1e20,0,0"}, 1,
       " Format ERROR : Translatation/Rotation parameters\n"},
      {{"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "move:0,0,9999.9"}, 1,
       " ERROR: move: takes atom 1 beyond  1.00E+04 bohr from the origin\n"},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Normal Termination"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NaN"), std::string::npos);
  }
  // A translation within the box moves the molecule and the run ends normally.
  const auto moved = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "move:100,0,0"});
  EXPECT_EQ(moved.status, 0) << moved.out;
}

// The first primitive of water (an s function on the oxygen, exponent 5484.6717) changed in the
// file text: its exponent, or its coefficient in the first orbital.
std::string water_with_first_primitive(const std::string& exponent, const std::string& coefficient = {}) {
  std::string wfn = read_file(test::data_path("h2o/h2o.wfn"));
  if (!exponent.empty()) wfn.replace(wfn.find("5.4846717E+03"), 13, exponent);
  if (!coefficient.empty()) wfn.replace(wfn.find("  8.27262724E-01"), 16, coefficient);
  return wfn;
}

// Integral of (c exp(-a r^2))^2 over space: c^2 (pi / 2a)^(3/2).
double gaussian_square(double c, double a) { return c * c * std::pow(std::acos(-1.0) / (2.0 * a), 1.5); }

// Values inside the reader limits that give water a density no molecule has: an exponent of
// 1e-300 (an infinite population), a coefficient of 1e5 or an exponent of 1e-6 (a primitive
// holding a hundred thousand or billions of electrons). Every kind of run that loads the
// wavefunction ends at the load with the message naming both counts, status 1, no
// "Normal Termination." and no summaries.
TEST_F(HostileInputs, DensitiesNoMoleculeHasEndAtTheLoad) {
  write_file("tiny.wfn", water_with_first_primitive("1.0000000-300"));
  write_file("coefficient.wfn", water_with_first_primitive({}, "  1.00000000E+05"));
  write_file("diffuse.wfn", water_with_first_primitive("1.0000000E-06"));
  write_file("atoms.dat", "2\n");
  // The electrons of the changed primitive alone (its coefficients in the five doubly occupied
  // orbitals of the file: 0.827262724, -0.174275639, 0, -0.0607907054, 0, or 1e5 in place of the
  // first); its overlaps with the other primitives add less than 0.1 % to them.
  const double diffuse = 2.0 * (gaussian_square(0.827262724, 1e-6) + gaussian_square(0.174275639, 1e-6) +
                                gaussian_square(0.0607907054, 1e-6));
  const double heavy = 2.0 * gaussian_square(1e5, 5484.6717);
  struct density_case {
    std::vector<std::string> args;
    double electrons;  // 0: not a finite number
  };
  const density_case cases[] = {
      {{"wfn:tiny.wfn", "function:fwv"}, 0.0},
      {{"wfn:tiny.wfn", "function:awv"}, 0.0},
      {{"wfn:coefficient.wfn", "function:rho", "sizegrid:vlow"}, heavy},
      {{"wfn:coefficient.wfn", "function:fwv"}, heavy},
      {{"wfn:diffuse.wfn", "function:elf", "sizegrid:vlow", "only_grid"}, diffuse},
      {{"wfn:diffuse.wfn", "cut_atoms"}, diffuse},
  };
  const std::string tail = ": the input holds values out of range, and the run has no results.\n";
  for (const density_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::filesystem::remove("data.sum");
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Normal Termination"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists("data.sum"));
    if (c.electrons == 0.0) {
      EXPECT_TRUE(r.out.ends_with(" ERROR: the total population of the wavefunction is not a finite number (infinite)" + tail))
          << r.out;
      continue;
    }
    const std::string head = " ERROR: the density of the wavefunction integrates to ";
    const std::size_t at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(" electrons, more than 1 % above the 10.0000 of its occupations" + tail)) << r.out;
    const double count = std::stod(r.out.substr(at + head.size()));
    EXPECT_NEAR(count, c.electrons, 5e-3 * c.electrons) << r.out;
  }
  // The report of a run that got that far holds the message in place of "Normal Termination.".
  const std::string report = read_file("coefficient_rho_rho.pop");
  EXPECT_NE(report.find(" ERROR: the density of the wavefunction integrates to "), std::string::npos);
  EXPECT_EQ(report.find("Normal Termination"), std::string::npos);
}

// Numbers wider than their fields are written in full and the run goes on: a potential cube of
// one hydrogen on 5 x 5 x 5 nodes of 0.2 bohr with one node of 1.1e12 (its grid statistics), and a
// nuclear charge of 1000 (the reader's limit) in the "f5.1" field of a reduced wavefunction,
// which then loads again with that charge.
TEST_F(HostileInputs, NumbersTooWideForTheirFieldsAreWrittenInFull) {
  std::string cube = " tiny cube\n one hot node\n    1    0.000000    0.000000    0.000000\n"
                     "    5    0.200000    0.000000    0.000000\n    5    0.000000    0.200000    0.000000\n"
                     "    5    0.000000    0.000000    0.200000\n    1    1.000000    0.400000    0.400000    0.400000\n";
  // The nodes as the grid holds them (single precision), the hot one and their sum.
  double hot = 0.0, sum = 0.0;
  for (int n = 0; n < 125; ++n) {
    const double r = 0.2 * std::sqrt((n / 25 - 2) * (n / 25 - 2) + (n / 5 % 5 - 2) * (n / 5 % 5 - 2) + (n % 5 - 2) * (n % 5 - 2));
    const std::string value = fmt_e(n == 62 ? std::ldexp(1.0, 40) : std::exp(-2.0 * r), 13, 5, 1);
    const double node = static_cast<float>(*parse_real(value));
    if (n == 62) hot = node;
    sum += node;
    cube += value + (n % 5 == 4 ? "\n" : "");
  }
  write_file("hot.cube", cube);
  const auto r = run({"input:hot.cube", "function:mep"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string report = read_file("hot_mep.pop");
  EXPECT_TRUE(report.ends_with(" Normal Termination.\n")) << report;
  // " minvalue: f15.5 maxvalue: f15.5" and " average: f15.5 ...": exponent forms in the 15 columns
  // (ten digits), within half a unit of their last digit of the node and of the mean of the nodes.
  const std::size_t at = report.find(" maxvalue:"), mean = report.find(" average:");
  ASSERT_NE(at, std::string::npos) << report;
  ASSERT_NE(mean, std::string::npos) << report;
  const std::string maxvalue = report.substr(at + 10, 15), average = report.substr(mean + 11, 15);
  for (const std::string& field : {maxvalue, average}) {
    EXPECT_EQ(field[0], ' ') << field;
    EXPECT_NE(field.find('E'), std::string::npos) << field;
  }
  EXPECT_NEAR(*parse_real(maxvalue), hot, 500.0) << maxvalue;
  EXPECT_NEAR(*parse_real(average), sum / 125.0, 0.5) << average;

  std::string wfn = read_file("h2o.wfn");
  wfn.replace(wfn.find("CHARGE =  8.0"), 13, "CHARGE = 1000.0");
  write_file("heavy.wfn", wfn);
  write_file("atoms.dat", "2\n");
  const auto cut = run({"wfn:heavy.wfn", "cut_atoms"});
  EXPECT_EQ(cut.status, 0) << cut.out;
  const std::string reduced = read_file("heavy_reduce.wfn");
  EXPECT_NE(reduced.find("\n  O    1    (CENTRE  1)         0.00000000        0.00000000        0.20517141  CHARGE = 1.E3\n"),
            std::string::npos)
      << reduced;
  const auto again = run({"wfn:heavy_reduce.wfn", "function:fwv"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(test::value_after(read_file("heavy_reduce_rho_rho.pop"), " Sum of Nuclear charges ="), 1001.0);
}

// Points of val: and corners of plot: are held to the room of the nuclei like the molecule of
// move:, with its message; a point inside it is evaluated.
TEST_F(HostileInputs, PointsBeyondTheRoomOfTheNucleiAreRefused) {
  struct point_case {
    std::string word;
    std::string message;  // empty: the run ends normally
  };
  const std::string beyond = " beyond  1.00E+04 bohr from the origin\n";
  const point_case cases[] = {
      {"val:1e5,0,0", " ERROR: val: puts the point" + beyond},
      {"val:0,0,-1e300", " ERROR: val: puts the point" + beyond},
      {"val:0,0,-9999", ""},
      {"plot:0,0,-2,0,0,1e5,20", " ERROR: plot: puts zmax" + beyond},
      {"plot:-1e300,0,0,2,0,0,20", " ERROR: plot: puts xmin" + beyond},
  };
  for (const point_case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto r = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", c.word});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_EQ(r.out.find("Normal Termination"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NaN"), std::string::npos);
  }
}

// The end of a run checks its key results: any that is not a finite number is named, and the
// run then ends with status 1 instead of "Normal Termination.".
TEST(KeyResults, NonFiniteResultsAreNamed) {
  // A run of two basins with finite results, changed by `change`.
  const auto fault = [](const std::function<void(run_state&)>& change) {
    auto rs = std::make_unique<run_state>();
    rs->mgrid.nbas = 2;
    rs->qct.bas.resize(3);
    rs->qct.bas[1].pop = 7.9;
    rs->qct.bas[2].pop = 1.1;
    rs->general.total_energy = -76.0;
    rs->general.total_charge = 10.0;
    change(*rs);
    return key_result_fault(*rs);
  };
  EXPECT_EQ(fault([](run_state&) {}), "");
  EXPECT_EQ(key_result_fault(*std::make_unique<run_state>()), "");
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::string tail = "): the input holds values out of range, and the run has no results.\n";
  EXPECT_EQ(fault([&](run_state& r) { r.general.total_charge = nan; }),
            " ERROR: the total population of the wavefunction is not a finite number (NaN" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.qct.bas[2].pop = inf; }),
            " ERROR: the population of basin 2 is not a finite number (infinite" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.general.total_energy = -inf; }),
            " ERROR: the total energy is not a finite number (infinite" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.qct.bas[1].vee = nan; }),
            " ERROR: an IQA energy of basin 1 is not a finite number (NaN" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.general.condrho = inf; }),
            " ERROR: the condensation of the electron density is not a finite number (infinite" + tail);
  // The molecular properties of the wavefunction block, the whole result of function:fwv and awv.
  EXPECT_EQ(fault([&](run_state& r) { r.general.traceless_qua[2][2] = nan; }),
            " ERROR: the quadrupole moment is not a finite number (NaN" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.general.dipolez = -inf; }),
            " ERROR: the dipole moment is not a finite number (infinite" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.general.ken = inf; }),
            " ERROR: the kinetic energy is not a finite number (infinite" + tail);
  EXPECT_EQ(fault([&](run_state& r) { r.supermolecule.chargemb = nan; }),
            " ERROR: a fragment population is not a finite number (NaN" + tail);
  EXPECT_EQ(fault([&](run_state& r) {
              r.general.natoms = 3;
              r.general.atoms.resize(3);
              r.general.atoms[0].q_mulliken = -inf;
            }),
            " ERROR: the Mulliken charge of atom 1 is not a finite number (infinite" + tail);
  // Two finite populations whose sum overflows.
  EXPECT_EQ(fault([](run_state& r) { r.qct.bas[1].pop = r.qct.bas[2].pop = 1e308; }),
            " ERROR: the total population of the basins is not a finite number (infinite" + tail);
}

}  // namespace
}  // namespace quorvin
