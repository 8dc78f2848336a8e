// Node kernels one by one: single nodes against whole lines, sum rules between the
// orbital-resolved kernels, the kernels without lists against the point reference, the density
// gradient of a node against the point evaluator of the paths, and the floor value of empty lists.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fieldgrid/node_derivatives.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid/screening.hpp"
#include "fieldgrid_test_util.hpp"
#include "fields/elf_point.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;
using node_point_xyz = std::array<double, 3>;

// Water on a coarse grid with its tables and per-node lists; unit Fukui weights.
void water(run_state& s) {
  load_molecule(s, "h2o");
  set_grid(s, {-4.0, -4.5, -4.2}, 0.3, {27, 29, 28});
  s.general.noquiet = false;
  for (auto& o : s.wfn.mos) o.w = 1.0;
  s.general.okhomo = true;
  s.general.okelf = true;
  fill(s);
}

std::vector<field_request> every_kind(int nmol) {
  std::vector<field_request> r;
  for (node_field f : {node_field::rho, node_field::elf, node_field::elftd, node_field::elft, node_field::elfx,
                       node_field::dd, node_field::rhod, node_field::g_grid}) {
    r.push_back({f});
  }
  field_request x{node_field::frontier_fraction};
  x.flag = true;
  x.begin = 0;
  x.fin = nmol - 1;
  r.push_back(x);
  field_request part{node_field::rhox};
  part.begin = 1;
  part.fin = 3;
  r.push_back(part);
  field_request one{node_field::rhoii};
  one.imol = 2;
  r.push_back(one);
  field_request pair{node_field::rhoij};
  pair.imol = 4;
  pair.jmol = 1;
  r.push_back(pair);
  return r;
}

TEST(NodeKernels, ANodeAloneEqualsTheSameNodeOfItsLine) {
  run_state s;
  water(s);
  for (list_source src : {list_source::kept, list_source::on_the_fly}) {
    const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, src);
    kernel_scratch a(k), b(k);
    std::vector<double> line(s.mgrid.npz);
    for (const field_request& req : every_kind(s.wfn.nmol)) {
      SCOPED_TRACE(static_cast<int>(req.kind));
      for (auto [i, j] : {std::pair{13, 14}, std::pair{3, 20}, std::pair{0, 0}}) {
        eval_line(k, a, i, j, req, line.data());
        for (int kk = 0; kk < s.mgrid.npz; ++kk) ASSERT_EQ(eval_node(k, b, i, j, kk, req), line[kk]) << kk;
      }
    }
  }
}

TEST(NodeKernels, OrbitalResolvedKernelsAddUpToTheDensity) {
  run_state s;
  water(s);
  const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept);
  kernel_scratch sc(k);
  const int homo = s.wfn.homo;
  ASSERT_EQ(homo, s.wfn.nmol - 1);
  for (auto [i, j, kk] : {std::tuple{13, 14, 14}, std::tuple{10, 12, 20}, std::tuple{20, 5, 9}}) {
    const double rho = rho_g(k, sc, i, j, kk);
    double sum = 0.0;
    for (int q = 0; q < s.wfn.nmol; ++q) {
      const double one = rhoii(k, sc, i, j, kk, q);
      sum += one;
      EXPECT_NEAR(one, s.wfn.mos[q].occ * rhoij(k, sc, i, j, kk, q, q), 1e-14 * rho);
    }
    EXPECT_NEAR(sum, rho, 1e-13 * rho);
    // With unit weights and norms the HOMO side is the whole density (f-), and the dual
    // descriptor of a file without virtual orbitals is -f-.
    EXPECT_NEAR(rhox_g(k, sc, i, j, kk, 0, homo), rho, 1e-13 * rho);
    EXPECT_NEAR(dd_g(k, sc, i, j, kk), rho, 1e-13 * rho);  // only okhomo: f-
    EXPECT_EQ(rhox_g(k, sc, i, j, kk, 3, 2), 0.0);        // empty range
    EXPECT_EQ(rhod(k, sc, i, j, kk), 0.0);                // alpha = beta everywhere
  }
}

