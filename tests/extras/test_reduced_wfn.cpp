// The reduced wavefunction of cut_atoms: the list of nuclei, the file name, the layout, and the
// file read back by the system's .wfn reader with the expected nuclei, primitives, orbitals and
// electron count (the count also from the analytic integral of the density read back).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extras/wfn_export.hpp"
#include "integrals/populations.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

std::vector<std::string> cut_list(const std::vector<std::string>& items) {
  std::vector<std::string> t(sizecut);
  for (std::size_t k = 0; k < items.size(); ++k) t[k] = items[k];
  return t;
}

// Writes the reduced text of `s` to `name` in the current directory and reads it back.
void round_trip(const run_state& s, const std::vector<bool>& keep, run_state& back, const std::string& name,
                bool unrestricted = false) {
  test::write_file(name, reduced_wfn_text(s.general, s.wfn, keep, name));
  test::load_wavefunction_file(back, name, unrestricted);
}

TEST(ReducedWfn, ListOfNuclei) {
  struct entry {
    std::vector<std::string> items;
    int natoms;
    std::vector<bool> keep;  // empty: refused
  };
  const std::vector<entry> cases = {
      {{"1", "3"}, 3, {false, true, false}},
      {{" 2", "", "02", "2"}, 3, {true, false, true}},  // blanks, leading zero, repeats
      {{"123"}, 200, {}},                               // filled below: the whole number counts
      {{"x"}, 3, {}},
      {{"2=1"}, 3, {}},
      {{"0"}, 3, {}},
      {{"4"}, 3, {}},
      {{"-1"}, 3, {}},
      {{"1.0"}, 3, {}},
  };
  for (const entry& c : cases) {
    SCOPED_TRACE(c.items[0]);
    const std::vector<std::string> list = cut_list(c.items);
    if (c.items[0] == "123") {
      const std::vector<bool> keep = kept_nuclei(list, c.natoms);
      for (int i = 0; i < c.natoms; ++i) EXPECT_EQ(keep[static_cast<std::size_t>(i)], i != 122) << i;
      continue;
    }
    if (c.keep.empty()) {
      const std::string text = test::end_text([&] { kept_nuclei(list, c.natoms); });
      EXPECT_EQ(text.rfind(" ERROR: cut_atoms: ", 0), 0u) << text;
      EXPECT_NE(text.find("atoms.dat"), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(kept_nuclei(list, c.natoms), c.keep);
  }
}

TEST(ReducedWfn, FileNames) {
  EXPECT_EQ(wavefunction_stem("dir/h2o.wfn", "_reduce.wfn"), "dir/h2o_reduce.wfn");
  EXPECT_EQ(wavefunction_stem("h2o.wfx   ", "_t.wfx"), "h2o_t.wfx");
  EXPECT_EQ(wavefunction_stem("a.wf", "_reduce.wfn"), "_reduce.wfn");
  EXPECT_EQ(wavefunction_stem("", "_t.wfx"), "_t.wfx");
}

TEST(ReducedWfn, WaterWithoutOneHydrogen) {
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "h2o");
  const std::vector<bool> keep = {true, false, true};
  const std::string text = reduced_wfn_text(s.general, s.wfn, keep, "h2o_reduce.wfn");
  std::vector<std::size_t> kept;
  for (std::size_t mu = 0; mu < s.wfn.gtos.size(); ++mu)
    if (s.wfn.gtos[mu].icent != 1) kept.push_back(mu);
  const std::vector<std::string> lines = test::lines_of(text);
  EXPECT_EQ(lines[0], " h2o_reduce.wfn" + std::string(86, ' '));
  EXPECT_EQ(lines[1], "GAUSSIAN              5 MOL ORBITALS     " + std::to_string(kept.size()) +
                          " PRIMITIVES        2 NUCLEI");
  EXPECT_EQ(lines[3], "  H    2    (CENTRE  2)         1.42497868        0.00000000       -0.87841271  CHARGE =  1.0");

  run_state back;
  round_trip(s, keep, back, "h2o_reduce.wfn");
  ASSERT_EQ(back.general.natoms, 2);
  ASSERT_EQ(back.wfn.ngto, static_cast<int>(kept.size()));
  ASSERT_EQ(back.wfn.nmol, 5);
  EXPECT_EQ(back.general.atoms[1].xat, s.general.atoms[2].xat);
  EXPECT_EQ(back.general.total_energy, s.general.total_energy);
  double occ = 0.0;
  for (int i = 0; i < 5; ++i) {
    const mo& a = s.wfn.mos[static_cast<std::size_t>(i)];
    const mo& b = back.wfn.mos[static_cast<std::size_t>(i)];
    EXPECT_EQ(b.occ, a.occ);
    EXPECT_NEAR(b.energy, a.energy, 1e-6);
    occ += b.occ;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      EXPECT_EQ(back.wfn.gtos[k].alfa, s.wfn.gtos[kept[k]].alfa);
      EXPECT_EQ(back.wfn.gtos[k].itype, s.wfn.gtos[kept[k]].itype);
      EXPECT_EQ(back.wfn.gtos[k].icent, s.wfn.gtos[kept[k]].icent == 0 ? 0 : 1);  // old centre 3 is now 2
      EXPECT_NEAR(b.cre[k], a.cre[kept[k]], 1e-8 * (1 + std::fabs(a.cre[kept[k]])));
    }
  }
  EXPECT_EQ(occ, 10.0);
}

