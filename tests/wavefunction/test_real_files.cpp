// The readers and the load driver on the real wavefunctions of tests/data (NWChem 7.0.2),
// checked against the package's printed values and independent quadrature.
#include <gtest/gtest.h>

#include <cmath>

#include "independent.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {
namespace {

using testing_support::contract;
using test::data_path;
using testing_support::numerical_overlap;

// One row of reference values, checked against both the .wfn and the .wfx file of the molecule. In
// open-shell rows nmol counts alpha and beta orbitals separately: ch3 has 5 + 4 = 9, o2 has 9 + 7
// = 16.
struct molecule_case {
  const char* name;
  int electrons;
  int natoms;
  int ngto;
  int nmol;
  double energy;    // total energy of the package's log (hartree)
  double virial;    // -V/T printed by the package
  double homo;      // HOMO energy of the package's log (alpha HOMO for open shells)
  int spin_excess;  // N(alpha) - N(beta)
};

// Later tests pick rows by position, molecules[0] for h2o and molecules[7] for octane, so a new
// row belongs at the end.
const molecule_case molecules[] = {
    {"h2o", 10, 3, 36, 5, -76.0107465084, 2.00199188, -0.49821, 0},
    {"ch4", 10, 5, 44, 5, -40.1951719163, 2.00030910, -0.54618, 0},
    {"n2", 14, 2, 110, 7, -108.9872421827, 2.00024357, -0.62648, 0},
    {"c2h4", 16, 6, 72, 8, -78.5874586294, 2.01051043, -0.26663, 0},
    {"benzene", 42, 12, 192, 21, -232.2486500566, 2.01010246, -0.24629, 0},
    {"ch3", 9, 4, 40, 9, -39.5589919892, 2.00012136, -0.38338, 1},
    {"o2", 16, 2, 56, 16, -149.6179082161, 2.00292243, -0.53521, 2},
    {"octane", 66, 26, 174, 33, -311.7088800932, 2.00144629, -0.41745, 0},
    {"lih", 4, 2, 35, 2, -7.9813402989, 1.99787657, -0.29815, 0},
    {"h2", 2, 2, 14, 1, -1.1313335906, 1.99601080, -0.59722, 0},
};

// Loads tests/data/<name>/<name>.<ext> silently; open-shell .wfx files need the uhf level.
void load(run_state& s, const molecule_case& m, bool wfx) {
  // The last argument is true just for an open-shell .wfx: ch3.wfx gets it, ch3.wfn and both h2o
  // files do not. An open-shell .wfn starts at the restricted level and the reader switches it by
  // itself.
  test::load_molecule(s, m.name, wfx, wfx && m.spin_excess != 0);
}

TEST(RealFiles, EveryFileLoadsWithTheRightElectronCount) {
  for (const auto& m : molecules)
    for (bool wfx : {false, true}) {
      SCOPED_TRACE(std::string(m.name) + (wfx ? ".wfx" : ".wfn"));
      run_state s;
      ASSERT_NO_THROW(load(s, m, wfx));
      EXPECT_EQ(s.general.natoms, m.natoms);
      EXPECT_EQ(s.wfn.ngto, m.ngto);
      EXPECT_EQ(s.wfn.nmol, m.nmol);
      EXPECT_NEAR(s.general.total_energy, m.energy, 1e-9);
      EXPECT_NEAR(s.general.virial, m.virial, 1e-8);
      // Spin orbitals add 1 each and closed-shell orbitals 2, so ch3 sums to 5 + 4 = 9 and h2o to
      // 5 x 2 = 10.
      double occ = 0.0;
      for (const mo& o : s.wfn.mos) occ += o.occ;
      EXPECT_NEAR(occ, m.electrons, 1e-6);
      // Electron and spin counts from the density matrices and an overlap by quadrature.
      const auto S = numerical_overlap(s.general, s.wfn);
      // Contracting with S is needed because the primitives are not orthonormal; the plain trace
      // of the matrix is not an electron count. The spin matrix must give 0 for closed shells, 1
      // for ch3 and 2 for o2.
      EXPECT_NEAR(contract(s.wfn.pmatrix, S), m.electrons, 1e-7);
      EXPECT_NEAR(contract(s.wfn.pmatrixs, S), m.spin_excess, 1e-7);
      // Closed shells: every orbital full, HOMO the last; open shells: HOMO the last alpha.
      int homo = s.wfn.homo;
      // The scan overwrites homo at each alpha orbital, so the last one stays: index 4 for ch3 and
      // 8 for o2.
      if (m.spin_excess != 0)
        for (int i = 0; i < s.wfn.nmol; ++i)
          if (s.wfn.mos[static_cast<std::size_t>(i)].spin == 1) homo = i;
      // Stops here on a negative index, which the cast to size_t below would turn into a huge one.
      ASSERT_GE(homo, 0);
      // The reference energies have five decimals, so their rounding alone can reach 5e-6.
      EXPECT_NEAR(s.wfn.mos[static_cast<std::size_t>(homo)].energy, m.homo, 6e-6);
      // This is plain index arithmetic, not a search for a virtual orbital. h2 has one orbital, so
      // homo is 0 and lumo is 1, past the end of mos; compare lumo with nmol before using it as an
      // index.
      EXPECT_EQ(s.wfn.lumo, s.wfn.homo + 1);
    }
}

// Atoms, primitives and orbitals are compared position by position, so both readers have to store
// them in the same order. Labels, indices, occupations, spins and weights must match exactly, the
// other reals within a tolerance.
TEST(RealFiles, WfnAndWfxOfOneCalculationAgree) {
  for (const auto& m : molecules) {
    SCOPED_TRACE(m.name);
    run_state a, b;
    load(a, m, false);
    load(b, m, true);
    // An ASSERT, since the loop below indexes the atoms of b with the count of a; the same holds
    // for ngto and nmol further down.
    ASSERT_EQ(a.general.natoms, b.general.natoms);
    for (int i = 0; i < a.general.natoms; ++i) {
      const atom& x = a.general.atoms[static_cast<std::size_t>(i)];
      const atom& y = b.general.atoms[static_cast<std::size_t>(i)];
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(x.z, y.z);
      EXPECT_EQ(x.charge, y.charge);
      EXPECT_EQ(x.mass, y.mass);
      EXPECT_NEAR(x.xat, y.xat, 1e-8);
      EXPECT_NEAR(x.yat, y.yat, 1e-8);
      EXPECT_NEAR(x.zat, y.zat, 1e-8);
    }
    ASSERT_EQ(a.wfn.ngto, b.wfn.ngto);
    for (int k = 0; k < a.wfn.ngto; ++k) {
      const cgto& x = a.wfn.gtos[static_cast<std::size_t>(k)];
      const cgto& y = b.wfn.gtos[static_cast<std::size_t>(k)];
      EXPECT_EQ(x.icent, y.icent);
      EXPECT_EQ(x.itype, y.itype);
      // The tolerance is relative because exponents span many orders of magnitude: at 1000 a
      // difference of 1e-4 passes, at 0.1 one of 1e-8.
      EXPECT_NEAR(x.alfa, y.alfa, 1e-7 * y.alfa);
    }
    ASSERT_EQ(a.wfn.nmol, b.wfn.nmol);
    for (int i = 0; i < a.wfn.nmol; ++i) {
      const mo& x = a.wfn.mos[static_cast<std::size_t>(i)];
      const mo& y = b.wfn.mos[static_cast<std::size_t>(i)];
      EXPECT_EQ(x.occ, y.occ);
      EXPECT_NEAR(x.energy, y.energy, 1e-8);
      EXPECT_EQ(x.spin, y.spin);
      EXPECT_EQ(x.alfa, y.alfa);
      EXPECT_EQ(x.beta, y.beta);
    }
    // Sums of the diagonals stand in for an element-by-element comparison of the density matrices.
    double ta = 0.0, tb = 0.0, sa = 0.0, sb = 0.0;
    for (int k = 0; k < a.wfn.ngto; ++k) {
      ta += a.wfn.pmatrix(k, k).real();
      tb += b.wfn.pmatrix(k, k).real();
      sa += a.wfn.pmatrixs(k, k).real();
      sb += b.wfn.pmatrixs(k, k).real();
    }
    EXPECT_NEAR(ta, tb, 1e-7 * std::fabs(tb));
    // The spin trace vanishes for closed shells; the added 1.0 keeps the tolerance from shrinking
    // to zero there.
    EXPECT_NEAR(sa, sb, 1e-7 * (std::fabs(sb) + 1.0));
    EXPECT_EQ(a.wfn.homo, b.wfn.homo);
  }
}

TEST(RealFiles, UnrestrictedBlocksAreToldApart) {
  // ch3: 5 alpha then 4 beta orbitals; o2: 9 then 7; the .wfn numbers the beta block from 1
  // again and is switched to the unrestricted level by its occupations of 1.
  const struct {
    const char* name;
    int nalpha, nbeta;
  } cases[] = {{"ch3", 5, 4}, {"o2", 9, 7}};
  for (const auto& c : cases)
    for (bool wfx : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wfx ? ".wfx" : ".wfn"));
      // The pointer is dereferenced without a test, so every name in cases needs a row in
      // molecules.
      const molecule_case* m = nullptr;
      for (const auto& x : molecules)
        if (std::string(x.name) == c.name) m = &x;
      run_state s;
      load(s, *m, wfx);
      // For the .wfx file load() has already set this level; for the .wfn file it proves that the
      // reader switched.
      EXPECT_TRUE(s.wfn.okuhf);
      EXPECT_FALSE(s.wfn.okrhf);
      for (int i = 0; i < s.wfn.nmol; ++i) {
        const mo& o = s.wfn.mos[static_cast<std::size_t>(i)];
        // The alpha block comes first: for ch3 the indices 0 to 4 are alpha and 5 to 8 beta.
        const bool alpha = i < c.nalpha;
        EXPECT_EQ(o.spin, alpha ? 1 : -1) << i;
        EXPECT_EQ(o.alfa, alpha ? 1.0f : 0.0f) << i;
        EXPECT_EQ(o.beta, alpha ? 0.0f : 1.0f) << i;
      }
      EXPECT_EQ(s.wfn.nmola, c.nalpha);
      EXPECT_EQ(s.wfn.nmolb, c.nbeta);
    }
}