TEST(NodeKernels, KernelsOverEveryPrimitiveEqualThePointReference) {
  run_state s;
  water(s);
  const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept);
  kernel_scratch sc(k);
  for (auto [i, j, kk] : {std::tuple{13, 14, 14}, std::tuple{10, 12, 20}, std::tuple{2, 25, 26}}) {
    const orbitals o = orbitals_at(s, node_xyz(s, i, j, kk));
    double g2 = 0.0;
    for (int q = 0; q < s.wfn.nmol; ++q) {
      for (int c = 0; c < 3; ++c) g2 += s.wfn.mos[q].occ * std::norm(o.grad[q][c]);
      const std::complex<float> phi = phi_ijk(s.wfn, i, j, kk, q);
      EXPECT_NEAR(phi.real(), o.psi[q].real(), 1e-6 * std::abs(o.psi[q]) + 1e-8);
      EXPECT_EQ(phi.imag(), 0.0f);
    }
    EXPECT_NEAR(g_grid(k, sc, i, j, kk), g2, 1e-7 * g2 + 1e-12);
  }
}

TEST(NodeKernels, DensityGradientOfANodeEqualsThePointEvaluatorOverTheSameList) {
  // Occupations, then the orbital weights of okelfexc (uneven, so a wrong weight shows); nodes at
  // the middle, near the oxygen, in the tail, and one whose list is empty.
  run_state s;
  water(s);
  for (std::size_t q = 0; q < s.wfn.mos.size(); ++q) s.wfn.mos[q].w = 0.3 + 0.25 * static_cast<double>(q);
  for (bool exc : {false, true}) {
    s.general.okelfexc = exc;
    const field_context ctx(s);
    point_workspace ws(ctx);
    for (list_source src : {list_source::kept, list_source::on_the_fly}) {
      const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, src, 1);
      kernel_scratch sc(k);
      for (auto [i, j, kk] : {std::tuple{13, 14, 14}, std::tuple{13, 15, 15}, std::tuple{10, 12, 20}, std::tuple{2, 25, 26}}) {
        SCOPED_TRACE(testing::Message() << exc << " " << static_cast<int>(src) << " " << i << " " << j << " " << kk);
        const auto x = node_xyz(s, i, j, kk);
        const std::int64_t n = (static_cast<std::int64_t>(i) * s.mgrid.npy + j) * s.mgrid.npz + kk;
        const vec3 want = gradient_descent_wfn(ctx, ws, x[0], x[1], x[2], 0, n);
        double got[3];
        ASSERT_GT(rho_gradient_g(k, sc, i, j, kk, got), 0);
        const double size = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
        ASSERT_GT(size, 0.0);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-9 * size + 1e-14) << c;
      }
    }
  }
  // Far from the molecule every list is empty: no gradient.
  run_state far;
  load_molecule(far, "h2o");
  set_grid(far, {40.0, 40.0, 40.0}, 0.5, {4, 5, 6});
  fill(far);
  const grid_kernels k = prepare_kernels(far.general, far.wfn, far.mgrid, list_source::kept, 1);
  kernel_scratch sc(k);
  double got[3] = {1.0, 1.0, 1.0};
  EXPECT_EQ(rho_gradient_g(k, sc, 1, 2, 3, got), 0);
  EXPECT_EQ(got[0], 0.0);
  EXPECT_EQ(got[1], 0.0);
  EXPECT_EQ(got[2], 0.0);
}

