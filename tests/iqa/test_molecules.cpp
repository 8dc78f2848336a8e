// The IQA stage on real wavefunctions, one basin per nucleus (nearest-nucleus cells of the grid):
// the basin terms add up to the molecule's energies, equivalent atoms get equal terms, and the
// results do not depend on the thread count.
#include <gtest/gtest.h>

#include <cmath>

#include "integrals/energies.hpp"
#include "iqa_fixtures.hpp"

namespace quorvin {
namespace {

// The molecule of tests/data/<name>, one basin per nucleus.
void molecule(run_state& rs, const std::string& name, int threads = 4) {
  test::load_molecule(rs, name);
  rs.general.nbproc = threads;
  rs.general.okrho = true;
  test::atomic_partition(rs, 0.25, 6.0);
}

double sum(const run_state& rs, double basin::*field) {
  double s = 0.0;
  for (int b = 1; b <= rs.mgrid.nbas; ++b) s += rs.qct.bas[static_cast<std::size_t>(b)].*field;
  return s;
}

TEST(IqaMolecules, TermsAddUpToTheEnergiesOfTheWavefunction) {
  // Hartree-Fock: the sum of all terms is the total energy of the file, within the quadrature
  // error of the level; the kinetic and nuclear terms add up to their analytic values.
  struct row {
    const char* name;
    const char* level;
    double tolerance;
  };
  // (LiH loses about 1e-3 of its diffuse density beyond the 6-bohr margin of the grid.)
  const row rows[] = {{"h2", "low", 1e-4}, {"lih", "low", 2e-3}, {"h2o", "low", 2e-3}, {"h2o", "medium", 3e-4}};
  double water_low = 0.0;
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.level);
    test::scratch_dir dir;
    run_state rs;
    molecule(rs, r.name);
    test::run_iqa(rs, r.level);
    const double error = test::iqa_total(rs) - rs.general.total_energy;
    EXPECT_NEAR(error, 0.0, r.tolerance);
    EXPECT_NEAR(sum(rs, &basin::ked), ke(rs.general, rs.wfn), 1e-10);
    EXPECT_NEAR(sum(rs, &basin::vnn), nn(rs.general), 1e-8);
    EXPECT_NEAR(sum(rs, &basin::ven), pe(rs.general, rs.wfn), 10.0 * r.tolerance);
    // The error shrinks with the level.
    if (std::string(r.name) == "h2o") {
      if (std::string(r.level) == "low") water_low = std::fabs(error);
      else EXPECT_LT(std::fabs(error), 0.5 * water_low);
    }
  }
}

TEST(IqaMolecules, ScaledTermsAddUpExactly) {
  test::scratch_dir dir;
  run_state plain, scaled;
  molecule(plain, "h2o");
  molecule(scaled, "h2o");
  test::run_iqa(plain, "low");
  scaled.general.okiqascaled = true;
  const std::string screen = test::run_iqa(scaled, "low");
  EXPECT_NE(screen.find(" BASIN ADDITIONAL TWO-ELECTRON ENERGY:"), std::string::npos);  // quiet run
  EXPECT_NEAR(test::iqa_total(scaled), scaled.general.total_energy, 1e-10);
  const double added = (scaled.general.total_energy - test::iqa_total(plain)) / 6.0;
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_NEAR(scaled.iqa_qct.eecl[i][i] - plain.iqa_qct.eecl[i][i], added, 1e-12);
    EXPECT_NEAR(scaled.iqa_qct.eexc[i][i] - plain.iqa_qct.eexc[i][i], added, 1e-12);
    for (std::size_t j = 1; j <= 3; ++j)
      if (j != i) {
        EXPECT_EQ(scaled.iqa_qct.eecl[i][j], plain.iqa_qct.eecl[i][j]);
        EXPECT_EQ(scaled.iqa_qct.eexc[i][j], plain.iqa_qct.eexc[i][j]);
      }
  }
  // Without a total energy there is nothing to scale to: a notice, and the terms stay.
  run_state none;
  molecule(none, "h2o");
  none.general.total_energy = 0.0;
  none.general.okiqascaled = true;
  EXPECT_NE(test::run_iqa(none, "low").find("not scaled"), std::string::npos);
  EXPECT_NEAR(test::iqa_total(none), test::iqa_total(plain), 1e-12);
}

