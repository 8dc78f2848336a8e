// The one-fragment ".wfn" writer: its line layout on a small system, and a round trip of water
// with virtual orbitals through the wavefunction reader (same nuclei, ghosts, primitives and
// orbitals); the file read is never replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "reactivity/fragment_wfn.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::console_of;
using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::screen_of;

// Formats expected lines with the C printf rules, so a test states the same field widths as the
// file. The attribute has the compiler check the arguments after the layout against it. A result
// over 255 characters would be cut by the buffer.
__attribute__((format(printf, 1, 2))) std::string printf_line(const char* layout, ...) {
  char b[256];
  va_list args;
  va_start(args, layout);
  std::vsnprintf(b, sizeof b, layout, args);
  va_end(args);
  return b;
}

// Two atoms, 23 s and p primitives, three orbitals of fragments 1, 2, 1.
void small_system(general_record& g, wfn_record& w) {
  g.natoms = 2;
  g.atoms.resize(2);
  g.atoms[0].name = "He";
  g.atoms[0].charge = 2.0;
  g.atoms[1].name = "H";
  g.atoms[1].charge = 1.0;
  g.atoms[1].zat = -1.25;
  g.total_energy = -3.123456789012;
  g.virial = 2.0012;
  // 23 fills no last line: 20 + 3 centre or type numbers, and four lines of 5 exponents or
  // coefficients followed by one of 3. Both full and partial lines are thus tested.
  w.ngto = 23;
  w.gtos.resize(23);
  for (int k = 0; k < 23; ++k) {
    // Centres are 0-based here and 1-based in the file: twelve 1s, then eleven 2s, so the centre
    // changes inside the first assignment line.
    w.gtos[static_cast<std::size_t>(k)].icent = k < 12 ? 0 : 1;
    w.gtos[static_cast<std::size_t>(k)].itype = 1 + k % 4;
    w.gtos[static_cast<std::size_t>(k)].alfa = 0.5 * (k + 1);
  }
  w.nmol = 3;
  w.mos.resize(3);
  // The negative occupation belongs to the one orbital of fragment 2, which tests the spin mark
  // apart from fragment 1.
  const float occ[3] = {2.0f, -1.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    mo& m = w.mos[static_cast<std::size_t>(i)];
    m.occ = occ[i];
    m.energy = -0.5 + 0.25 * i;
    for (int k = 0; k < 23; ++k) {
      // Every coefficient tells its orbital and primitive: the third orbital's 21st is 0.01 * 21 *
      // 3 = 0.63, the first number of its last line.
      m.cre.push_back(0.01 * (k + 1) * (i + 1));
      m.cim.push_back(0.001 * k);
    }
  }
}