TEST(NodeKernels, ElfGradientOfANodeEqualsThePointEvaluatorOverTheSameList) {
  // The ELF's gradient of the paths (gradient_descent_wfn, code 1) over a node's list from the
  // orbital sums of the node kernels: at grid nodes (products from the grid's tables: the same to
  // rounding) and at points between them (products from the point evaluator's tables: the same
  // sums, bit for bit). Cases: closed-shell water; natural orbitals; core-density functions on
  // the oxygen (core density and core-region term); an open shell (methyl, spin-polarised form).
  enum class variant { plain, natural, core, open_shell };
  for (variant v : {variant::plain, variant::natural, variant::core, variant::open_shell}) {
    run_state s;
    load_molecule(s, v == variant::open_shell ? "ch3" : "h2o");
    set_grid(s, {-4.0, -4.5, -4.2}, 0.3, {27, 29, 28});
    s.general.noquiet = false;
    s.general.okelf = true;
    if (v == variant::natural) s.wfn.oknat = true;
    if (v == variant::core) add_core_functions(s);
    fill(s);
    const field_context ctx(s);
    ASSERT_EQ(ctx.same_spin, v != variant::open_shell);
    point_workspace ws(ctx), wk(ctx);
    const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept, 2);
    derivative_scratch d(k);
    const double* cols[n_products] = {d.base.psi.data(), d.base.gx.data(), d.base.gy.data(), d.base.gz.data(),
                                      d.base.hx.data(),  d.base.hy.data(), d.base.hz.data(), d.hxy.data(),
                                      d.hxz.data(),      d.hyz.data()};
    int compared = 0;
    for (auto [i, j, kk] : {std::tuple{13, 14, 14}, std::tuple{13, 15, 15}, std::tuple{10, 12, 20}, std::tuple{16, 9, 7},
                            std::tuple{2, 25, 26}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(v) << " " << i << " " << j << " " << kk);
      const std::int64_t n = (static_cast<std::int64_t>(i) * s.mgrid.npy + j) * s.mgrid.npz + kk;
      const auto node = node_xyz(s, i, j, kk);
      // The node itself, then points inside its cell (the points of a finer table).
      for (const node_point_xyz& x : {node, node_point_xyz{node[0] + 0.07, node[1] - 0.11, node[2] + 0.05},
                                      node_point_xyz{node[0] - 0.14, node[1] + 0.02, node[2] - 0.09}}) {
        const bool at_node = x == node;
        const vec3 want = gradient_descent_wfn(ctx, ws, x[0], x[1], x[2], 1, n);
        const int len = at_node ? node_values_g(k, d, i, j, kk) : point_values_g(k, ctx, wk, d, x[0], x[1], x[2], i, j, kk);
        ASSERT_GT(len, 0);
        const auto sums = [&](point_workspace& w, int k0, int k1) {
          if (k0 >= 1) {
            if (at_node)
              node_derivatives_g(k, d, kk);
            else
              point_derivatives_g(k, d);
          }
          for (int p = k0; p < k1; ++p) std::copy(cols[p], cols[p] + k.nmol, w.ps[static_cast<std::size_t>(p)].begin());
        };
        const vec3 got = elf_descent_gradient(ctx, wk, x[0], x[1], x[2], sums_source(sums));
        const double size = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
        for (int c = 0; c < 3; ++c) {
          if (at_node)
            EXPECT_NEAR(got[c], want[c], 1e-9 * size + 1e-14) << c;
          else
            EXPECT_EQ(got[c], want[c]) << c;
        }
        if (size > 0.0) ++compared;
      }
    }
    EXPECT_GT(compared, 10);
  }
}

TEST(NodeKernels, EmptyListsGiveTheFloorValue) {
  // A grid 40 bohr away from water: no primitive reaches any node.
  run_state s;
  load_molecule(s, "h2o");
  set_grid(s, {40.0, 40.0, 40.0}, 0.5, {4, 5, 6});
  s.general.okelf = true;
  fill(s);
  const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept);
  kernel_scratch sc(k);
  for (const field_request& req : every_kind(s.wfn.nmol)) {
    const double v = eval_node(k, sc, 1, 2, 3, req);
    if (req.kind == node_field::g_grid) {
      EXPECT_GE(v, 0.0);  // no list: every primitive, whatever the distance
    } else {
      EXPECT_EQ(v, 1e-10) << static_cast<int>(req.kind);
    }
  }
  EXPECT_TRUE(std::all_of(s.mgrid.grf.begin(), s.mgrid.grf.end(), [](float v) { return v == 1e-10f; }));
}

}  // namespace
}  // namespace quorvin
