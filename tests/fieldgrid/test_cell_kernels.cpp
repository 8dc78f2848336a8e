// Orbitals at the points of a rule in a node's cell: the widened list holds every primitive whose
// radius reaches a point of the cell, the values equal the independent reference over every
// primitive (real and complex orbitals), and the screened densities stay within the screening
// tolerance of the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <tuple>
#include <vector>

#include "fieldgrid/cell_kernels.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid/screening.hpp"
#include "fieldgrid_test_util.hpp"
#include "numerics/quadrature.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// Water on a grid of step 0.2 bohr with its tables, screening radii and per-node lists.
void water(run_state& s, bool complex_orbitals = false) {
  load_molecule(s, "h2o");
  set_grid(s, {-5.0, -5.1, -4.9}, 0.2, {50, 52, 49});
  s.general.noquiet = false;
  if (complex_orbitals) {
    // A phase per orbital: the density is unchanged, the orbital values become complex.
    for (std::size_t q = 0; q < s.wfn.mos.size(); ++q)
      for (auto& c : s.wfn.mos[q].creim) c *= std::polar(1.0, 0.7 + 1.1 * static_cast<double>(q));
  }
  s.general.okrho = true;
  fill(s);
}

// Rule coordinates of order n along one axis: c + h/2 q_i (the cell of a node, step h).
std::vector<double> rule_axis(int n, double c, double h) {
  std::vector<double> w(20), q(20);
  const int m = initial_gausslegendre(n, w, q);
  std::vector<double> x(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) x[static_cast<std::size_t>(i)] = c + 0.5 * h * q[static_cast<std::size_t>(i)];
  return x;
}

// Water's kernels and cell kernels (lists widened by half the diagonal of the cells).
struct water_run {
  water_run(bool complex_orbitals, bool lists) {
    water(s, complex_orbitals);
    s.general.okkeepngto = lists;
  }
  run_state s;
};
struct water_cells : water_run {
  explicit water_cells(bool complex_orbitals = false, bool lists = true) : water_run(complex_orbitals, lists) {}
  // The run, the kernels, the cell kernels and the grid step.
  auto parts() const { return std::tie(s, k, c, h); }
  const field_context ctx{s};
  const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, s.general.okkeepngto ? list_source::kept : list_source::single, 0);
  const double h = s.mgrid.dx;
  const cell_kernels c{k, ctx, 0.5 * std::sqrt(3.0) * h};
};

// Nodes: near the oxygen, between the atoms, in the density tail, far out (short lists).
const std::vector<std::tuple<int, int, int>> nodes = {{25, 25, 26}, {18, 26, 20}, {40, 10, 30}, {2, 50, 47}};

TEST(CellKernels, EveryPrimitiveReachingAPointOfTheCellIsSummed) {
  const water_cells w;
  const auto& [s, k, c, h] = w.parts();
  ASSERT_TRUE(c.screened);
  cell_scratch sc(c, 4);
  int shorter = 0;
  for (auto [i, j, kk] : nodes) {
    const auto x = node_xyz(s, i, j, kk);
    for (int n : {1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << i << " " << j << " " << kk << " order " << n);
      const auto xs = rule_axis(n, x[0], h), ys = rule_axis(n, x[1], h), zs = rule_axis(n, x[2], h);
      const int len = cell_orbitals(c, sc, x[0], x[1], x[2], xs, ys, zs);
      std::vector<char> listed(static_cast<std::size_t>(k.ngto), 0);
      int count = 0;
      for (int b = 0; b < sc.nruns; ++b)
        for (int r = sc.runs[b].r0; r < sc.runs[b].r0 + sc.runs[b].len; ++r, ++count)
          listed[static_cast<std::size_t>(s.wfn.keep_order[static_cast<std::size_t>(r)])] = 1;
      EXPECT_EQ(count, len);
      if (len < k.ngto) ++shorter;
      // The membership rule of the grid at every point of the rule (and at the cell's corners).
      std::vector<std::array<double, 3>> points;
      for (double a : xs)
        for (double b : ys)
          for (double d : zs) points.push_back({a, b, d});
      for (int corner = 0; corner < 8; ++corner)
        points.push_back({x[0] + ((corner & 1) ? 0.5 : -0.5) * h, x[1] + ((corner & 2) ? 0.5 : -0.5) * h,
                          x[2] + ((corner & 4) ? 0.5 : -0.5) * h});
      for (const auto& p : points)
        for (int mu = 0; mu < k.ngto; ++mu) {
          const cgto& g = s.wfn.gtos[static_cast<std::size_t>(mu)];
          const atom& a = s.general.atoms[static_cast<std::size_t>(g.icent)];
          const double d = std::sqrt((p[0] - a.xat) * (p[0] - a.xat) + (p[1] - a.yat) * (p[1] - a.yat) +
                                     (p[2] - a.zat) * (p[2] - a.zat));
          if (g.radius > d) {
            ASSERT_TRUE(listed[static_cast<std::size_t>(mu)]) << "primitive " << mu;
          }
        }
    }
  }
  EXPECT_GT(shorter, 0);  // the lists are screened, not every primitive
}