// Checks the text by fixed line index, so a line added or dropped near the top shifts every later
// expectation. The size check comes first and stops the test before an index can run past the end.
TEST(FragmentWfn, LineLayout) {
  general_record g;
  wfn_record w;
  small_system(g, w);
  const std::vector<int> mo_code = {1, 2, 1}, at_code = {1, 2};
  const std::vector<std::string> l = lines_of(fragment_wfn_text(g, w, mo_code, at_code, 1, "mol_reactant1.wfn"));
  // Title, sizes, 2 nuclei, 2 + 2 assignment lines, 5 exponent lines, two orbitals of 1 + 5
  // lines, two closing lines.
  ASSERT_EQ(l.size(), 1u + 1 + 2 + 4 + 5 + 12 + 2);
  // A blank, then the 17-character name padded to a field of 100.
  EXPECT_EQ(l[0], " mol_reactant1.wfn" + std::string(83, ' '));
  // Only the orbital count shrinks with the selection; all 23 primitives and both nuclei stay.
  EXPECT_EQ(l[1], "GAUSSIAN              2 MOL ORBITALS     23 PRIMITIVES        2 NUCLEI");
  EXPECT_EQ(l[2], printf_line("  He   1    (CENTRE  1) %18.8f%18.8f%18.8f  CHARGE =%5.1f", 0.0, 0.0, 0.0, 2.0));
  // The nucleus of the other fragment keeps its number and position, since primitives are still
  // centred on it, but loses its name and charge.
  EXPECT_EQ(l[3], printf_line("  GH   2    (CENTRE  2) %18.8f%18.8f%18.8f  CHARGE =%5.1f", 0.0, 0.0, -1.25, 0.0));
  EXPECT_EQ(l[4], "CENTRE ASSIGNMENTS    1  1  1  1  1  1  1  1  1  1  1  1  2  2  2  2  2  2  2  2");
  EXPECT_EQ(l[5], "CENTRE ASSIGNMENTS    2  2  2");
  EXPECT_EQ(l[7], "TYPE ASSIGNMENTS      1  2  3");
  // Fortran D form: the mantissa starts with 0., so 1.0 reads 0.1000000D+01.
  EXPECT_EQ(l[8], "EXPONENTS  0.5000000D+00 0.1000000D+01 0.1500000D+01 0.2000000D+01 0.2500000D+01");
  EXPECT_EQ(l[12], "EXPONENTS  0.1050000D+02 0.1100000D+02 0.1150000D+02");
  // The second selected orbital (third of the file) is number 2; a negative occupation would
  // give the spin mark 1.0.
  EXPECT_EQ(l[13], printf_line("MO%5d     MO 0.0        OCC NO = %12.7f  ORB. ENERGY =%12.6f", 1, 2.0, -0.5));
  EXPECT_EQ(l[14], "  0.10000000D-01  0.20000000D-01  0.30000000D-01  0.40000000D-01  0.50000000D-01");
  EXPECT_EQ(l[19], printf_line("MO%5d     MO 0.0        OCC NO = %12.7f  ORB. ENERGY =%12.6f", 2, 0.0, 0.0));
  EXPECT_EQ(l[24], "  0.63000000D+00  0.66000000D+00  0.69000000D+00");
  EXPECT_EQ(l[25], "END DATA");
  EXPECT_EQ(l[26], printf_line(" TOTAL ENERGY =    %18.12f THE VIRIAL(-V/T)= %12.8f", -3.123456789012, 2.0012));

  // Fragment 2: the negative occupation marks spin 1.0; the spin-orbit level adds the
  // imaginary block. No orbital of the code: the rest of the file in full, every nucleus a ghost.
  w.okso = true;
  // The same system now goes through fragment 2, whose only orbital is the second, with energy
  // -0.25.
  const std::vector<std::string> b = lines_of(fragment_wfn_text(g, w, mo_code, at_code, 2, "x"));
  EXPECT_EQ(b[13], printf_line("MO%5d     MO 1.0        OCC NO = %12.7f  ORB. ENERGY =%12.6f", 1, -1.0, -0.25));
  // 13 lines up to the exponents, one orbital header, 5 real and 5 imaginary coefficient lines,
  // two closing lines.
  EXPECT_EQ(b.size(), 13u + 1 + 10 + 2);
  // First imaginary line: its first value is 0.001 * 0, while the real block starts at 0.02.
  EXPECT_EQ(b[19].substr(0, 16), "  0.00000000D+00");
  const std::vector<std::string> none = lines_of(fragment_wfn_text(g, w, mo_code, at_code, 5, "x"));
  EXPECT_EQ(none.size(), 15u);
  EXPECT_EQ(none[1].substr(0, 23), "GAUSSIAN              0");
  EXPECT_EQ(none[2].substr(0, 4), "  GH");
  EXPECT_EQ(none[13], "END DATA");
}

