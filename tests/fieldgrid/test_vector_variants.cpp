// The processor variants of the single-node, single-point and cell kernels (built without fused
// multiply-adds) give the plain code's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "fieldgrid/cell_kernels.hpp"
#include "fieldgrid/node_derivatives.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid_test_util.hpp"
#include "numerics/quadrature.hpp"
#include "numerics/vector_isa.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// Everything the kernels leave in the scratch after one node or point.
std::vector<double> node_results(const grid_kernels& k, derivative_scratch& d, const field_context& ctx, point_workspace& ws,
                                 int i, int j, int kk, const std::array<double, 3>* point) {
  // Both branches share this opening call. psi is recorded twice, here as rho_gradient_g leaves it
  // and again in the final loop after the value and derivative kernels have used the same scratch.
  std::vector<double> r;
  kernel_scratch& b = d.base;
  double g[3];
  r.push_back(rho_gradient_g(k, b, i, j, kk, g));
  r.insert(r.end(), g, g + 3);
  r.insert(r.end(), b.psi.begin(), b.psi.begin() + k.ncol);
  // A null point selects the node kernels. The value call must come first in both branches:
  // point_derivatives_g gets no coordinates and node_derivatives_g only kk, so they build on what
  // the value call left in d.
  if (point) {
    r.push_back(point_values_g(k, ctx, ws, d, (*point)[0], (*point)[1], (*point)[2], i, j, kk));
    point_derivatives_g(k, d);
  } else {
    r.push_back(node_values_g(k, d, i, j, kk));
    node_derivatives_g(k, d, kk);
  }
  for (const aligned_doubles* a : {&b.psi, &b.gx, &b.gy, &b.gz, &b.hx, &b.hy, &b.hz, &d.hxy, &d.hxz, &d.hyz})
    r.insert(r.end(), a->begin(), a->begin() + k.ncol);
  return r;
}

TEST(VectorVariants, NodeAndCellKernelsGiveThePlainBits) {
  const std::vector<vector_isa> isas = supported_isas();
  if (isas.size() < 2) GTEST_SKIP() << "the processor runs only the plain variant";
  // Water (5 orbitals: one vector of columns) and benzene (21 orbitals: tiles and remainders),
  // real and with a phase per orbital (complex columns).
  for (auto [name, phased] : {std::tuple{"h2o", false}, std::tuple{"h2o", true}, std::tuple{"benzene", false}}) {
    SCOPED_TRACE(testing::Message() << name << (phased ? " complex" : ""));
    run_state s;
    load_molecule(s, name);
    set_grid(s, {-4.0, -4.5, -4.2}, 0.3, {27, 29, 28});
    s.general.noquiet = false;
    s.general.okelf = true;
    // The factors have modulus 1, so the density is unchanged, but angles such as 0.4 and 1.3 give
    // the coefficients imaginary parts and k.real must become false.
    if (phased)
      for (std::size_t q = 0; q < s.wfn.mos.size(); ++q)
        for (auto& c : s.wfn.mos[q].creim) c *= std::polar(1.0, 0.4 + 0.9 * static_cast<double>(q));
    fill(s);
    const field_context ctx(s);
    point_workspace ws(ctx);
    grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept, 2);
    ASSERT_EQ(k.real, !phased);
    const double h = s.mgrid.dx;
    // isa is set before the scratch and the cell kernels are built from k, so nothing sized or
    // chosen for one variant carries over to the next.
    auto results = [&](vector_isa isa) {
      k.isa = isa;
      derivative_scratch d(k);
      // Half the diagonal of a cube with edge h, the distance from its centre to a corner: about
      // 0.26 for h = 0.3.
      const cell_kernels c(k, ctx, 0.5 * std::sqrt(3.0) * h);
      cell_scratch cs(c, 4);
      std::vector<double> r;
      for (auto [i, j, kk] : {std::tuple{13, 14, 14}, std::tuple{10, 12, 20}, std::tuple{2, 25, 26}}) {
        const auto x = node_xyz(s, i, j, kk);
        // The shifts stay below half a step (0.15), so the node (i, j, kk) is still the nearest
        // one to the point.
        const std::array<double, 3> between = {x[0] + 0.07, x[1] - 0.11, x[2] + 0.05};
        for (const std::array<double, 3>* p : {static_cast<const std::array<double, 3>*>(nullptr), &between}) {
          const std::vector<double> n = node_results(k, d, ctx, ws, i, j, kk, p);
          r.insert(r.end(), n.begin(), n.end());
        }
        for (int order : {2, 3, 4}) {
          std::vector<double> w(20), q(20);
          // The abscissas q lie in (-1, 1); scaled by h/2 they fall inside the cell centred on the
          // node. Two points give offsets of about -0.087 and 0.087.
          const int m = initial_gausslegendre(order, w, q);
          std::vector<double> xs(m), ys(m), zs(m);
          for (int t = 0; t < m; ++t) {
            xs[t] = x[0] + 0.5 * h * q[t];
            ys[t] = x[1] + 0.5 * h * q[t];
            zs[t] = x[2] + 0.5 * h * q[t];
          }
          r.push_back(cell_orbitals(c, cs, x[0], x[1], x[2], xs, ys, zs));
          // One value per column for each of the m^3 points, 64 * ncol for m = 4. The cast comes
          // first so that the whole product is formed in the wide type.
          r.insert(r.end(), cs.psi.begin(), cs.psi.begin() + static_cast<std::ptrdiff_t>(m) * m * m * k.ncol);
        }
      }
      return r;
    };
    const std::vector<double> want = results(vector_isa::plain);
    // Exact equality without a tolerance: one differently rounded operation fails the test, and so
    // does a NaN.
    for (vector_isa isa : isas) EXPECT_EQ(results(isa), want) << static_cast<int>(isa);
  }
}

}  // namespace
}  // namespace quorvin