TEST(CellKernels, ValuesEqualTheReferenceOverEveryPrimitive) {
  // Per-node lists off: every primitive counts, real and complex orbitals; orders 1 to 4 and 7.
  for (bool complex_orbitals : {false, true}) {
    const water_cells w(complex_orbitals, false);
    const auto& [s, k, c, h] = w.parts();
    ASSERT_EQ(k.real, !complex_orbitals);
    ASSERT_FALSE(c.screened);
    cell_scratch sc(c, 7);
    for (auto [i, j, kk] : nodes) {
      const auto x = node_xyz(s, i, j, kk);
      for (int n : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(testing::Message() << complex_orbitals << " " << i << " " << j << " " << kk << " order " << n);
        const auto xs = rule_axis(n, x[0], h), ys = rule_axis(n, x[1], h), zs = rule_axis(n, x[2], h);
        ASSERT_EQ(cell_orbitals(c, sc, x[0], x[1], x[2], xs, ys, zs), k.ngto);
        std::size_t p = 0;
        for (double a : xs)
          for (double b : ys)
            for (double d : zs) {
              const orbitals o = orbitals_at(s, {a, b, d});
              const double* row = sc.psi.data() + p++ * static_cast<std::size_t>(k.ncol);
              for (int q = 0; q < k.nmol; ++q) {
                const std::complex<double> got(row[q], k.real ? 0.0 : row[k.ncolh + q]);
                // The factors carry the 1e-10 offsets of the tables.
                EXPECT_NEAR(std::abs(got - o.psi[static_cast<std::size_t>(q)]), 0.0,
                            1e-9 * std::abs(o.psi[static_cast<std::size_t>(q)]) + 1e-9);
              }
            }
      }
    }
  }
}

TEST(CellKernels, ScreenedDensitiesStayWithinTheScreeningTolerance) {
  // The density of the widened lists against the reference over every primitive, where the
  // density exceeds 1e-4 (the grid's own screening leaves a few 1e-6 of the value out there).
  const water_cells w;
  const auto& [s, k, c, h] = w.parts();
  cell_scratch sc(c, 3);
  std::vector<double> occ(static_cast<std::size_t>(k.ncolh), 0.0);
  for (int q = 0; q < k.nmol; ++q) occ[static_cast<std::size_t>(q)] = s.wfn.mos[static_cast<std::size_t>(q)].occ;
  int checked = 0;
  for (int i = 5; i < s.mgrid.npx; i += 7)
    for (int j = 4; j < s.mgrid.npy; j += 9)
      for (int kk = 3; kk < s.mgrid.npz; kk += 5) {
        const auto x = node_xyz(s, i, j, kk);
        const auto xs = rule_axis(3, x[0], h), ys = rule_axis(3, x[1], h), zs = rule_axis(3, x[2], h);
        cell_orbitals(c, sc, x[0], x[1], x[2], xs, ys, zs);
        std::size_t p = 0;
        for (double a : xs)
          for (double b : ys)
            for (double d : zs) {
              const double want = density_at(s, {a, b, d});
              const double got = row_density(k, sc.psi.data() + p++ * static_cast<std::size_t>(k.ncol), occ.data());
              if (want < 1e-4) continue;
              ++checked;
              ASSERT_NEAR(got, want, 2e-5 * want) << i << " " << j << " " << kk;
            }
      }
  EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace quorvin
