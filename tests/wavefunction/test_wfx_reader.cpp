// The .wfx reader on variations of a real file: order, whitespace, core density, errors.
#include <gtest/gtest.h>

#include <sstream>

#include "independent.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"
#include "wavefunction/wfx_reader.hpp"

namespace quorvin {
namespace {

using test::data_path;
using test::read_file;

// Loads the given text as if it were the file fixture.wfx and returns what the reader wrote to the
// screen, so an empty result means a silent load. The name set here reappears in the text that
// bad_wfx_message builds, so the two must stay equal. The state s is filled in place, and flags a
// test sets on it beforehand take part in the load.
std::string read_text(run_state& s, const std::string& text, std::ostream* report = nullptr) {
  s.wfn.filewfn = "fixture.wfx";
  return test::screen_of([&] { wfx_format_text(s.general, s.wfn, test::call_io(s.general).screen(), false, text, report); });
}

std::string bad_wfx_message() {
  std::string name = "fixture.wfx";
  // The message carries the name in a field of 80 characters: the 11 of fixture.wfx are followed
  // by 69 blanks. Without the padding the exact comparison in the malformed cases would fail.
  name.resize(80, ' ');
  return " ERROR: Bad Format for the wfx file:" + name + "\n " + std::string(47, '=') + "\n";
}

// The section of a tag: from its opening line to its closing line, both included.
std::string section_of(const std::string& text, const std::string& tag) {
  // If the opening tag is absent, b is npos and substr throws std::out_of_range, so a wrong tag
  // name cannot quietly yield an empty section.
  const std::size_t b = text.find("<" + tag + ">");
  const std::size_t e = text.find("</" + tag + ">", b);
  // The length runs from b through the line feed after the closing tag, so cutting the section out
  // leaves whole lines behind.
  return text.substr(b, text.find('\n', e) + 1 - b);
}

// Changes only the first occurrence of from; later ones stay as they are. The text is taken by
// value, so the shared fixture is untouched.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t p = text.find(from);
  // ADD_FAILURE works in a function that returns a value, which the ASSERT macros do not. The text
  // then comes back unchanged, but the test is already marked failed, so a case whose pattern no
  // longer matches cannot pass unnoticed.
  if (p == std::string::npos) ADD_FAILURE() << "fixture text not found: " << from;
  else text.replace(p, from.size(), to);
  return text;
}

const std::string& water() {
  // Read once, on the first call; the returned reference stays valid for all the tests.
  static const std::string t = read_file(data_path("h2o/h2o.wfx"));
  return t;
}

// Compares the parts of two loads that the reader fills.
void expect_same(const run_state& a, const run_state& b) {
  // A fatal check leaves this function before the loop indexes the atoms of b with the size of a.
  // It does not stop the calling test.
  ASSERT_EQ(a.general.natoms, b.general.natoms);
  for (std::size_t i = 0; i < a.general.atoms.size(); ++i) {
    EXPECT_EQ(a.general.atoms[i].xat, b.general.atoms[i].xat);
    EXPECT_EQ(a.general.atoms[i].z, b.general.atoms[i].z);
    EXPECT_EQ(a.general.atoms[i].charge, b.general.atoms[i].charge);
  }
  // Guards the two loops below in the same way. Values are compared exactly, since both loads
  // start from the same decimal numbers and should round alike.
  ASSERT_EQ(a.wfn.ngto, b.wfn.ngto);
  ASSERT_EQ(a.wfn.nmol, b.wfn.nmol);
  for (std::size_t k = 0; k < a.wfn.gtos.size(); ++k) {
    EXPECT_EQ(a.wfn.gtos[k].alfa, b.wfn.gtos[k].alfa);
    EXPECT_EQ(a.wfn.gtos[k].icent, b.wfn.gtos[k].icent);
    EXPECT_EQ(a.wfn.gtos[k].itype, b.wfn.gtos[k].itype);
  }
  for (std::size_t i = 0; i < a.wfn.mos.size(); ++i) {
    EXPECT_EQ(a.wfn.mos[i].cre, b.wfn.mos[i].cre);
    EXPECT_EQ(a.wfn.mos[i].occ, b.wfn.mos[i].occ);
    EXPECT_EQ(a.wfn.mos[i].energy, b.wfn.mos[i].energy);
  }
  EXPECT_EQ(a.general.total_energy, b.general.total_energy);
  EXPECT_EQ(a.general.virial, b.general.virial);
}

TEST(WfxReader, WaterAsWritten) {
  run_state s;
  EXPECT_EQ(read_text(s, water()), "");
  EXPECT_EQ(s.general.natoms, 3);
  EXPECT_EQ(s.general.atoms[0].name, "O");
  EXPECT_EQ(s.general.atoms[0].z, 8);
  EXPECT_EQ(s.general.atoms[0].charge, 8.0);
  EXPECT_EQ(s.general.atoms[0].zeff_core, 8.0);
  // The nearest float to 15.99 differs from the nearest double by about 2e-7, far beyond the 4
  // units in the last place that EXPECT_DOUBLE_EQ allows, so the expected value must pass through
  // float too.
  EXPECT_DOUBLE_EQ(s.general.atoms[0].mass, static_cast<double>(15.99f));
  EXPECT_EQ(s.wfn.ngto, 36);
  EXPECT_EQ(s.wfn.nmol, 5);
  EXPECT_EQ(s.wfn.nmola, 5);
  EXPECT_EQ(s.wfn.nmolb, 5);
  EXPECT_EQ(s.general.ncore, 0);
  EXPECT_EQ(s.wfn.ngto_edf, 0);
  EXPECT_EQ(s.wfn.mos[0].cre[0], 0.827262723531);
  EXPECT_EQ(s.wfn.mos[4].spin, 0);
  EXPECT_EQ(s.wfn.mos[4].alfa, 1.0f);
  EXPECT_EQ(s.wfn.mos[4].beta, 1.0f);
  // Index 35 is the last of the 36 primitives. Centres are stored from zero, so 2 means the third
  // atom.
  EXPECT_EQ(s.wfn.gtos[35].icent, 2);
}

TEST(WfxReader, VariationsThatReadTheSame) {
  run_state ref;
  read_text(ref, water());
  const std::string nuclei = section_of(water(), "Number of Nuclei");
  // Runs from the first orbital number tag up to, but not including, the closing tag of the
  // coefficients, so the blocks can be rearranged inside their section.
  const std::string blocks = water().substr(water().find("<MO Number>"),
                                            water().find("</Molecular Orbital Primitive Coefficients>") -
                                                water().find("<MO Number>"));
  // Orbital blocks in descending order.
  std::string descending;
  // Walks backwards from the end: rfind gives the start b of the last block before p, [b, p) is
  // appended, and p moves to b. Searching from p - 1 keeps the block just taken from being found
  // again. The loop ends because blocks itself begins with the tag, so the last b is 0.
  for (std::size_t p = blocks.size(); p > 0;) {
    const std::size_t b = blocks.rfind("<MO Number>", p - 1);
    descending += blocks.substr(b, p - b);
    p = b;
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"sections in another order", replaced(water(), nuclei, "") + nuclei},
      {"blocks in descending order", replaced(water(), blocks, descending)},
      {"trailing blanks and CR line ends", replaced(replaced(water(), "<Number of Nuclei>\n", "<Number of Nuclei>   \r\n"),
                                                    "<Primitive Exponents>\n", "<Primitive Exponents>\t\n")},
      {"a tag written with a leading blank", replaced(water(), "<Number of Nuclei>\n", "  <Number of Nuclei>\n")},
      {"no title", replaced(water(), section_of(water(), "Title"), "")},
      {"values spread over lines and commas", replaced(water(), "<Atomic Numbers>\n  8\n  1\n  1\n", "<Atomic Numbers>\n  8, 1\n 1\n")},
      {"D exponents", replaced(water(), "0.800000000000E+01", "0.800000000000D+01")},
      // All-electron files of some writers have no core-electron count: none.
      {"no core-electron count", replaced(water(), section_of(water(), "Number of Core Electrons"), "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_state s;
    // A throw ends the whole test here, so later variations are not tried; a mere difference in
    // expect_same lets the loop go on.
    ASSERT_NO_THROW(read_text(s, c.text));
    expect_same(ref, s);
  }
}

TEST(WfxReader, CoreDensitySections) {
  const std::string edf =
      "<Number of EDF Primitives>\n 3\n</Number of EDF Primitives>\n"
      "<EDF Primitive Centers>\n 1 1 2\n</EDF Primitive Centers>\n"
      "<EDF Primitive Types>\n 0 -2 1\n</EDF Primitive Types>\n"
      "<EDF Primitive Exponents>\n 10.0 2.5D+01 0.3\n</EDF Primitive Exponents>\n"
      "<EDF Primitive Coefficients>\n 0.5 -0.25 0.125\n</EDF Primitive Coefficients>\n";
  // Raising the count from 0 to 2 is what makes the reader use the appended sections; the same
  // sections behind an unchanged file are checked further down.
  const std::string core = replaced(water(), "<Number of Core Electrons>\n    0", "<Number of Core Electrons>\n    2") + edf;
  run_state s;
  std::ostringstream report;
  EXPECT_EQ(read_text(s, core, &report), " Augmented core density detected.\n");
  EXPECT_EQ(report.str(), " Augmented core density detected.\n");
  EXPECT_EQ(s.general.ncore, 2);
  ASSERT_EQ(s.wfn.ngto_edf, 3);
  // The file gives types 0 and -2 for the first two primitives, and both are stored as type 1.
  EXPECT_EQ(s.wfn.gto_edf[0].itype, 1);
  EXPECT_EQ(s.wfn.gto_edf[1].itype, 1);
  // Centre 2 in the file becomes index 1.
  EXPECT_EQ(s.wfn.gto_edf[2].icent, 1);
  EXPECT_EQ(s.wfn.gto_edf[1].alfa, 25.0);
  EXPECT_EQ(s.wfn.mo_edf.creim[1], cplx(-0.25, 0.0));
  // Without core electrons the sections are neither needed nor read.
  run_state t;
  EXPECT_EQ(read_text(t, water() + edf), "");
  EXPECT_EQ(t.wfn.ngto_edf, 0);
  // Quiet runs keep the report line.
  run_state q;
  q.general.noquiet = false;
  std::ostringstream report2;
  EXPECT_EQ(read_text(q, core, &report2), "");
  EXPECT_EQ(report2.str(), " Augmented core density detected.\n");
}

TEST(WfxReader, PseudopotentialChargeAndRestriction) {
  run_state s;
  // Must be set before the load, because the reader itself zeroes the excluded coefficients.
  s.general.okpops = true;
  // Only the nuclear charge drops from 8 to 6. The atomic number section still says 8, so z must
  // stay 8 while charge and zeff_core follow the charge.
  read_text(s, replaced(water(), "<Nuclear Charges>\n  0.800000000000E+01", "<Nuclear Charges>\n  0.600000000000E+01"));
  EXPECT_EQ(s.general.atoms[0].z, 8);
  EXPECT_EQ(s.general.atoms[0].charge, 6.0);
  EXPECT_EQ(s.general.atoms[0].zeff_core, 6.0);
  // Primitive 10 is p_x (type 2): out of the sigma set, in cre and in creim alike.
  ASSERT_EQ(s.wfn.gtos[9].itype, 2);
  EXPECT_EQ(s.wfn.mos[0].cre[9], 0.0);
  EXPECT_EQ(s.wfn.mos[0].creim[9], cplx(0.0, 0.0));
  // The first primitive is type 1 and keeps its coefficient, which rules out a load that zeroed
  // everything.
  EXPECT_NE(s.wfn.mos[0].cre[0], 0.0);
}

TEST(WfxReader, MalformedFilesEndWithTheReadersMessage) {
  // Edited on its own first, so the replacements hit the spin types and no earlier text. Dropping
  // one line leaves four types for five orbitals.
  const std::string spin = section_of(water(), "Molecular Orbital Spin Types");
  // Each row breaks one thing in a file that otherwise loads. Renaming orbital 5 to 4, for
  // example, makes 4 appear twice and leaves 5 without coefficients, while centre 4 points past
  // the three atoms.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"missing tag", replaced(water(), "<Primitive Exponents>", "<Primitive Exponent>")},
      {"tag in other letter case", replaced(water(), "<Number of Nuclei>", "<number of nuclei>")},
      {"text after a tag", replaced(water(), "<Number of Primitives>", "<Number of Primitives> x")},
      {"short section", replaced(water(), "<Atomic Numbers>\n  8\n  1\n  1\n", "<Atomic Numbers>\n  8\n  1\n")},
      {"atomic number 104", replaced(water(), "<Atomic Numbers>\n  8", "<Atomic Numbers>\n  104")},
      {"negative atomic number", replaced(water(), "<Atomic Numbers>\n  8", "<Atomic Numbers>\n  -8")},
      {"centre out of range", replaced(water(), "<Primitive Centers>\n                   1", "<Primitive Centers>\n                   4")},
      {"type 57", replaced(water(), "<Primitive Types>\n                   1", "<Primitive Types>\n                  57")},
      {"real where an integer goes", replaced(water(), "<Number of Primitives>\n   36", "<Number of Primitives>\n   36.0")},
      {"orbital number 0", replaced(water(), "<MO Number>\n    1\n", "<MO Number>\n    0\n")},
      {"orbital number above nmol", replaced(water(), "<MO Number>\n    5\n", "<MO Number>\n    6\n")},
      {"orbital twice", replaced(water(), "<MO Number>\n    5\n", "<MO Number>\n    4\n")},
      {"unknown spin type", replaced(water(), spin, replaced(spin, "Alpha and Beta", "alpha"))},
      {"fewer spin types than orbitals", replaced(water(), spin, replaced(spin, " Alpha and Beta\n", ""))},
      {"bad coefficient", replaced(water(), "0.827262723531E+00", "0.8272627X3531E+00")},
      {"exponent zero", replaced(water(), "0.548467170000E+04", "0.000000000000E+00")},
      // Numbers beyond the limits of a molecule: they would run through to NaN.
      {"exponent 1e300", replaced(water(), "0.548467170000E+04", "0.100000000000E+301")},
      {"coefficient 1e300", replaced(water(), "0.827262723531E+00", "0.827262723531E+300")},
      {"coordinate beyond 1e4 bohr", replaced(water(), "-0.142497868077E+01", "-0.142497868077E+05")},
      {"nuclear charge 1e300", replaced(water(), "<Nuclear Charges>\n  0.800000000000E+01", "<Nuclear Charges>\n  0.8E+300")},
      {"occupation 1e300", replaced(water(), "<Molecular Orbital Occupation Numbers>\n  0.200000000000E+01",
                                    "<Molecular Orbital Occupation Numbers>\n  0.2E+300")},
      {"absurd count", replaced(water(), "<Number of Primitives>\n   36", "<Number of Primitives>\n   999999999")},
      // Counts that disagree with the sections: the last primitive or atom would be dropped.
      {"primitive count one short", replaced(water(), "<Number of Primitives>\n   36", "<Number of Primitives>\n   35")},
      {"nucleus count one short", replaced(water(), "<Number of Nuclei>\n    3", "<Number of Nuclei>\n    2")},
      {"section longer than its count", replaced(water(), "<Atomic Numbers>\n  8\n", "<Atomic Numbers>\n  8\n  1\n")},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_state s;
    try {
      read_text(s, c.text);
      // Reached only when the load succeeds. The failure is recorded and the remaining cases still
      // run; an exception of another type is not caught here and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      EXPECT_EQ(std::string(e.text()), bad_wfx_message());
    }
  }
  // Cut anywhere before the last value it needs (the spin types): never accepted.
  const std::size_t last = water().find("</Molecular Orbital Spin Types>");
  // Tries the lengths 0, 97, 194 and so on below last, a sample of the possible cuts that falls
  // inside tags and numbers as well as between sections. Only the exception type is checked here,
  // not its message.
  for (std::size_t cut = 0; cut < last; cut += 97) {
    SCOPED_TRACE(cut);
    run_state s;
    EXPECT_THROW(read_text(s, water().substr(0, cut)), input_error);
  }
}

}  // namespace
}  // namespace quorvin
