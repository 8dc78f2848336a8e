// NCI and aNCI grids: the reduced density gradient and signed density against the point
// evaluators and an independent reference, the window, the scatter data and script, thread
// independence.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fieldgrid/nci_grid.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "numerics/eigen_solver.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// Water on a 45 x 47 x 43 grid of step 0.25 bohr around the molecule.
void water_grid(run_state& s, int threads) {
  load_molecule(s, "h2o");
  set_grid(s, {-5.5, -5.75, -5.25}, 0.25, {45, 47, 43});
  s.general.nbproc = threads;
}

// Reduced density gradient from the independent orbital reference (exact exponentials).
double reference_s(const run_state& s, std::array<double, 3> p, double rho0) {
  const orbitals o = orbitals_at(s, p);
  double g[3] = {0, 0, 0};
  for (int q = 0; q < s.wfn.nmol; ++q)
    for (int c = 0; c < 3; ++c) g[c] += s.wfn.mos[q].occ * 2.0 * std::real(std::conj(o.psi[q]) * o.grad[q][c]);
  return 0.16162 * std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * std::pow(rho0, -1.3333);
}

TEST(NciGrid, ReducedGradientAndSignedDensityAtRandomNodes) {
  run_state s;
  water_grid(s, 4);
  s.general.oknci = true;
  fill(s);
  const mgrid_record& m = s.mgrid;
  // The window bound was raised once to the larger |lambda| end (single-precision 0.05).
  EXPECT_EQ(s.general.maxthresh_nci, 0.05000000074505806);

  const field_context ctx(s);
  point_workspace ws(ctx);
  std::mt19937 gen(11);
  std::uniform_int_distribution<std::int64_t> pick(0, m.npxyz - 1);
  int inside = 0, outside = 0;
  for (int trial = 0; trial < 4000 && (inside < 80 || outside < 20); ++trial) {
    const std::int64_t n = pick(gen);
    const auto [i, j, k] = std::array<int, 3>{m.ix[n], m.iy[n], m.iz[n]};
    const auto p = node_xyz(s, i, j, k);
    const double rho0 = m.grho[n];
    ASSERT_NEAR(rho0, density_at(s, p), 1e-6 * density_at(s, p) + 1e-10);  // screened lists
    const double point = fnci(ctx, ws, p[0], p[1], p[2]);
    if (!(1e-5 < rho0 && rho0 < 0.05000000074505806)) {
      ++outside;
      EXPECT_EQ(m.grf[n], 100.0f);
      EXPECT_EQ(m.glambda[n], 0.0);
      continue;
    }
    ++inside;
    // s = |grad rho| / (2 (3 pi^2)^(1/3) rho^(4/3)) in the field's constants 0.16162 and -1.3333.
    // Tolerance: single-precision storage, and the primitives the node lists screen out (about
    // 1e-10 of density, felt at the low end of the window); the reference also lacks the 1e-10
    // that every primitive factor of the system carries.
    const double tol = point * (2e-6 + 4e-10 / rho0);
    EXPECT_NEAR(m.grf[n], point, tol) << n;
    EXPECT_NEAR(m.grf[n], reference_s(s, p, rho0), 2.0 * tol) << n;
    // sign(lambda2) rho from the analytic Hessian of the point evaluators.
    const mat3 h = drho2_wfn(ctx, ws, p[0], p[1], p[2]);
    double a[9], d[9], v[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r + 3 * c] = h[r][c];
    diasym(a, d, v, 3);
    if (std::fabs(d[4]) > 1e-8) {
      EXPECT_EQ(m.glambda[n], d[4] > 0.0 ? rho0 : -rho0) << n;
    }
  }
  EXPECT_GE(inside, 80);
  EXPECT_GE(outside, 20);
}

TEST(NciGrid, SignedDensityRangeThreadsAndLists) {
  // lambda_min -0.1, lambda_max 0.02: the window reaches 0.1; nodes whose signed density lies
  // above 0.02 keep s but hold 0 in the signed-density grid.
  run_state a;
  water_grid(a, 1);
  a.general.oknci = true;
  a.general.nci_min = -0.1;
  a.general.nci_max = 0.02;
  fill(a);
  EXPECT_EQ(a.general.maxthresh_nci, 0.1);
  int cut = 0, kept = 0;
  for (std::int64_t n = 0; n < a.mgrid.npxyz; ++n) {
    const double rho0 = a.mgrid.grho[n];
    if (!(1e-5 < rho0 && rho0 < 0.1)) continue;
    const double gl = a.mgrid.glambda[n];
    if (gl == 0.0) {
      ++cut;
      EXPECT_GT(rho0, 0.02) << n;  // only positive signed densities above 0.02 are dropped
    } else {
      ++kept;
      EXPECT_TRUE(gl == -rho0 || (gl == rho0 && rho0 <= 0.02)) << n;
    }
    EXPECT_LT(a.mgrid.grf[n], 100.0f);
  }
  EXPECT_GT(cut, 10);
  EXPECT_GT(kept, 1000);

  // Four threads, and the node lists built on the fly, give the same grids bit for bit.
  for (const bool lists : {true, false}) {
    SCOPED_TRACE(lists ? "stored lists, 4 threads" : "lists on the fly");
    run_state b;
    water_grid(b, lists ? 4 : 3);
    b.general.okkeepngto = lists;
    b.general.oknci = true;
    b.general.nci_min = -0.1;
    b.general.nci_max = 0.02;
    fill(b);
    EXPECT_EQ(b.mgrid.grf, a.mgrid.grf);
    EXPECT_EQ(b.mgrid.glambda, a.mgrid.glambda);
    EXPECT_EQ(b.mgrid.grho, a.mgrid.grho);
  }
}