TEST(FragmentWfn, RoundTripThroughTheReader) {
  scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o_virtual.wfn"), "h2o_virtual.wfn");
  const std::string original = read_file("h2o_virtual.wfn");
  run_state s;
  s.wfn.filewfn = "h2o_virtual.wfn";
  s.general.okwfn = true;
  screen_of([&] { read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false); });
  ASSERT_EQ(s.wfn.nmol, 19);
  std::vector<int> mo_code;
  // Orbitals 1, 4, 7, 10, 13 and 16 go to fragment 2, leaving 13 scattered ones for fragment 1, so
  // the writer has to renumber across gaps.
  for (int i = 0; i < 19; ++i) mo_code.push_back(i % 3 == 1 ? 2 : 1);
  const std::vector<int> at_code = {1, 2, 2};

  std::string name;
  // The console is a quiet one, and the message naming the new file still has to appear.
  const std::string screen =
      console_of([&](console& c) { name = write_wfn_react(s.general, s.wfn, mo_code, at_code, 1, c); }, true);
  EXPECT_EQ(name, "h2o_virtual_reactant1.wfn");
  EXPECT_EQ(screen, " ======================== \n WFN written in the file: h2o_virtual_reactant1.wfn\n");
  EXPECT_EQ(read_file("h2o_virtual.wfn"), original);

  // A fresh state, so nothing compared below can be left over from the first read.
  run_state b;
  b.wfn.filewfn = name;
  b.general.okwfn = true;
  screen_of([&] { read_wfn(b.general, b.wfn, b.supermolecule, test::call_io(b.general).screen(), false); });
  ASSERT_EQ(b.general.natoms, 3);
  EXPECT_EQ(b.general.atoms[0].name, "O");
  EXPECT_EQ(b.general.atoms[0].charge, 8.0);
  for (int a = 1; a < 3; ++a) {
    EXPECT_EQ(b.general.atoms[static_cast<std::size_t>(a)].name, "GH");
    EXPECT_EQ(b.general.atoms[static_cast<std::size_t>(a)].charge, 0.0);
  }
  for (int a = 0; a < 3; ++a) {
    // Coordinates are written with eight decimals, a rounding of at most 5e-9.
    EXPECT_NEAR(b.general.atoms[static_cast<std::size_t>(a)].xat, s.general.atoms[static_cast<std::size_t>(a)].xat, 1e-8);
    EXPECT_NEAR(b.general.atoms[static_cast<std::size_t>(a)].zat, s.general.atoms[static_cast<std::size_t>(a)].zat, 1e-8);
  }
  ASSERT_EQ(b.wfn.ngto, s.wfn.ngto);
  for (int k = 0; k < s.wfn.ngto; ++k) {
    const cgto &x = s.wfn.gtos[static_cast<std::size_t>(k)], &y = b.wfn.gtos[static_cast<std::size_t>(k)];
    EXPECT_EQ(y.icent, x.icent);
    EXPECT_EQ(y.itype, x.itype);
    // The mantissa is at least 0.1, so rounding by 5e-8 is at most 5e-7 of the value.
    EXPECT_NEAR(y.alfa, x.alfa, 5e-7 * x.alfa);  // D14.7: seven digits
  }
  // Maps the position in the written file to the orbital of the source: 0, 1, 2, 3 stand for 0, 2,
  // 3, 5.
  std::vector<int> selected;
  for (int i = 0; i < 19; ++i)
    if (mo_code[static_cast<std::size_t>(i)] == 1) selected.push_back(i);
  ASSERT_EQ(b.wfn.nmol, static_cast<int>(selected.size()));
  for (std::size_t q = 0; q < selected.size(); ++q) {
    const mo &x = s.wfn.mos[static_cast<std::size_t>(selected[q])], &y = b.wfn.mos[q];
    EXPECT_EQ(y.occ, x.occ);
    EXPECT_NEAR(y.energy, x.energy, 5e-7);
    for (int k = 0; k < s.wfn.ngto; ++k)
      EXPECT_NEAR(y.cre[static_cast<std::size_t>(k)], x.cre[static_cast<std::size_t>(k)],
                  5e-8 * std::fabs(x.cre[static_cast<std::size_t>(k)]) + 1e-300);  // D16.8: eight digits
  }
  EXPECT_NEAR(b.general.total_energy, -76.010746508460, 1e-12);

  // Codes that do not match the wavefunction are refused.
  EXPECT_NE(test::end_text([&] {
              // Two codes for 19 orbitals; the nucleus codes are the valid ones used above, so the
              // orbital codes alone cause the refusal.
              console c(std::cout);
              write_wfn_react(s.general, s.wfn, {1, 2}, at_code, 1, c);
            }).find("fragment codes do not match"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvin
