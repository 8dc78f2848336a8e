// The .wfn reader on small hand-made files in the Gaussian layout: levels, quirks and errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "state/errors.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/wfn_reader.hpp"
#include "wavefunction/wfx_reader.hpp"

namespace quorvin {
namespace {

// One "MO" header of the generated file. The number is printed as given and need not match the
// position, because the reader tells a beta block by it.
struct orbital_line {
  int number;
  double occ;
  double energy;
};

// A two-centre file in Gaussian's own layout (D exponents, "MO n MO 0.0" headers, the
// " TOTAL ENERGY = ... THE VIRIAL(-V/T)= ..." line): s on atom 1, p_z on atom 2, and as
// many orbitals as given.
std::string gaussian_wfn(const std::vector<orbital_line>& orbitals, const char* sym1 = "CL",
                         const std::string& tail = "") {
  char buf[200];
  std::string t = " test molecule\n";
  // The orbital count follows the vector, while 2 primitives and 2 nuclei are fixed to match the
  // lines below. Tests that need a wrong count edit the finished text.
  std::snprintf(buf, sizeof buf, "GAUSSIAN %14d MOL ORBITALS %6d PRIMITIVES %8d NUCLEI\n",
                static_cast<int>(orbitals.size()), 2, 2);
  t += buf;
  // The symbol is set right-aligned in three columns, so a one- or two-letter symbol leaves the
  // columns after it in place.
  std::snprintf(buf, sizeof buf, "%3s    1    (CENTRE  1)   0.00000000  0.00000000 -1.20000000  CHARGE = 17.0\n", sym1);
  t += buf;
  t += "  H    2    (CENTRE  2)   0.00000000  0.00000000  1.20000000  CHARGE =  1.0\n";
  t += "CENTRE ASSIGNMENTS    1  2\n";
  t += "TYPE ASSIGNMENTS      1  4\n";
  t += "EXPONENTS  0.1000000D+01 0.5000000D+00\n";
  for (const auto& o : orbitals) {
    std::snprintf(buf, sizeof buf, "MO%5d     MO 0.0        OCC NO = %13.8f  ORB. ENERGY = %12.6f\n", o.number, o.occ,
                  o.energy);
    t += buf;
    // All orbitals share these two coefficients; a test that replaces the text of one therefore
    // changes the first orbital.
    t += "  0.60000000D+00 -0.25000000D+00\n";
  }
  t += "END DATA\n";
  t += " TOTAL ENERGY =      -460.123456789012 THE VIRIAL(-V/T)=   2.00012345\n";
  // Extra text goes after the energy line, which is where the two-fragment data are read.
  t += tail;
  return t;
}

// Runs the .wfn reader on a text; returns the screen output.
std::string read_text(run_state& s, const std::string& text) {
  // No file of this name is opened, as the text is passed in directly. The name is needed for the
  // error message, and bad_wfn_message expects exactly this one.
  if (s.wfn.filewfn.empty()) s.wfn.filewfn = "fixture.wfn";
  return test::screen_of([&] { wfn_format_text(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false, text); });
}

// Builds the expected bad-format message: the name padded to 80 columns, then a rule of 47 '='
// that quiet runs leave out.
std::string bad_wfn_message(bool noquiet = true) {
  std::string name = "fixture.wfn";
  name.resize(80, ' ');
  return " ERROR: Bad Format for the wfn file:" + name + "\n" + (noquiet ? " " + std::string(47, '=') + "\n" : "");
}

TEST(WfnReader, GaussianLayout) {
  run_state s;
  const std::string out = read_text(s, gaussian_wfn({{1, 2.0, -0.75}, {2, 0.0, 0.25}}));
  EXPECT_EQ(out, "");
  EXPECT_EQ(s.general.natoms, 2);
  const atom& cl = s.general.atoms[0];
  EXPECT_EQ(cl.name, "Cl");  // "CL" in the file
  EXPECT_EQ(cl.z, 17);
  EXPECT_EQ(cl.zeff_core, 17.0);
  EXPECT_EQ(cl.charge, 17.0);
  // The expected mass is 35.45 rounded to single precision and widened again, which differs from
  // the double 35.45.
  EXPECT_DOUBLE_EQ(cl.mass, static_cast<double>(35.45f));
  EXPECT_EQ(cl.zat, -1.2);
  EXPECT_EQ(s.wfn.ngto, 2);
  // Centres are numbered from 1 in the file and from 0 in memory, so centre 2 becomes 1. Types
  // keep their file number, so p_z stays 4.
  EXPECT_EQ(s.wfn.gtos[1].icent, 1);
  EXPECT_EQ(s.wfn.gtos[1].itype, 4);
  EXPECT_EQ(s.wfn.gtos[1].alfa, 0.5);
  EXPECT_EQ(s.wfn.mos[0].occ, 2.0f);
  EXPECT_EQ(s.wfn.mos[0].energy, -0.75);
  EXPECT_EQ(s.wfn.mos[0].cre[1], -0.25);
  // The complex coefficient repeats the real one, with a zero imaginary part when the file has a
  // single set.
  EXPECT_EQ(s.wfn.mos[0].creim[0], cplx(0.6, 0.0));
  EXPECT_EQ(s.wfn.mos[0].spin, 0);
  EXPECT_DOUBLE_EQ(s.general.total_energy, -460.123456789012);
  EXPECT_DOUBLE_EQ(s.general.virial, 2.00012345);
  // The empty second orbital carries no weight and is not counted: one doubly occupied orbital
  // gives one alpha and one beta.
  EXPECT_EQ(s.wfn.nmola, 1);
  EXPECT_EQ(s.wfn.nmolb, 1);
  // The ngto x ngto matrices are the load's to size, not the reader's.
  EXPECT_TRUE(s.wfn.pmatrix.empty());
  EXPECT_TRUE(s.wfn.smunu.empty());
}

// Checks how the level, the occupation and the printed number together decide the alpha and beta
// weights and the spin of an orbital. Each case gets a fresh run_state, because a switch of level
// stays in it.
TEST(WfnReader, LevelRules) {
  struct level_case {
    const char* name;
    std::vector<orbital_line> orbitals;
    char level;  // r rhf, u uhf, o rohf, s so
    // One pair per orbital, alpha weight first and beta weight second.
    std::vector<std::array<float, 2>> weights;
    std::vector<int> spins;
    bool switched;
  };
  // At the restricted level 1.95 still counts as full, 1.9 and 1.0 cause the switch, and 0.5 gets
  // no weight without switching. The switch acts from the orbital that causes it: occupations 2,
  // 2, 1 leave the first two with spin 0 and give just the third spin 1. At the unrestricted level
  // a number above nmol (4 of 3) or a restart at 1 begins the beta block. At the rohf level 1.5
  // gets both weights and 1.4 alpha alone.
  const level_case cases[] = {
      {"closed shell", {{1, 2.0, -1}, {2, 0.0, 1}}, 'r', {{1, 1}, {0, 0}}, {0, 0}, false},
      {"fractional switches", {{1, 2.0, -1}, {2, 2.0, -1}, {3, 1.0, -1}}, 'r', {{1, 1}, {1, 1}, {1, 0}}, {0, 0, 1}, true},
      {"1.9 switches", {{1, 1.9, -1}}, 'r', {{1, 0}}, {1}, true},
      {"1.95 and 0.5 do not", {{1, 1.95, -1}, {2, 0.5, 1}}, 'r', {{1, 1}, {0, 0}}, {0, 0}, false},
      {"beta numbered after nmol", {{1, 1.0, -1}, {2, 1.0, -1}, {4, 1.0, -1}}, 'u', {{1, 0}, {1, 0}, {0, 1}}, {1, 1, -1}, false},
      {"beta numbered from 1 again", {{1, 1.0, -1}, {2, 1.0, -1}, {1, 1.0, -1}}, 'u', {{1, 0}, {1, 0}, {0, 1}}, {1, 1, -1}, false},
      {"numbered 1..nmol is all alpha", {{1, 1.0, -1}, {2, 1.0, -1}, {3, 1.0, -1}}, 'u', {{1, 0}, {1, 0}, {1, 0}}, {1, 1, 1}, false},
      {"rohf", {{1, 1.5, -1}, {2, 1.4, -1}}, 'o', {{1, 1}, {1, 0}}, {0, 0}, false},
      {"so", {{1, 0.3, -1}}, 's', {{1, 1}}, {0}, false},
      {"empty orbital loses its weights", {{1, 2.0, -1}, {2, 1.0, -1}, {3, 0.005, 1}}, 'u', {{1, 0}, {1, 0}, {0, 0}}, {1, 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_state s;
    s.wfn.okrhf = c.level == 'r';
    s.wfn.okuhf = c.level == 'u';
    s.wfn.okrohf = c.level == 'o';
    s.wfn.okso = c.level == 's';
    std::string text = gaussian_wfn(c.orbitals);
    if (c.level == 's') {
      // A second (imaginary) block after every real one.
      const std::string blk = "  0.60000000D+00 -0.25000000D+00\n";
      // Replaces the first match only, which is enough because the so case has a single orbital.
      text.replace(text.find(blk), blk.size(), blk + "  0.10000000D+00  0.20000000D+00\n");
    }
    const std::string out = read_text(s, text);
    for (std::size_t i = 0; i < c.orbitals.size(); ++i) {
      EXPECT_EQ(s.wfn.mos[i].alfa, c.weights[i][0]) << i;
      EXPECT_EQ(s.wfn.mos[i].beta, c.weights[i][1]) << i;
      EXPECT_EQ(s.wfn.mos[i].spin, c.spins[i]) << i;
    }
    const std::string warning =
        " WARNING: Unrestricted/Open Shell Restricted level or Natural Orbitals level detected.\n"
        " Switch to Unrestricted Level\n";
    // The warning is expected exactly once, and levels that need no switch must print nothing.
    EXPECT_EQ(out, c.switched ? warning : "");
    if (c.switched) {
      EXPECT_TRUE(s.wfn.okuhf);
      EXPECT_FALSE(s.wfn.okrhf);
      // A later read of the run applies the unrestricted rule from the first orbital on.
      EXPECT_EQ(read_text(s, gaussian_wfn(c.orbitals)), "");
      // In the case with occupations 2, 2, 1 this orbital had spin 0 after the first read. Now
      // okuhf is set from the start, so it is alpha and no warning appears.
      EXPECT_EQ(s.wfn.mos[0].spin, 1);
    }
    if (c.level == 's') {
      // The file says 0.3: at this level the printed occupation is replaced by 2. The coefficient
      // below joins -0.25 from the first block with 0.2 from the second.
      EXPECT_EQ(s.wfn.mos[0].occ, 2.0f);
      EXPECT_EQ(s.wfn.mos[0].creim[1], cplx(-0.25, 0.2));
    }
  }
}

TEST(WfnReader, SecondOrbitalSetAtTheTdLevel) {
  // Assignments in 15 fields of 4 columns after 20 skipped ones; every orbital twice: the
  // second set gives the imaginary parts, the occupations and the energies; no end or energy
  // line is read.
  std::string t = " td test\nGAUSSIAN      2 MOL ORBITALS     16 PRIMITIVES      2 NUCLEI\n";
  t += "  O    1    (CENTRE  1)   0.00000000  0.00000000 -1.20000000  CHARGE =  8.0\n";
  t += "  H    2    (CENTRE  2)   0.00000000  0.00000000  1.20000000  CHARGE =  1.0\n";
  // Sixteen primitives are one more than a line of 15 holds, so the last assignment has to come
  // from a second line. It differs from the rest, centre 2 and type 35, so a lost continuation
  // line would show.
  t += "CENTRE ASSIGNMENTS     1   1   1   1   1   1   1   1   1   1   1   1   1   1   1\n";
  t += "CENTRE ASSIGNMENTS     2\n";
  t += "TYPE ASSIGNMENTS       1   2   3   4   5   6   7   8   9  10  11  12  13  14  15\n";
  t += "TYPE ASSIGNMENTS      35\n";
  std::string exps;
  for (int k = 0; k < 16; ++k) {
    // Five exponents of 14 columns follow a label of 10, so 16 values take three full lines and
    // one with a single value. Exponent k is 0.5 + k, which makes the last one 15.5.
    if (k % 5 == 0) exps += k == 0 ? "EXPONENTS " : "\nEXPONENTS ";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%14.7E", 0.5 + k);
    exps += buf;
  }
  t += exps + "\n";
  // Coefficient k of a block is scale * (k + 1), in five fields of 16 columns per line. Different
  // scales and signs show which block a value came from.
  auto block = [](double scale) {
    std::string b;
    for (int k = 0; k < 16; ++k) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%16.8E", scale * (k + 1));
      b += buf;
      if (k % 5 == 4 || k == 15) b += "\n";
    }
    return b;
  };
  t += "MO    1     MO 0.0        OCC NO =    2.00000000  ORB. ENERGY =   -1.000000\n" + block(0.01);
  t += "MO    2     MO 0.0        OCC NO =    0.00000000  ORB. ENERGY =    1.000000\n" + block(0.02);
  // The numbers start at 1 again. At the unrestricted level that would begin a beta block; here it
  // begins the second set for the same two orbitals.
  t += "MO    1     MO 0.0        OCC NO =    1.50000000  ORB. ENERGY =   -0.500000\n" + block(-0.1);
  t += "MO    2     MO 0.0        OCC NO =    0.50000000  ORB. ENERGY =    0.250000\n" + block(-0.2);
  run_state s;
  s.wfn.okrhf = false;
  s.wfn.oktd = true;
  EXPECT_EQ(read_text(s, t), "");
  ASSERT_EQ(s.wfn.ngto, 16);
  EXPECT_EQ(s.wfn.gtos[14].icent, 0);
  EXPECT_EQ(s.wfn.gtos[15].icent, 1);
  EXPECT_EQ(s.wfn.gtos[13].itype, 14);
  EXPECT_EQ(s.wfn.gtos[15].itype, 35);
  EXPECT_EQ(s.wfn.gtos[15].alfa, 15.5);
  const mo& m = s.wfn.mos[1];
  // Taken from the second header; the first one of orbital 2 said 0.0 and 1.0.
  EXPECT_EQ(m.occ, 0.5f);
  EXPECT_EQ(m.energy, 0.25);
  // Both weights are 1 although the occupation is 0.5, so the thresholds of the restricted level
  // do not apply here.
  EXPECT_EQ(m.alfa, 1.0f);
  EXPECT_EQ(m.beta, 1.0f);
  // Orbital 2, fourth coefficient: 0.02 * 4 = 0.08 from the first set and -0.2 * 4 = -0.8 from the
  // second.
  EXPECT_DOUBLE_EQ(m.cre[3], 0.08);
  EXPECT_DOUBLE_EQ(m.cim[3], -0.8);
  EXPECT_EQ(m.creim[3], cplx(m.cre[3], m.cim[3]));
  EXPECT_EQ(s.wfn.nmola, 2);
  EXPECT_EQ(s.wfn.nmolb, 2);
  EXPECT_EQ(s.general.total_energy, 0.0);
  EXPECT_EQ(s.general.virial, 0.0);

  // The load takes the td order of the powers: type 14 is xyy, type 35 zzzz, type 21 xxxx.
  test::scratch_dir dir;
  test::write_file("td_level.wfn", t);
  run_state l;
  l.wfn.okrhf = false;
  l.wfn.oktd = true;
  l.wfn.filewfn = (dir.path() / "td_level.wfn").string();
  // Goes through read_wfn and a real file, since the power table belongs to the load and not to
  // the text reader. The table is indexed by type minus 1, so type 14 is entry 13.
  test::screen_of([&] { read_wfn(l.general, l.wfn, l.supermolecule, test::call_io(l.general).screen(), false); });
  EXPECT_EQ(l.wfn.ptype[13], (std::array<int, 3>{1, 2, 0}));
  EXPECT_EQ(l.wfn.ptype[34], (std::array<int, 3>{0, 0, 4}));
  EXPECT_EQ(l.wfn.ptype[20], (std::array<int, 3>{4, 0, 0}));
  EXPECT_EQ(l.wfn.ptype[53], (std::array<int, 3>{4, 0, 1}));
}

TEST(WfnReader, SigmaAndPiRestrictions) {
  // Primitive 1 is s (sigma), primitive 2 p_z (sigma too); make the second p_x.
  std::string text = gaussian_wfn({{1, 2.0, -1}});
  text.replace(text.find("TYPE ASSIGNMENTS      1  4"), 26, "TYPE ASSIGNMENTS      1  2");
  // Mode 0 sets okpops, mode 1 okpopp and mode 2 both; with both set the sigma restriction wins.
  for (int mode = 0; mode < 3; ++mode) {
    run_state s;
    s.general.okpops = mode == 0 || mode == 2;
    s.general.okpopp = mode == 1 || mode == 2;
    read_text(s, text);
    const bool sigma_only = s.general.okpops;
    // The excluded primitive stays in the list and its coefficient becomes 0. Sigma keeps the s
    // value 0.6 and clears p_x; pi keeps -0.25 on p_x and clears s.
    EXPECT_EQ(s.wfn.mos[0].cre[0], sigma_only ? 0.6 : 0.0) << mode;
    EXPECT_EQ(s.wfn.mos[0].cre[1], sigma_only ? 0.0 : -0.25) << mode;
    // The complex coefficients are formed after the restriction.
    EXPECT_EQ(s.wfn.mos[0].creim[0].real(), s.wfn.mos[0].cre[0]) << mode;
    EXPECT_EQ(s.wfn.mos[0].creim[1].real(), s.wfn.mos[0].cre[1]) << mode;
  }
}

TEST(WfnReader, QuirksThatReadRight) {
  // Orbital number and "MO" in one word, a second basis block, E exponents, implied decimals,
  // an unreadable energy line (no message, energies stay 0).
  std::string text = gaussian_wfn({{12345, 2.0, -1}});
  // Leaves the text as it is: five digits already fill the number field up to "MO". If the joined
  // word were absent, find would return npos and replace would throw std::out_of_range.
  text.replace(text.find("MO12345"), 7, "MO12345");
  // The new text keeps the fields of 14 columns after the label of 10. The second basis block has
  // exponents of 9, so reading it over the first would show in the alfa checks below.
  text.replace(text.find("EXPONENTS  0.1000000D+01 0.5000000D+00\n"), 39,
               "EXPONENTS        1000000 5.0000000E-01\n"
               "CENTRE ASSIGNMENTS    1  2\nTYPE ASSIGNMENTS      1  4\nEXPONENTS  9.0000000E+00 9.0000000E+00\n");
  // The virial further along the line is still readable, yet it stays 0 as well: one bad value
  // drops the whole line.
  text.replace(text.find(" TOTAL ENERGY =      -460.123456789012"), 38, " TOTAL ENERGY =      not-a-number     ");
  // Gaussian's line of a nucleus numbered 100 and above: "(CENTRE" and the number in one
  // word, the coordinates in their usual columns.
  text.replace(text.find("  H    2    (CENTRE  2)   0.00000000  0.00000000  1.20000000"), 60,
               "  H  100    (CENTRE100)  -0.50000000-10.25000000  1.20000000");
  run_state s;
  EXPECT_EQ(read_text(s, text), "");
  // The element comes from the symbol H, not from the nucleus number 100 on the line.
  EXPECT_EQ(s.general.atoms[1].z, 1);
  EXPECT_EQ(s.general.atoms[1].xat, -0.5);
  EXPECT_EQ(s.general.atoms[1].yat, -10.25);
  EXPECT_EQ(s.general.atoms[1].zat, 1.2);
  EXPECT_EQ(s.general.atoms[1].charge, 1.0);
  EXPECT_EQ(s.wfn.gtos[0].alfa, 0.01);  // 1000000 with 8 implied decimals
  EXPECT_EQ(s.wfn.gtos[1].alfa, 0.5);
  EXPECT_EQ(s.wfn.mos[0].occ, 2.0f);
  EXPECT_EQ(s.general.total_energy, 0.0);
  EXPECT_EQ(s.general.virial, 0.0);
}

TEST(WfnReader, MalformedFilesEndWithTheReadersMessage) {
  const std::string good = gaussian_wfn({{1, 2.0, -1}, {2, 0.0, 1}});
  // Changes the first occurrence in a copy of the good text. Each search string is therefore
  // chosen to hit one place first, such as the z coordinate 1.2 that singles out atom 2. A string
  // that is not found makes replace throw instead of testing an unchanged file.
  auto with = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Expected when a number on a nucleus line cannot be read; it names the atom, counted from 1. A
  // line that reads but holds an unknown element or a value beyond the limits gets the general
  // message instead.
  const std::string atom_message = "ERROR WFN FORMAT FOR ATOM :      2\nWFN file needs to be correctly formatted. :\n " +
                                   std::string(47, '=') + "\n";
  // Where possible the replacements keep the width of the original, so that just the intended
  // field changes and the columns behind it stay put. A field missing at the end of an assignment
  // line reads as 0, which is not a valid centre.
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"centre out of range", with("CENTRE ASSIGNMENTS    1  2", "CENTRE ASSIGNMENTS    1  3"), bad_wfn_message()},
      {"centre zero (short line)", with("CENTRE ASSIGNMENTS    1  2", "CENTRE ASSIGNMENTS    1"), bad_wfn_message()},
      {"type 57", with("TYPE ASSIGNMENTS      1  4", "TYPE ASSIGNMENTS      1 57"), bad_wfn_message()},
      {"exponent not a number", with("0.5000000D+00", "0.50000x0D+00"), bad_wfn_message()},
      {"exponent zero", with("0.5000000D+00", "0.0000000D+00"), bad_wfn_message()},
      {"coefficient not a number", with("-0.25000000D+00", "-0.25000000X+00"), bad_wfn_message()},
      {"coefficient infinite", with("-0.25000000D+00", "          1e999"), bad_wfn_message()},
      {"unknown element", with("  H    2    (CENTRE  2)", "  Qx   2    (CENTRE  2)"), bad_wfn_message()},
      {"coordinate not a number", with("0.00000000  1.20000000  CHARGE =  1.0", "0.00000000  1.2000x000  CHARGE =  1.0"),
       atom_message},
      {"charge missing", with("CHARGE =  1.0", "             "), atom_message},
      {"header count not a number", with("MOL ORBITALS      2 PRIMITIVES", "MOL ORBITALS      x PRIMITIVES"),
       bad_wfn_message()},
      {"more primitives than the file holds", with("MOL ORBITALS      2 PRIMITIVES", "MOL ORBITALS 999999 PRIMITIVES"),
       bad_wfn_message()},
      {"orbital header without occupation", with("OCC NO =    0.00000000", "OCC XX      0.00000000"), bad_wfn_message()},
      {"orbital header not an orbital", with("MO    2", "XX    2"), bad_wfn_message()},
      // More orbital blocks than the header counts: the last one would be dropped.
      {"orbital count one short", with("GAUSSIAN              2 MOL ORBITALS", "GAUSSIAN              1 MOL ORBITALS"),
       bad_wfn_message()},
      // Numbers beyond the limits of a molecule: they would run through to NaN.
      {"exponent 1e300", with("0.5000000D+00", "1.000000D+300"), bad_wfn_message()},
      {"exponent beyond 1e12", with("0.5000000D+00", "2.000000D+12 "), bad_wfn_message()},
      {"coefficient 1e300", with("-0.25000000D+00", " 1.0000000D+300"), bad_wfn_message()},
      {"coefficient beyond 1e15", with("-0.25000000D+00", " 2.00000000D+15"), bad_wfn_message()},
      {"coordinate beyond 1e4 bohr", with("0.00000000 -1.20000000  CHARGE", "0.00000000 -1.2000D+04  CHARGE"),
       bad_wfn_message()},
      {"charge 1e300", with("CHARGE = 17.0", "CHARGE = 1.0D+300"), bad_wfn_message()},
      {"occupation 1e300", with("OCC NO =    2.00000000", "OCC NO =    1.0D+300  "), bad_wfn_message()},
      {"orbital energy 1e300", with("ORB. ENERGY =    -1.000000", "ORB. ENERGY =     1.0D+300"), bad_wfn_message()},
      {"total energy 1e300", with("-460.123456789012", "-1.0D+300        "), bad_wfn_message()},
      // Counts that the lines could hold but the characters cannot: no nucleus line is that short.
      {"nuclei beyond the characters",
       with("      2 NUCLEI", "     40 NUCLEI") + std::string(60, '\n'), bad_wfn_message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_state s;
    try {
      read_text(s, c.text);
      // ADD_FAILURE records the failure and goes on, so one accepted file does not hide the cases
      // after it; FAIL would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      EXPECT_EQ(std::string(e.text()), c.message);
      EXPECT_EQ(e.status(), exit_input);
    }
  }
  // Cut anywhere before the energy line: the bad-format message, quiet runs without the rule.
  const std::size_t end_data = good.find("END DATA");
  // Starts with an empty file. "END DATA" and its newline take 9 characters and the step is 7, so
  // at least one cut falls inside that line.
  for (std::size_t cut = 0; cut < end_data + 9; cut += 7) {
    SCOPED_TRACE(cut);
    run_state s;
    s.general.noquiet = false;
    try {
      read_text(s, good.substr(0, cut));
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      // A cut inside a nucleus line gives the atom message, whose number depends on the cut, so
      // only its start is compared.
      const std::string text = e.text();
      EXPECT_TRUE(text == bad_wfn_message(false) ||
                  text.rfind("ERROR WFN FORMAT FOR ATOM :", 0) == 0)
          << text;
    }
  }
  // A missing file.
  run_state s;
  s.wfn.filewfn = "no/such/file.wfn";
  // Calls wfn_format, which opens the file itself, whereas read_text hands over the text.
  EXPECT_THROW(wfn_format(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false), input_error);
}

// A FIFO, a directory or a device is refused before it is opened, by both readers.
TEST(WfnReader, InputsThatAreNotRegularFiles) {
  test::scratch_dir dir;
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends.
  // The check has to come before the open, or this test would hang instead of failing.
  ASSERT_EQ(::mkfifo("pipe.wfn", 0600), 0);
  std::filesystem::create_directory("folder.wfn");
  for (const std::string name : {"pipe.wfn", "folder.wfn", "/dev/zero"}) {
    for (const bool wfx : {false, true}) {
      SCOPED_TRACE(name + (wfx ? " as .wfx" : " as .wfn"));
      run_state s;
      s.wfn.filewfn = name;
      // Both readers must give the same text, with the name not padded to 80 columns as it is in
      // the bad-format message.
      EXPECT_EQ(test::end_text([&] { wfx ? wfx_format(s.general, s.wfn, test::call_io(s.general).screen(), false) : wfn_format(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false); }),
                " ERROR: " + name + " is not a regular file\n");
    }
  }
}

// A two-fragment tail after the energy line: fragment A = atom 1, four orbitals listed.
std::string fragment_file(double virial, const std::string& list_a, const std::string& list_b) {
  // Orbitals 1 and 2 are full, 3 and 4 empty, so the order of a list decides where its last full
  // and first empty orbital lie.
  std::string t = gaussian_wfn({{1, 2.0, -1}, {2, 2.0, -0.5}, {3, 0.0, 0.1}, {4, 0.0, 0.3}}, "CL",
                               "FRAGMENTS\nENERGY_A -400.5 ENERGY_B -0.5\nVIRIAL_A 2.0 VIRIAL_B 2.0\n1 1 4 4\n"
                               "LIST A\nA " +
                                   list_a + "\nLIST B\nB " + list_b + "\n");
  char buf[40];
  // Twelve columns, the width of the text it replaces, so the energy line keeps its layout.
  std::snprintf(buf, sizeof buf, "%12.8f", virial);
  t.replace(t.find("  2.00012345"), 12, buf);
  return t;
}

TEST(WfnReader, TwoFragmentTail) {
  {
    run_state s;
    s.general.okcwv = true;
    // List A runs over two lines to show that the entries may wrap. A virial of 0 marks the file
    // as a supermolecule.
    read_text(s, fragment_file(0.0, "1 2 3\n 4", "2 1 4 3"));
    const auto& sm = s.supermolecule;
    EXPECT_EQ(sm.energya, -400.5);
    EXPECT_EQ(sm.ma, 1);
    EXPECT_EQ(sm.mao, 4);
    EXPECT_EQ(sm.liste_moa, (std::vector<int>{0, 1, 2, 3}));
    // The frontier values are orbital indices, not positions in the list. List A is 1 2 3 4, so
    // its last full orbital is 2 (index 1) and its first empty one 3 (index 2). List B is 2 1 4 3,
    // so they are orbital 1 (index 0) and orbital 4 (index 3).
    EXPECT_EQ(sm.mahomo, 1);
    EXPECT_EQ(sm.malumo, 2);
    EXPECT_EQ(sm.mbhomo, 0);
    EXPECT_EQ(sm.mblumo, 3);
    // mamb tells the fragment of a primitive: 0 for those on atoms of A, 1 for those of B.
    EXPECT_EQ(s.wfn.gtos[0].mamb, 0);
    EXPECT_EQ(s.wfn.gtos[1].mamb, 1);
  }
  {
    run_state s;
    s.general.okcwv = true;
    try {
      // The tail is valid here; the virial of 2.0 alone makes the reader refuse the file.
      read_text(s, fragment_file(2.0, "1 2 3 4", "1 2 3 4"));
      ADD_FAILURE() << "no error";
    } catch (const fatal_error& e) {
      EXPECT_STREQ(e.text(), " ERROR: SUPERMOLECULE NOT FOUND\n");
    }
  }
  // Lists the frontier walks cannot use, orbitals out of range, a missing tail.
  for (const auto& lists : std::vector<std::pair<std::string, std::string>>{
           {"3 4 1 2", "1 2 3 4"}, {"1 2 3 4", "1 2 3 9"}, {"1 2 3 4", "1 2 3 0"}, {"1 2 3 4", "1 2"}}) {
    SCOPED_TRACE(lists.first + " / " + lists.second);
    run_state s;
    s.general.okcwv = true;
    try {
      // The first pair puts the two empty orbitals ahead of the full ones, the next two name
      // orbitals 9 and 0 of 4, and the last ends list B after two of its four entries.
      read_text(s, fragment_file(0.0, lists.first, lists.second));
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      EXPECT_EQ(std::string(e.text()), bad_wfn_message());
    }
  }
  // Counts or list entries that are not whole numbers: the nucleus-line message, which shows
  // the orbital counter after the orbital loop (nmol + 1 = 5).
  const std::string atom_message = "ERROR WFN FORMAT FOR ATOM :      5\nWFN file needs to be correctly formatted. :\n " +
                                   std::string(47, '=') + "\n";
  for (const auto& [what, text] : std::vector<std::pair<std::string, std::string>>{
           {"count", [] {
              std::string t = fragment_file(0.0, "1 2 3 4", "1 2 3 4");
              t.replace(t.find("1 1 4 4"), 7, "1 1 x 4");
              return t;
            }()},
           {"list A entry", fragment_file(0.0, "1 2.5 3 4", "1 2 3 4")},
           {"list B entry", fragment_file(0.0, "1 2 3 4", "1 2 three 4")}}) {
    SCOPED_TRACE(what);
    run_state s;
    s.general.okcwv = true;
    try {
      read_text(s, text);
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      // An entry that is not a whole number ends with this message, while a whole number out of
      // range, tested above, gives the bad-format one.
      EXPECT_EQ(std::string(e.text()), atom_message);
    }
  }
  {
    run_state s;
    s.general.okcwv = true;
    std::string t = gaussian_wfn({{1, 2.0, -1}});
    t.replace(t.find("-460.123456789012"), 17, "     unreadable  ");
    // A plain read tolerates an unreadable energy line and leaves the energies at 0. With okcwv
    // set, this text, which also lacks the fragment tail, has to be an error.
    EXPECT_THROW(read_text(s, t), input_error);
  }
}

TEST(WfnReader, NucleiOnlyForWavefunctionSummaries) {
  run_state s;
  s.general.okwv = true;
  read_text(s, gaussian_wfn({{1, 2.0, -1}}));
  EXPECT_EQ(s.general.natoms, 2);
  // The counts come from the header even though no primitives or orbitals are stored. After such a
  // read nmol and ngto do not give the sizes of mos and gtos, so loops up to them would run past
  // the end.
  EXPECT_EQ(s.wfn.nmol, 1);
  EXPECT_EQ(s.wfn.ngto, 2);
  EXPECT_TRUE(s.wfn.gtos.empty());
  EXPECT_TRUE(s.wfn.mos.empty());
}

}  // namespace
}  // namespace quorvin
