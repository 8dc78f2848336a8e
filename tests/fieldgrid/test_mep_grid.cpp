// Electrostatic potential grid: node values against the point potential and a direct sum of the
// pair integrals (d and f functions), the density selection, the far field of a polar molecule,
// thread independence and the files of the block.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fieldgrid/mep_grid.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "fields/field_dispatch.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// Potential from the definition: nuclear charges over distances minus the density-matrix sum of
// the nuclear-attraction integrals of every primitive pair (direct evaluation, no shell table).
double direct_mep(const run_state& s, double x, double y, double z) {
  double v = 0.0;
  for (const atom& a : s.general.atoms)
    v += a.charge / std::sqrt((x - a.xat) * (x - a.xat) + (y - a.yat) * (y - a.yat) + (z - a.zat) * (z - a.zat));
  const wfn_record& w = s.wfn;
  for (int mu = 0; mu < w.ngto; ++mu)
    for (int nu = 0; nu < w.ngto; ++nu) {
      const double p = w.pmatrix(mu, nu).real();
      if (p != 0.0) v -= p * nuclear_attraction(s.general, w, mu, nu, x, y, z);
    }
  return v;
}

TEST(MepGrid, NodesEqualThePointPotential) {
  struct molecule {
    const char* name;  // water 6-31G* (d functions), dinitrogen cc-pVTZ (d and f functions)
    std::array<double, 3> origin;
    double step;
    std::array<int, 3> n;
  };
  for (const molecule& mol : {molecule{"h2o", {-4.0, -4.3, -3.7}, 0.3, {27, 29, 25}},
                              molecule{"n2", {-3.5, -3.4, -4.6}, 0.3, {24, 23, 31}}}) {
    SCOPED_TRACE(mol.name);
    scratch_dir dir;
    run_state s;
    load_molecule(s, mol.name);
    set_grid(s, mol.origin, mol.step, mol.n);
    s.general.nbproc = 4;
    s.general.okmep = true;
    s.general.in_name_file = mol.name;
    s.general.filecube = std::string(mol.name) + "_mep.cube";
    const std::string screen = fill(s);
    const mgrid_record& m = s.mgrid;

    // Selection: the nodes of stored density above 0.0005 hold the potential, the others 0.
    std::int64_t selected = 0;
    for (std::int64_t n = 0; n < m.npxyz; ++n) {
      if (static_cast<double>(m.grho[n]) > 0.0005) {
        ++selected;
      } else {
        ASSERT_EQ(m.grf[n], 0.0f) << n;
      }
    }
    EXPECT_GT(selected, 500);
    EXPECT_NE(screen.find(fmt_list_line({selected, " points will be  considered."})), std::string::npos) << screen;

    // The density cube and the names of the visualisation script.
    EXPECT_TRUE(std::filesystem::exists(std::string(mol.name) + "_rho.cube"));
    EXPECT_EQ(m.filesyntype[0], std::string(mol.name) + "_mep");
    EXPECT_EQ(m.filesyntype[1], std::string(mol.name) + "_rho.cube");
    EXPECT_EQ(m.filesyntype[2], std::string(mol.name) + "_mep.cube");

    // Random selected nodes: the point potential at the node's position to 1e-8 before the
    // single-precision rounding of the grid, and the direct pair sum to 1e-8.
    const field_context ctx(s);
    point_workspace ws(ctx);
    std::mt19937 gen(3);
    std::uniform_int_distribution<std::int64_t> pick(0, m.npxyz - 1);
    int compared = 0;
    while (compared < 12) {
      const std::int64_t n = pick(gen);
      if (!(static_cast<double>(m.grho[n]) > 0.0005)) continue;
      ++compared;
      const double x = grx(s.general, m, n), y = gry(s.general, m, n), z = grz(s.general, m, n);
      const double point = fmep(ctx, ws, x, y, z);
      const double half_ulp = std::fabs(point) * 6e-8;  // single-precision rounding of the node
      EXPECT_NEAR(m.grf[n], point, 1e-8 * std::fabs(point) + half_ulp) << n;
      EXPECT_NEAR(point, direct_mep(s, x, y, z), 1e-8 * std::fabs(point)) << n;
    }
  }
}