TEST(NciGrid, OrbitalPhasesChangeNothing) {
  // Orbital q multiplied by exp(i theta_q): the density and its derivatives are unchanged, so the
  // complex path of the kernels gives the grids of the real orbitals (NCI, aNCI, Laplacian).
  for (bool general_record::*flag : {&general_record::oknci, &general_record::okanci, &general_record::oklap}) {
    run_state real, phased;
    for (run_state* s : {&real, &phased}) {
      water_grid(*s, 4);
      s->general.*flag = true;
    }
    for (int q = 0; q < phased.wfn.nmol; ++q)
      for (auto& c : phased.wfn.mos[q].creim) c *= std::polar(1.0, 0.4 + 0.9 * q);
    fill(real);
    fill(phased);
    for (std::int64_t n = 0; n < real.mgrid.npxyz; ++n) {
      const float a = real.mgrid.grf[n], b = phased.mgrid.grf[n];
      ASSERT_NEAR(b, a, 1e-5 * std::fabs(a) + 1e-9) << n;
    }
    if (flag != &general_record::oklap) {
      int same = 0;
      for (std::int64_t n = 0; n < real.mgrid.npxyz; ++n) same += real.mgrid.glambda[n] == phased.mgrid.glambda[n];
      EXPECT_GT(same, real.mgrid.npxyz - 50);  // signs may differ only where lambda2 is ~0
    }
  }
}

TEST(NciGrid, ScatterDataCubesAndScript) {
  scratch_dir dir;
  run_state s;
  water_grid(s, 2);
  s.general.oknci = true;
  s.general.noquiet = false;  // the data-file notice is shown in quiet runs too
  s.general.in_name_file = "h2o";
  s.general.filecube = "h2o_nci.cube";
  const std::string out = fill(s);
  EXPECT_EQ(out, " 1D Plot written in file: h2o_nci.gplot" + std::string(80 - 13, ' ') + "\n" +
                     " Gnuplot script written in file: h2o_nci.gnu" + std::string(80 - 11, ' ') + "\n");
  EXPECT_EQ(s.general.plotfile1d, "h2o_nci.gplot");
  EXPECT_EQ(s.general.gnufile1d, "h2o_nci.gnu");
  EXPECT_EQ(s.mgrid.filesyntype[0], "h2o_nci");
  EXPECT_EQ(s.mgrid.filesyntype[1], "h2o_nci.cube");
  EXPECT_EQ(s.mgrid.filesyntype[2], "h2o_lambda.cube");
  for (const char* f : {"h2o_nci.cube", "h2o_lambda.cube", "h2o_nci.gnu"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;

  // One "(2f15.8)" line per node 0, 2, 4, ... whose s is below 2, in node order.
  std::string expected;
  for (std::int64_t n = 0; n < s.mgrid.npxyz; n += 2) {
    if (s.mgrid.grf[n] < 2.0f) expected += format("(2f15.8)", {s.mgrid.glambda[n], static_cast<double>(s.mgrid.grf[n])});
  }
  const std::string data = read_file("h2o_nci.gplot");
  EXPECT_GT(data.size(), 31u * 500);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(data.substr(0, 31).size(), 31u);
  EXPECT_EQ(data[30], '\n');
  // The script plots that file.
  EXPECT_NE(read_file("h2o_nci.gnu").find("plot \"h2o_nci.gplot\" u 1:2:1"), std::string::npos);
}

TEST(AnciGrid, ElfOrReducedGradientCoupling) {
  scratch_dir dir;
  run_state s;
  water_grid(s, 4);
  s.general.okanci = true;
  s.general.in_name_file = "h2o";
  s.general.filecube = "h2o_anci.cube";
  fill(s);
  const mgrid_record& m = s.mgrid;
  EXPECT_TRUE(s.general.okelf);  // the later phases treat the grid as an ELF-type field
  EXPECT_TRUE(std::filesystem::exists("h2o_lambda.cube"));
  EXPECT_EQ(m.filesyntype[2], "h2o_lambda.cube");
  int replaced = 0, elf_nodes = 0;
  for (std::int64_t n = 0; n < m.npxyz; n += 7) {
    ASSERT_GE(m.grf[n], 0.0f);
    ASSERT_LE(m.grf[n], 1.0f);
    const auto p = node_xyz(s, m.ix[n], m.iy[n], m.iz[n]);
    const double rho0 = m.grho[n];
    if (!(rho0 > 1e-6)) {
      EXPECT_EQ(m.grf[n], 0.0f);
      continue;
    }
    const double elf = elf_at(s, p);
    const bool window = 1e-5 < rho0 && rho0 < 0.05;
    if (window) {
      EXPECT_TRUE(m.glambda[n] == rho0 || m.glambda[n] == -rho0) << n;
    } else {
      EXPECT_EQ(m.glambda[n], 0.0) << n;
    }
    if (window && elf < 0.5 - 1e-4) {
      const double sr = reference_s(s, p, rho0);
      EXPECT_NEAR(m.grf[n], 1.0 / (1.0 + sr * sr), 1e-5) << n;
      ++replaced;
    } else if (!window || elf > 0.5 + 1e-4) {
      EXPECT_NEAR(m.grf[n], elf, 1e-4) << n;
      ++elf_nodes;
    }
  }
  EXPECT_GT(replaced, 100);
  EXPECT_GT(elf_nodes, 100);
}

}  // namespace
}  // namespace quorvin
