// The electronic potential from an atom-centred quadrature of the density, and the orbital
// energy terms.
#include <gtest/gtest.h>

#include <cmath>

#include "integrals/one_electron.hpp"
#include "integrals/potential.hpp"
#include "integrals/quadrature_potential.hpp"
#include "integrals_test_util.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace integrals_test;
using namespace test;

TEST(QuadraturePotential, WaterDensityAndItsPotential) {
  run_state s;
  load_molecule(s, "h2o", true);
  s.general.nbproc = 4;
  const mesp_quadrature q = gridmespg(s.general, [&s](double x, double y, double z) {
    const double r[3] = {x, y, z};
    return density(s, r);
  });
  ASSERT_EQ(q.w.size(), 3u * 8600u);
  // The quadrature holds the electrons within 6 bohr of a nucleus: nearly all ten.
  double electrons = 0.0;
  for (const float w : q.w) electrons += w;
  electrons *= 4.0 * 3.141592653589793;
  EXPECT_NEAR(electrons, 10.0, 2e-3);
  EXPECT_LT(electrons, 10.0);
  // Near the molecule it reproduces the analytic electronic potential.
  const mep_table table = build_mep_table(s.general, s.wfn);
  for (const auto& c : {std::array<double, 3>{0.9, 0.5, 0.7}, std::array<double, 3>{-1.5, 2.0, -1.0}}) {
    double vn = 0.0, ve = 0.0;
    mesp(table, c[0], c[1], c[2], vn, ve);
    EXPECT_NEAR(mespg(q, static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])), -ve, 2e-3 * ve);
  }
  // Far away it is the potential of the charge it holds.
  EXPECT_NEAR(mespg(q, 0.0f, 0.0f, 500.0f), -electrons / 500.0, 1e-3 * electrons / 500.0);
  // The same table on one thread.
  s.general.nbproc = 1;
  const mesp_quadrature one = gridmespg(s.general, [&s](double x, double y, double z) {
    const double r[3] = {x, y, z};
    return density(s, r);
  });
  EXPECT_EQ(one.w, q.w);
  EXPECT_EQ(one.z, q.z);
}

TEST(QuadraturePotential, NoNuclei) {
  general_record g;
  const mesp_quadrature q = gridmespg(g, [](double, double, double) { return 1.0; });
  EXPECT_TRUE(q.w.empty());
  EXPECT_EQ(mespg(q, 1.0f, 2.0f, 3.0f), 0.0f);
}

TEST(QuadraturePotential, OrbitalEnergyTerms) {
  // One primitive: energy_mo = -(c^2 T11 + c^2 V11 / 2); energy_mo is made here, as long as
  // the orbitals, and rewritten at every call.
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}}, {{0, 1, 0.7}}, {{1.0, {0.6}}});
  ke_overlap(s.general, s.wfn);
  coulomb_overlap(s.general, s.wfn, 0.3, 0.0, 0.0);
  ASSERT_TRUE(s.wfn.energy_mo.empty());
  compute_mo(s.wfn);
  ASSERT_EQ(s.wfn.energy_mo.size(), 1u);
  const double expect = -(0.36 * s.wfn.ke_smunu(0, 0) + 0.36 * 0.5 * s.wfn.csmunu(0, 0));
  EXPECT_DOUBLE_EQ(s.wfn.energy_mo[0], expect);
  compute_mo(s.wfn);
  EXPECT_DOUBLE_EQ(s.wfn.energy_mo[0], expect);

  // Water: T_i is the orbital's kinetic energy; summed with the occupations it is the total.
  run_state w;
  load_molecule(w, "h2o", true);
  ke_overlap(w.general, w.wfn);
  compute_mo(w.wfn);
  double total = 0.0;
  for (int i = 0; i < w.wfn.nmol; ++i)
    total -= w.wfn.mos[static_cast<std::size_t>(i)].occ * w.wfn.energy_mo[static_cast<std::size_t>(i)];
  EXPECT_NEAR(total, 75.859643318895252, 1e-6);  // kinetic energy printed by NWChem
}

}  // namespace
}  // namespace quorvin
