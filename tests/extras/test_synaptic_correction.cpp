// Synaptic-order correction of ELF basins from their atomic contributions: the revised codes
// and names on a table of hand-made basins, and the files rewritten on a small grid.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "extras/synaptic_correction.hpp"
#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"
#include "visual/vmd_scripts.hpp"

namespace quorvin {
namespace {

using namespace test;

// Atoms C1 N2 C3 O4 C5 C6 H7.
general_record seven_atoms() {
  general_record g;
  const std::pair<const char*, int> atoms[] = {{"C", 6}, {"N", 7}, {"C", 6}, {"O", 8}, {"C", 6}, {"C", 6}, {"H", 1}};
  for (const auto& [name, z] : atoms) {
    atom a;
    a.name = name;
    a.z = z;
    g.atoms.push_back(a);
  }
  g.natoms = 7;
  return g;
}

struct basin_case {
  const char* name;                    // name before the correction
  int code;                            // synaptic code before
  std::map<int, double> contributions;  // atom number -> electrons
  int want_code;
  const char* want_name;
};

// One basin per case, in table order.
void fill(qct_record& q, const std::vector<basin_case>& cases) {
  const std::size_t n = cases.size();
  q.bas.assign(n + 1, basin{});
  q.attractor.assign(n + 1, critical_points{});
  q.atom_contrib.assign(n + 2, std::vector<double>(9, 0.0));
  for (std::size_t i = 1; i <= n; ++i) {
    q.bas[i].name = cases[i - 1].name;
    q.attractor[i].synaptic = cases[i - 1].code;
    for (const auto& [atom, e] : cases[i - 1].contributions) q.atom_contrib[i][static_cast<std::size_t>(atom)] = e;
  }
}

TEST(SynapticCorrection, RevisedCodesAndNames) {
  const std::vector<basin_case> cases = {
      {"V(C1)", 1, {{1, 0.9}, {4, 0.4}}, 3, "V(C1,O4)"},
      {"V(C3,H7)", 2, {{7, 0.5}, {3, 0.1}}, 5, "V(H7)"},
      {"V(N2,C3)", 3, {{2, 1.2}}, 1, "V(N2)"},
      {"V(C1)", 1, {{1, 0.15}, {2, 0.1500001}}, 1, "V(C1)"},        // exactly 0.15 does not count
      {"V(C6)", 1, {{6, 0.9}, {3, 0.2}, {5, 0.5}}, 3, "V(C3,C5)"},  // the two lowest-numbered contributors
      {"V(C1,C3)", 3, {}, 1, "V(C1,C3)"},                           // no contributor: the name is kept
      {"C(C1)", 5, {{1, 1.0}, {2, 1.0}}, 5, "C(C1)"},
      {"X", 4, {{1, 1.0}}, 4, "X"},
      {"V(C1,N2)", 3, {{1, 0.8}, {2, 0.7}, {3, 0.15}}, 3, "V(C1,N2)"},
  };
  const general_record g = seven_atoms();
  qct_record q;
  fill(q, cases);
  EXPECT_TRUE(revise_synaptic_orders(g, static_cast<int>(cases.size()), q));
  for (std::size_t i = 1; i <= cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.attractor[i].synaptic, cases[i - 1].want_code);
    EXPECT_EQ(q.bas[i].name, cases[i - 1].want_name);
  }
  // Atom numbers beyond three digits are written whole; names keep 16 characters.
  general_record many;
  many.natoms = 1200;
  many.atoms.resize(1200);
  many.atoms[1100].name = "Cl";
  many.atoms[1150].name = "Br";
  qct_record big;
  big.bas.resize(2);
  big.attractor.resize(2);
  big.attractor[1].synaptic = 1;
  big.atom_contrib.assign(2, std::vector<double>(1202, 0.0));
  big.atom_contrib[1][1101] = big.atom_contrib[1][1151] = 1.0;
  EXPECT_TRUE(revise_synaptic_orders(many, 1, big));
  EXPECT_EQ(big.bas[1].name, "V(Cl1101,Br1151)");
}

// A 3 x 3 x 3 grid whose node n lies in basin n % 3 + 1, field 0.5 + 0.01 n.
struct elf_run {
  general_record g = seven_atoms();
  mgrid_record m;
  qct_record q;
  report_file report;
  elf_run() {
    g.okelf = true;
    g.nbproc = 3;
    m.npx = m.npy = m.npz = 3;
    m.npxyz = 27;
    m.sx = {0.5, 0.0, 0.0};
    m.sy = {0.0, 0.5, 0.0};
    m.sz = {0.0, 0.0, 0.5};
    m.gr.resize(27);
    m.grf.resize(27);
    for (int n = 0; n < 27; ++n) {
      m.gr[static_cast<std::size_t>(n)].code = n % 3 + 1;
      m.grf[static_cast<std::size_t>(n)] = 0.5f + 0.01f * static_cast<float>(n);
    }
    m.nbas = 3;
    m.filesyn = "t_elf_esyn.cube";
    m.filesyntype = elf_type_names("t_elf_ebas.sbf");
    fill(q, {{"V(C1)", 1, {{1, 0.9}, {4, 0.4}}, 3, ""}, {"V(C1,O4)", 3, {}, 1, ""}, {"C(C1)", 5, {{1, 2.0}}, 5, ""}});
    report.open("t.pop");
  }
};

// The values of a cube file written by the run (its header: two titles, the origin line, three
// axis lines and one line per atom).
std::vector<double> cube_values(const std::string& name, int natoms) {
  const auto lines = lines_of(read_file(name));
  std::vector<double> v;
  for (std::size_t l = 6 + static_cast<std::size_t>(natoms); l < lines.size(); ++l) {
    std::istringstream in(lines[l]);
    for (std::string t; in >> t;) v.push_back(parse_real(t).value_or(-999.0));
  }
  return v;
}

TEST(SynapticCorrection, RewritesTheSynapticCubeTheTypeCubesAndTheScript) {
  scratch_dir dir;
  elf_run r;
  const std::string screen = console_of([&](console& c) { correction_synaptic_order(r.g, r.m, r.q, r.report, c); }, true);
  r.report.close();
  EXPECT_TRUE(r.g.correction_synaptic);
  // The notice also in quiet runs, the script line of the basin-type writer after it.
  EXPECT_EQ(screen.substr(0, 52), " Synaptic Order Corrected From QTAIM Contributions.\n");
  EXPECT_NE(read_file("t.pop").find(" Synaptic Order Corrected From QTAIM Contributions.\n"), std::string::npos);

  const int order_of_basin[4] = {0, 3, 1, 5};
  const std::vector<double> syn = cube_values("t_elf_esyn.cube", 7);
  ASSERT_EQ(syn.size(), 27u);
  for (int n = 0; n < 27; ++n) EXPECT_EQ(syn[static_cast<std::size_t>(n)], order_of_basin[n % 3 + 1]) << n;
  for (int t = 1; t <= 5; ++t) {
    SCOPED_TRACE(t);
    const std::vector<double> v = cube_values("t_elf_ebas_" + std::to_string(t) + ".cube", 7);
    ASSERT_EQ(v.size(), 27u);
    for (int n = 0; n < 27; ++n) {
      const double want = order_of_basin[n % 3 + 1] == t ? 0.5 + 0.01 * n : 0.0;
      EXPECT_NEAR(v[static_cast<std::size_t>(n)], want, 1e-5) << n;
    }
  }
  EXPECT_EQ(r.g.filevmd, "t_elf_ebas.vmd");
  EXPECT_NE(read_file("t_elf_ebas.vmd").find("t_elf_ebas_5.cube"), std::string::npos);
}

TEST(SynapticCorrection, RunsWithoutTypeCubesAndRunsWithoutChanges) {
  scratch_dir dir;
  {
    // ELFt without vmd: the basin stage wrote no per-type cubes, so only the synaptic cube.
    elf_run r;
    r.g.okelf = false;
    r.g.okelft = true;
    r.m.filesyntype = {};
    console_of([&](console& c) { correction_synaptic_order(r.g, r.m, r.q, r.report, c); }, true);
    EXPECT_TRUE(std::filesystem::exists("t_elf_esyn.cube"));
    EXPECT_FALSE(std::filesystem::exists("t_elf_ebas_1.cube"));
    EXPECT_FALSE(std::filesystem::exists("t_elf_ebas.vmd"));
    EXPECT_EQ(r.g.filevmd, "");
  }
  std::filesystem::remove("t_elf_esyn.cube");
  {
    // Every order already agrees with the contributions: no notice, no file, the flag cleared.
    elf_run r;
    r.q.attractor[1].synaptic = 3;  // two contributors
    r.q.atom_contrib[2][1] = 0.5;   // one contributor
    r.q.attractor[2].synaptic = 1;
    r.g.correction_synaptic = true;
    const std::string screen =
        console_of([&](console& c) { correction_synaptic_order(r.g, r.m, r.q, r.report, c); });
    EXPECT_FALSE(r.g.correction_synaptic);
    EXPECT_EQ(screen, "");
    EXPECT_FALSE(std::filesystem::exists("t_elf_esyn.cube"));
  }
}

}  // namespace
}  // namespace quorvin