TEST(IqaMolecules, EquivalentAtomsSymmetricMatricesAndAnyThreadCount) {
  test::scratch_dir dir;
  run_state one, many;
  for (run_state* rs : {&one, &many}) {
    molecule(*rs, "h2o", rs == &one ? 1 : 5);
    rs->qct.group = {0, 1, 2, 2};
    rs->qct.current_group = 2;
    test::run_iqa(*rs, "low");
  }
  const qct_record& q = many.qct;
  const iqa_qct_record& iqa = many.iqa_qct;
  for (double basin::*f : {&basin::ked, &basin::veeco, &basin::veex}) EXPECT_EQ(q.bas[2].*f, q.bas[3].*f);
  for (double basin::*f : {&basin::ven, &basin::vnn, &basin::vee})  // sums of equal terms in another order
    EXPECT_NEAR(q.bas[2].*f, q.bas[3].*f, 1e-13 * std::fabs(q.bas[2].*f));
  EXPECT_EQ(iqa.ven[2][1], iqa.ven[3][2]);  // each H basin with its own nucleus
  EXPECT_EQ(iqa.ven[2][0], iqa.ven[3][0]);  // and with the oxygen
  EXPECT_EQ(iqa.eecl[1][2], iqa.eecl[1][3]);
  EXPECT_EQ(iqa.eexc[1][2], iqa.eexc[1][3]);
  EXPECT_EQ(iqa.eecl[2][2], iqa.eecl[3][3]);
  for (std::size_t i = 1; i <= 3; ++i)
    for (std::size_t j = 1; j <= 3; ++j) {
      EXPECT_EQ(iqa.eecl[i][j], iqa.eecl[j][i]);
      EXPECT_EQ(iqa.eexc[i][j], iqa.eexc[j][i]);
      EXPECT_EQ(iqa.vnn[i][j], iqa.vnn[j][i]);
      EXPECT_NEAR(one.iqa_qct.eecl[i][j], iqa.eecl[i][j], 1e-10 * std::fabs(iqa.eecl[i][j]));
      EXPECT_NEAR(one.iqa_qct.eexc[i][j], iqa.eexc[i][j], 1e-10 * std::fabs(iqa.eexc[i][j]));
    }
  for (std::size_t b = 1; b <= 3; ++b)
    for (double basin::*f : {&basin::ked, &basin::ven, &basin::veeco, &basin::veex})
      EXPECT_NEAR(one.qct.bas[b].*f, q.bas[b].*f, 1e-10 * std::fabs(q.bas[b].*f));
}

TEST(IqaMolecules, DensityFunctionals) {
  // A B3LYP wavefunction with its functional: the terms add up to its total energy; the screen
  // names the Libxc functional and its exact-exchange fraction.
  test::scratch_dir dir;
  run_state rs;
  molecule(rs, "c2h4");
  rs.general.param_xc_iqa = "B3LYP";
  const std::string screen = test::run_iqa(rs, "low", false);
  EXPECT_NE(screen.find(" Exchange-correlation: B3LYP = Libxc 402 (hyb_gga_xc_b3lyp), exact-exchange fraction  0.2000"),
            std::string::npos);
  EXPECT_NEAR(test::iqa_total(rs), rs.general.total_energy, 3e-3);
  EXPECT_NE(screen.find("DFT Exchange-Correlation Energies."), std::string::npos);

  // Without two-electron terms the functional still gives each basin its exchange-correlation.
  run_state pbe;
  molecule(pbe, "h2");
  pbe.general.param_xc_iqa = "PBE";
  pbe.general.oktwoelectron = false;
  const std::string out = test::run_iqa(pbe, "low", false);
  EXPECT_NE(out.find(" Exchange-correlation: PBE = Libxc"), std::string::npos);
  EXPECT_EQ(pbe.iqa_qct.eecl[1][2], 0.0);
  EXPECT_EQ(pbe.qct.bas[1].veeco, 0.0);
  EXPECT_LT(pbe.qct.bas[1].veex, -0.2);
  EXPECT_EQ(pbe.iqa_qct.eexc[1][1], pbe.qct.bas[1].veexc);
}

}  // namespace
}  // namespace quorvin
