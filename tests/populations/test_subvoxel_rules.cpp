// Sub-voxel Gauss-Legendre rules: exactness on polynomials, the density floor of the cell
// integrals, and the order-1 rule.
#include <gtest/gtest.h>

#include <cmath>

#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "populations/stage_common.hpp"
#include "populations/subvoxel.hpp"
#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

// The mean of x^a y^b z^c over a box, exact for a rule of n points when every power is below 2n.
TEST(SubvoxelRules, ProductRulesAreExactOnPolynomials) {
  const double xc = 0.3, yc = -0.7, zc = 1.1, hx = 0.2, hy = 0.3, hz = 0.4;
  auto exact_mean = [](double c, double h, int p) {  // (1/h) int_{c-h/2}^{c+h/2} t^p dt
    return (std::pow(c + h / 2, p + 1) - std::pow(c - h / 2, p + 1)) / ((p + 1) * h);
  };
  for (int n : {1, 2, 3, 4, 6}) {
    const gl_rule r = gauss_legendre(n);
    ASSERT_EQ(r.n, n);
    for (auto [a, b, c] : {std::array<int, 3>{0, 0, 0}, {1, 0, 0}, {2 * n - 1, 1, 0}, {0, 2 * n - 1, 2 * n - 1}}) {
      SCOPED_TRACE(n * 1000 + a * 100 + b * 10 + c);
      const double mean = cell_mean(r, xc, yc, zc, hx, hy, hz, [&](double x, double y, double z) {
        return std::pow(x, a) * std::pow(y, b) * std::pow(z, c);
      });
      const double expected = exact_mean(xc, hx, a) * exact_mean(yc, hy, b) * exact_mean(zc, hz, c);
      EXPECT_NEAR(mean, expected, 1e-6 * std::fabs(expected) + 1e-15);  // tables of orders 4-6 hold six decimals
    }
  }
  EXPECT_EQ(gauss_legendre(0).n, 0);
  EXPECT_EQ(gauss_legendre(25).n, 20);
}

// The cell rules over every primitive (per-node lists off, the single list): the floor, order 1
// and a finer rule, against the point evaluator.
TEST(SubvoxelRules, CellIntegralsOfTheDensityAndTheSpinDensity) {
  run_state s;
  molecule_on_grid(s, "ch3", 0.25, 5.0);
  s.general.okkeepngto = false;
  const field_context ctx(s);
  const grid_kernels k = population_kernels(s.general, s.wfn, s.mgrid);
  const cell_sampler cells(ctx, k);
  cell_sample cs(cells, 4);
  point_workspace ws(ctx);
  s.wfn.step_int = 0.01;
  const double dv = s.mgrid.dv;
  const double x = 0.3, y = 0.2, z = 0.1;
  const gl_rule r4 = gauss_legendre(4), r1 = gauss_legendre(1);
  // At or below the floor: the node value times dv, whatever the rule.
  EXPECT_EQ(general_quadrature_pop(cells, cs, r4, x, y, z, 0.01), 0.01 * dv);
  EXPECT_EQ(general_quadrature_spin(cells, cs, r4, x, y, z, 0.01, -0.25), -0.25 * dv);
  // Order 1: dv times the density at the node itself.
  EXPECT_NEAR(general_quadrature_pop(cells, cs, r1, x, y, z, 0.5), dv * rhov(ctx, ws, x, y, z), 1e-15);
  EXPECT_NEAR(general_quadrature_spin(cells, cs, r1, x, y, z, 0.5, 0.0), dv * rhod_wfn(ctx, ws, x, y, z, 0), 1e-15);
  // Above the floor the rule samples the cell: its mean agrees with a 12-point rule's.
  const double cell = general_quadrature_pop(cells, cs, r4, x, y, z, 0.5);
  const double fine = cell_mean(gauss_legendre(12), x, y, z, s.mgrid.dx, s.mgrid.dy, s.mgrid.dz,
                                [&](double a, double b, double c) { return rhov(ctx, ws, a, b, c); });
  EXPECT_NEAR(cell / dv, fine, 1e-5 * fine);
  EXPECT_GT(std::fabs(cell / dv - rhov(ctx, ws, x, y, z)), 0.05 * fine);  // the node value is no mean here
}

}  // namespace
}  // namespace quorvin