TEST(MepGrid, SameValuesForAnyThreadCount) {
  std::vector<float> first;
  for (const int threads : {1, 5}) {
    run_state s;
    load_molecule(s, "h2o");
    set_grid(s, {-4.0, -4.3, -3.7}, 0.35, {23, 25, 22});
    s.general.nbproc = threads;
    fill_density(s);
    const mep_table table = build_mep_table(s.general, s.wfn);
    std::ostringstream out;
    console screen(out);
    mep_grid_values(s.general, s.mgrid, table, screen);
    if (first.empty()) {
      first = s.mgrid.grf;
    } else {
      EXPECT_EQ(s.mgrid.grf, first);
    }
  }
}

TEST(MepGrid, FarFieldOfWaterFollowsItsDipole) {
  // Nodes 60 bohr from the centre of charge along +-r: (V(r) - V(-r)) / 2 = mu.r / r^3 up to the
  // octupole term, O((a/r)^2) relative; the package's dipole of water is (0, 0, -0.865110) a.u.
  run_state s;
  load_molecule(s, "h2o");
  const double r = 60.0;
  const std::array<double, 3> dirs[] = {{0.0, 0.0, 1.0}, {0.6, 0.0, 0.8}, {0.0, 0.8, -0.6}};
  for (const auto& u : dirs) {
    SCOPED_TRACE(u[2]);
    // A two-node grid: the nodes at -r u and +r u (the density is not involved: every node is
    // marked as selected).
    set_grid(s, {-r * u[0], -r * u[1], -r * u[2]}, 1.0, {2, 1, 1});
    s.mgrid.sx = {2.0 * r * u[0], 2.0 * r * u[1], 2.0 * r * u[2]};
    s.mgrid.grho.assign(2, 1.0f);
    const mep_table table = build_mep_table(s.general, s.wfn);
    std::ostringstream out;
    console screen(out);
    EXPECT_EQ(mep_grid_values(s.general, s.mgrid, table, screen), 2);
    const double odd = 0.5 * (static_cast<double>(s.mgrid.grf[1]) - static_cast<double>(s.mgrid.grf[0]));
    const double dipole = -0.865110 * u[2] / (r * r);
    if (u[2] == 0.0) {
      EXPECT_LT(std::fabs(odd), 1e-3 * 0.86511 / (r * r));
    } else {
      EXPECT_NEAR(odd, dipole, 2e-3 * std::fabs(dipole));
    }
    // The even part (quadrupole, 1/r^3) is small beside it.
    const double even = 0.5 * (static_cast<double>(s.mgrid.grf[1]) + static_cast<double>(s.mgrid.grf[0]));
    EXPECT_LT(std::fabs(even), 0.1 * 0.86511 / (r * r));
  }
}

TEST(MepGrid, NuclearTermUsesTheFileCharges) {
  // An effective core charge of the file (6 on oxygen, as with a two-electron core potential)
  // lowers the potential by 2/|r - R_O|, whatever the atomic number says.
  run_state s;
  load_molecule(s, "h2o");
  set_grid(s, {1.5, -0.5, 0.7}, 0.5, {2, 2, 2});
  s.mgrid.grho.assign(8, 1.0f);
  std::ostringstream out;
  console screen(out);
  mep_grid_values(s.general, s.mgrid, build_mep_table(s.general, s.wfn), screen);
  const std::vector<float> full = s.mgrid.grf;
  atom& o = s.general.atoms[0];
  ASSERT_EQ(o.z, 8);
  o.charge = 6.0;
  mep_grid_values(s.general, s.mgrid, build_mep_table(s.general, s.wfn), screen);
  for (std::int64_t n = 0; n < 8; ++n) {
    const double x = grx(s.general, s.mgrid, n) - o.xat, y = gry(s.general, s.mgrid, n) - o.yat,
                 z = grz(s.general, s.mgrid, n) - o.zat;
    EXPECT_NEAR(static_cast<double>(s.mgrid.grf[n]) - full[n], -2.0 / std::sqrt(x * x + y * y + z * z), 2e-6) << n;
  }
}

}  // namespace
}  // namespace quorvin