TEST(ReducedWfn, NothingRemovedKeepsTheElectronCount) {
  // With every nucleus kept the file is the wavefunction itself: its density, read back and
  // integrated analytically, holds the 10 electrons of water.
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "h2o");
  run_state back;
  round_trip(s, {true, true, true}, back, "all.wfn");
  EXPECT_NEAR(charge(back.general, back.wfn, back.supermolecule), 10.0, 2e-8);
}

TEST(ReducedWfn, OpenShellSpinCodesReadBack) {
  // The methyl radical read from its .wfx file carries the spin codes 1 and -1; the reduced file
  // shows -1 in the orbital line and the unrestricted reader takes every orbital back.
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "ch3", true, true);
  const std::string text = reduced_wfn_text(s.general, s.wfn, {true, true, true, false}, "ch3_reduce.wfn");
  EXPECT_NE(text.find("     MO -1.0        OCC NO = "), std::string::npos);
  EXPECT_NE(text.find("     MO 1.0        OCC NO = "), std::string::npos);
  run_state back;
  round_trip(s, {true, true, true, false}, back, "ch3_reduce.wfn", true);
  ASSERT_EQ(back.wfn.nmol, s.wfn.nmol);
  EXPECT_EQ(back.wfn.nmola, s.wfn.nmola);
  EXPECT_EQ(back.wfn.nmolb, s.wfn.nmolb);
  for (int i = 0; i < s.wfn.nmol; ++i) EXPECT_EQ(back.wfn.mos[static_cast<std::size_t>(i)].spin, s.wfn.mos[static_cast<std::size_t>(i)].spin);
}

TEST(ReducedWfn, SpinOrbitWritesTheImaginaryBlock) {
  run_state s;
  test::load_molecule(s, "h2");
  s.wfn.okso = true;
  for (mo& m : s.wfn.mos) m.cim.assign(m.cre.size(), 0.125);
  const std::string text = reduced_wfn_text(s.general, s.wfn, {true, false}, "h2_reduce.wfn");
  int blocks = 0;
  for (std::size_t p = text.find(" 1.25000000D-01"); p != std::string::npos; p = text.find(" 1.25000000D-01", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 7);  // one imaginary value per kept primitive (7 of 14)
}

TEST(ReducedWfn, NothingLeftIsRefusedBeforeWriting) {
  run_state s;
  test::load_molecule(s, "h2");
  EXPECT_EQ(test::end_text([&] { reduced_wfn_text(s.general, s.wfn, {false, false}, "x.wfn"); }),
            " ERROR: cut_atoms lists every nucleus: the reduced wavefunction would be empty\n");
}

TEST(ReducedWfn, ProgramWritesTheFileAndEnds) {
  test::scratch_dir dir;
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  test::write_file("atoms.dat", "'2,3'\n");
  const test::run_result r = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "cut_atoms", "quiet"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" ======================== \n WFN written in the file: h2o_reduce.wfn\n \033[92m " +
                       std::string(61, '=') + " \033[0m\n Normal Termination.\n"),
            std::string::npos)
      << r.out;
  run_state back;
  test::load_wavefunction_file(back, "h2o_reduce.wfn");
  EXPECT_EQ(back.general.natoms, 1);
  // An atom beyond the molecule: refused, nothing written.
  test::write_file("atoms.dat", "'1,4'\n");
  std::filesystem::remove("h2o_reduce.wfn");
  const test::run_result bad = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "cut_atoms"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.out.find(" ERROR: cut_atoms: atom 4 of atoms.dat is not in the molecule (atoms 1 to 3)\n"), std::string::npos)
      << bad.out;
  EXPECT_FALSE(std::filesystem::exists("h2o_reduce.wfn"));
}

}  // namespace
}  // namespace quorvin
