// Laplacian, Fukui, dual-descriptor and orbital grids: integrals over the grid against their
// exact values (sum rules, normalisation), node values against the point evaluators and an
// independent reference, sign and side files.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fieldgrid/lap_dd_grid.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "fields/field_dispatch.hpp"
#include "integrals/one_electron.hpp"
#include "reactivity/frontier.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// A cube of half-edge `half` bohr and step h around H2 (its most diffuse primitive, exponent
// 0.16, leaves less than 1e-7 of any orbital outside 8 bohr; its tightest, 18.7, is resolved by
// the grid sum to better than 1e-5 at h = 0.15).
void h2_grid(run_state& s, double half, double h) {
  const int n = static_cast<int>(std::lround(2.0 * half / h)) + 1;
  set_grid(s, {-half, -half, -half}, h, {n, n, n});
  s.general.nbproc = 8;
}

// 1 / sqrt(c S c): the factor that normalises an orbital with coefficients c (analytic overlap).
double norm_of(const wfn_record& w, const std::vector<cplx>& c) {
  double s = 0.0;
  for (int mu = 0; mu < w.ngto; ++mu)
    for (int nu = 0; nu < w.ngto; ++nu) s += std::real(std::conj(c[mu]) * c[nu]) * w.smunu(mu, nu);
  return 1.0 / std::sqrt(s);
}

// H2 with two virtual orbitals added (the file holds the occupied orbital only): the
// antibonding combination of the bonding orbital's primitives (signs flipped on the second
// atom), energy 0.24 hartree, and the part of the bonding orbital on the first atom, energy
// 0.31; every orbital gets its normalisation factor from the analytic overlap. Then the
// frontier analysis with windows of 0.05 hartree.
void h2_with_virtuals(run_state& s, bool homo_side, bool lumo_side) {
  load_molecule(s, "h2");
  wfn_record& w = s.wfn;
  overlap(s.general, w, 0, 0, 0, 0, 0, 0, 0);
  const mo bonding = w.mos[0];
  mo anti = bonding, local = bonding;
  for (int mu = 0; mu < w.ngto; ++mu) {
    const bool second = w.gtos[mu].icent == 1;
    anti.creim[mu] = second ? -bonding.creim[mu] : bonding.creim[mu];
    local.creim[mu] = second ? 0.0 : bonding.creim[mu];
  }
  for (mo* m : {&anti, &local}) {
    m->occ = 0.0f;
    m->alfa = m->beta = 0.0f;
    for (int mu = 0; mu < w.ngto; ++mu) {
      m->cre[mu] = m->creim[mu].real();
      m->cim[mu] = m->creim[mu].imag();
    }
  }
  anti.energy = 0.24;
  local.energy = 0.31;
  w.mos.push_back(anti);
  w.mos.push_back(local);
  w.nmol = 3;
  for (mo& m : w.mos) m.norm = norm_of(w, m.creim);
  find_frontier_orbitals(w);
  s.general.okhomo = homo_side;
  s.general.oklumo = lumo_side;
  s.general.deltah = s.general.deltal = 0.05;
  test::console_of([&](console& c) { read_wfn_homolumo(s.general, w, c, nullptr); });
}