TEST(RealFiles, TouchingCoordinatesOfOctane) {
  // Atom 26 reads "(CENTRE 26)  -0.69973433-10.12876408  0.00000000".
  run_state s;
  // There is no blank between x and y on this line, so splitting it at blanks would merge them
  // into one word; the reader has to cut by columns.
  load(s, molecules[7], false);
  const atom& a = s.general.atoms[25];
  EXPECT_EQ(a.name, "H");
  EXPECT_DOUBLE_EQ(a.xat, -0.69973433);
  EXPECT_DOUBLE_EQ(a.yat, -10.12876408);
  EXPECT_DOUBLE_EQ(a.zat, 0.0);
}

TEST(RealFiles, OpenShellWfxAtTheRestrictedLevelIsRefused) {
  // The level is left as run_state sets it up, without the uhf flags that load() would pass for
  // this file. The refusal is a fatal_error with exit_error, unlike the input_error of a malformed
  // file.
  run_state s;
  s.wfn.filewfn = data_path("ch3/ch3.wfx");
  s.general.okwfx = true;
  try {
    read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false);
    FAIL() << "no error";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.text(), " ERROR: Unrestricted/Open Shell Restricted level detected.\n");
    EXPECT_EQ(e.status(), exit_error);
  }
}

TEST(RealFiles, RawNwchemOpenShellWfxIsRejected) {
  // NWChem's surplus beta blocks: ch3 declares 9 orbitals and holds 10 blocks, o2 16 and 18.
  for (const char* f : {"bad/ch3_nwchem_raw.wfx", "bad/o2_nwchem_raw.wfx"}) {
    SCOPED_TRACE(f);
    run_state s;
    s.wfn.filewfn = data_path(f);
    s.general.okwfx = true;
    s.general.noquiet = true;
    // The unrestricted level is set by hand so that the refusal of the previous test does not come
    // first and hide the format error.
    s.wfn.okrhf = false;
    s.wfn.okuhf = true;
    try {
      read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false);
      FAIL() << "no error";
    } catch (const input_error& e) {
      std::string name = s.wfn.filewfn;
      // The message pads the file name to 80 columns but does not cut a longer one, hence the max.
      name.resize(std::max<std::size_t>(name.size(), 80), ' ');
      EXPECT_EQ(std::string(e.text()), " ERROR: Bad Format for the wfx file:" + name + "\n " +
                                           std::string(47, '=') + "\n");
      EXPECT_EQ(e.status(), exit_input);
    }
  }
}

TEST(RealFiles, ReloadGivesTheSameDensityMatrix) {
  run_state s;
  load(s, molecules[0], false);
  // A copy, not a reference: the second load writes into the same run_state. The comparison is
  // exact, so anything added to the old matrix instead of replacing it would show.
  const auto first = s.wfn.pmatrix.v;
  const int nc = s.wfn.keep_number_nc;
  load(s, molecules[0], false);
  EXPECT_EQ(s.wfn.pmatrix.v, first);
  EXPECT_EQ(s.wfn.keep_number_nc, nc);
}

}  // namespace
}  // namespace quorvin