TEST(FukuiGrid, IntegralsEqualTheFrontierOccupation) {
  const struct {
    const char* what;
    bool homo, lumo;
    bool general_record::*flag;
    double integral;
  } cases[] = {
      // f+: every virtual orbital weighted with the HOMO's occupation 2, the weights summing to 1.
      {"f+", false, true, &general_record::okfp, 2.0},
      // f-: the occupied orbital with its occupation 2 and weight 1.
      {"f-", true, false, &general_record::okfm, 2.0},
      // Dual descriptor f+ - f-.
      {"dual descriptor", true, true, &general_record::okdd, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_state s;
    h2_with_virtuals(s, c.homo, c.lumo);
    h2_grid(s, 8.0, 0.15);
    s.general.*c.flag = true;
    fill(s);
    if (c.lumo) {
      EXPECT_NEAR(s.wfn.mos[1].w + s.wfn.mos[2].w, 1.0, 1e-15);
      EXPECT_GT(s.wfn.mos[2].w, 0.1);  // both virtual orbitals count
    }
    EXPECT_NEAR(integral(s.mgrid, s.mgrid.grf), c.integral, 2e-4);

    // Random nodes against the point evaluator of the same field (which sums over every
    // primitive: the grid's screened lists leave out tails of relative size 1e-6).
    const field_context ctx(s);
    point_workspace ws(ctx);
    std::mt19937 gen(5);
    std::uniform_int_distribution<std::int64_t> pick(0, s.mgrid.npxyz - 1);
    int compared = 0;
    for (int t = 0; t < 5000 && compared < 40; ++t) {
      const std::int64_t n = pick(gen);
      const auto p = node_xyz(s, s.mgrid.ix[n], s.mgrid.iy[n], s.mgrid.iz[n]);
      const double point = dd(ctx, ws, p[0], p[1], p[2]) - 1e-10;
      if (std::fabs(point) < 1e-4) continue;
      ++compared;
      EXPECT_NEAR(s.mgrid.grf[n], point, 1e-5 * std::fabs(point) + 1e-9) << n;
    }
    EXPECT_EQ(compared, 40);
  }
}

TEST(FukuiGrid, DualDescriptorPartCubes) {
  scratch_dir dir;
  run_state s;
  h2_with_virtuals(s, true, true);
  h2_grid(s, 4.0, 0.4);
  s.general.okdd = true;
  s.general.in_name_file = "h2";
  s.general.filecube = "h2_dd.cube";
  fill(s);
  EXPECT_EQ(s.mgrid.filesyntype[0], "h2_dd");
  EXPECT_EQ(s.mgrid.filesyntype[1], "h2_dd_1.cube");
  EXPECT_EQ(s.mgrid.filesyntype[2], "h2_dd_2.cube");
  bool negative = false, positive = false;
  for (float v : s.mgrid.grf) (v < 0.0f ? negative : positive) = true;
  EXPECT_TRUE(negative && positive);
  for (const char* f : {"h2_dd.cube", "h2_dd_1.cube", "h2_dd_2.cube"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

TEST(LaplacianGrid, IntegratesToZeroAndMatchesThePointLaplacian) {
  run_state s;
  load_molecule(s, "h2");
  h2_grid(s, 8.0, 0.15);
  s.general.oklap = true;
  fill(s);
  const mgrid_record& m = s.mgrid;
  // The integral of the Laplacian over all space is the flux of grad rho through a far
  // surface: 0. Beside it, the integral of |Laplacian| sets the scale.
  double sum = 0.0, mag = 0.0;
  for (float v : m.grf) {
    sum += v;
    mag += std::fabs(v);
  }
  EXPECT_GT(mag * m.dv, 1.0);
  EXPECT_NEAR(sum * m.dv, 0.0, 1e-4);

  // Random nodes against the point Laplacian and the independent reference (exact exponentials,
  // every primitive). The grid sums over the node's screened list like the density, which leaves
  // out the tails of tight primitives: their second derivatives make that a few 1e-5 relative.
  const field_context ctx(s);
  point_workspace ws(ctx);
  std::mt19937 gen(9);
  std::uniform_int_distribution<std::int64_t> pick(0, m.npxyz - 1);
  int compared = 0;
  for (int t = 0; t < 20000 && compared < 40; ++t) {
    const std::int64_t n = pick(gen);
    const auto p = node_xyz(s, m.ix[n], m.iy[n], m.iz[n]);
    const double point = lap(ctx, ws, p[0], p[1], p[2]);
    if (std::fabs(point) < 1e-3) continue;
    ++compared;
    const orbitals o = orbitals_at(s, p);
    double ref = 0.0;
    for (int c = 0; c < 3; ++c)
      ref += 2.0 * s.wfn.mos[0].occ * (std::norm(o.grad[0][c]) + std::real(std::conj(o.psi[0]) * o.hess_diag[0][c]));
    EXPECT_NEAR(m.grf[n], point, 1e-4 * std::fabs(point) + 1e-8) << n;
    EXPECT_NEAR(m.grf[n], ref, 1e-4 * std::fabs(point) + 1e-8) << n;
  }
  EXPECT_EQ(compared, 40);
}

TEST(LaplacianGrid, EmptyListGivesTheFloor) {
  // Nodes 30 bohr away from H2 lie beyond every screening radius: the list is empty.
  run_state s;
  load_molecule(s, "h2");
  set_grid(s, {30.0, 30.0, 30.0}, 0.5, {3, 3, 3});
  s.general.oklap = true;
  fill(s);
  for (float v : s.mgrid.grf) EXPECT_EQ(v, 1e-10f);
  s.general.oklap = false;
  s.general.okmo = true;
  screen_of([&] { fill(s); });
  for (float v : s.mgrid.grf) EXPECT_EQ(v, 1e-10f);
}

TEST(OrbitalGrid, NormalisedAndSigned) {
  run_state s;
  load_molecule(s, "h2");
  h2_grid(s, 8.0, 0.15);
  s.general.okmo = true;
  s.general.mo_number = 1;
  std::string out;
  screen_of([&] { out = fill(s); });
  EXPECT_EQ(out, "MO:   1 GRID. PLEASE WAIT..");  // the line stays open, also in quiet runs
  double sum2 = 0.0;
  for (float v : s.mgrid.grf) sum2 += static_cast<double>(v) * v;
  EXPECT_NEAR(sum2 * s.mgrid.dv, 1.0, 2e-4);

  // Against the point evaluator of the orbital field, and the sign follows the coefficients.
  const std::vector<float> plus = s.mgrid.grf;
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (std::int64_t n = 0; n < s.mgrid.npxyz; n += 9973) {
    const auto p = node_xyz(s, s.mgrid.ix[n], s.mgrid.iy[n], s.mgrid.iz[n]);
    const double point = fmo(ctx, ws, p[0], p[1], p[2]);
    if (std::fabs(point) > 1e-4) {
      EXPECT_NEAR(plus[n], point, 1e-5 * std::fabs(point) + 1e-9) << n;
    }
  }
  for (auto& c : s.wfn.mos[0].creim) c = -c;
  screen_of([&] { fill(s); });
  for (std::int64_t n = 0; n < s.mgrid.npxyz; n += 101) {
    if (plus[n] != 1e-10f) {
      EXPECT_EQ(s.mgrid.grf[n], -plus[n]) << n;
    }
  }
}

}  // namespace
}  // namespace quorvin
