// Seeds, Newton-Raphson refinement, classification, filters and ordering of critical points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "topology/cp_filters.hpp"
#include "topology/critical_points.hpp"
#include "topology/topology_test_util.hpp"

namespace quorvin {
namespace {

using topology_test::density_run;

double length(const vec3& a, const vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

general_record molecule(std::initializer_list<std::array<double, 4>> nuclei) {
  general_record g;
  for (const auto& n : nuclei) {
    atom a;
    a.z = static_cast<int>(n[0]);
    a.xat = n[1];
    a.yat = n[2];
    a.zat = n[3];
    g.atoms.push_back(a);
  }
  g.natoms = static_cast<int>(g.atoms.size());
  g.xmin = g.ymin = g.zmin = -4.0;
  g.xmax = g.ymax = g.zmax = 4.0;
  return g;
}

TEST(InitialPoint, SeedsAroundOneAndTwoNuclei) {
  general_record one = molecule({{6, 0.4, -0.2, 1.0}});
  one.center_mass = {0.4, -0.2, 1.0};
  std::vector<vec3> s;
  initial_point(one, s);
  ASSERT_EQ(s.size(), 18u);
  EXPECT_EQ(s[0], (vec3{0.4, -0.2, 1.0}));
  EXPECT_EQ(s[1], (vec3{(0.4 - 4.0) / 2, (-0.2 - 4.0) / 2, (1.0 - 4.0) / 2}));  // corner (min, min, min)
  EXPECT_EQ(s[2], (vec3{(0.4 + 4.0) / 2, (-0.2 - 4.0) / 2, (1.0 - 4.0) / 2}));  // x varies fastest
  EXPECT_EQ(s[8], (vec3{(0.4 + 4.0) / 2, (-0.2 + 4.0) / 2, (1.0 + 4.0) / 2}));
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(s[static_cast<std::size_t>(7 + k)], (vec3{0.8 / k, -0.4 / k, 2.0 / k}));

  general_record two = molecule({{1, 0.0, 0.0, 0.0}, {1, 0.0, 0.0, 1.4}});
  two.center_mass = {0.0, 0.0, 0.7};
  s.clear();
  initial_point(two, s);
  ASSERT_EQ(s.size(), 47u);  // 6 n^2 + 11 n + 1
  EXPECT_EQ(s[18], (vec3{0.0, 0.0, 0.7}));  // the midpoint, then the bond from the first atom
  const double t[11] = {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7, 0.7999999999999999,
                        0.8999999999999999, 0.9999999999999999};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(s[static_cast<std::size_t>(19 + k)][2], t[k] * 1.4) << k;
}

TEST(CpCapacity, SixtyFourBitSizes) {
  general_record g = molecule({{1, 0, 0, 0}, {1, 0, 0, 1}});
  mgrid_record m;
  m.npx = 70000;
  m.npy = 80000;
  EXPECT_EQ(cp_capacity(g, m), std::int64_t{5600000000} + 2 * (12 * 2 + 20));
}

TEST(NewtonRaphson, StopsAtTheToleranceTheStepLimitAndTheBox) {
  test::scratch_dir dir;
  run_state s;
  density_run(s, "h2o");
  general_record& g = s.general;
  const field_context ctx(s);
  point_workspace ws(ctx);

  // From a seed between O and H: a bond point; started there again, no step is taken.
  const newton_result bcp = newton_raphson(ctx, ws, {0.6, 0.0, -0.3});
  ASSERT_LE(bcp.norm, g.norm_max);
  const newton_result again = newton_raphson(ctx, ws, bcp.p);
  EXPECT_EQ(again.steps, 0);
  EXPECT_EQ(again.p, bcp.p);

  // No step is longer than the cap, wherever the seed lies.
  std::vector<vec3> seeds;
  initial_point(g, seeds);
  for (const vec3& p : seeds) {
    const newton_result r = newton_raphson(ctx, ws, p);
    EXPECT_LE(length(r.p, p), newton_step_cap * r.steps + 1e-12);
  }

  // A start outside the analysis box converges to 0.1 only.
  const vec3 out{0.0, 0.0, 3.5};
  const double saved[2] = {g.zmax, g.zmin};
  g.zmax = 3.0;
  const newton_result loose = newton_raphson(ctx, ws, out);
  EXPECT_EQ(loose.steps, 0);
  EXPECT_LT(loose.norm, 0.1);
  EXPECT_GT(loose.norm, 1e-3);
  g.zmax = saved[0];

  // A walk that leaves the box from inside ends at the first point outside it: beyond the
  // inflection of the density the Newton step points away from the molecule.
  g.zmax = 3.6;
  const newton_result left = newton_raphson(ctx, ws, {0.0, 0.0, 3.5});
  EXPECT_TRUE(left.stopped);
  EXPECT_GT(left.p[2], g.zmax);
  EXPECT_LE(left.steps, 1);
  g.zmax = saved[0];

  // Step limits with a tolerance that is never met: 9 steps for the electrostatic potential;
  // a density walk that does not improve its gradient for 50 steps stops before 499.
  g.norm_max = 0.0;
  const newton_result density = newton_raphson(ctx, ws, {0.6, 0.0, -0.3});
  EXPECT_TRUE(density.stopped);
  EXPECT_LT(density.steps, 499);
  g.okmep = true;
  const newton_result mep = newton_raphson(ctx, ws, {0.0, 1.5, 2.0});
  EXPECT_EQ(mep.steps, 9);
}

TEST(CpType, NucleiBondPointsAndFlatDirections) {
  test::scratch_dir dir;
  run_state s;
  density_run(s, "h2o");
  // Orbital weights equal to the occupations: the orbital-weighted density is the density.
  for (mo& m : s.wfn.mos) m.w = m.occ;
  general_record& g = s.general;
  const field_context ctx(s);
  point_workspace ws(ctx);
  const atom& o = g.atoms[0];  // on the z axis

  critical_points c;
  c.x = o.xat + 0.19;
  c.y = o.yat;
  c.z = o.zat;
  cp_type(ctx, ws, c);
  EXPECT_EQ(c.rang, 3);
  EXPECT_EQ(c.sign, -3);
  EXPECT_EQ(c.eigen, (vec3{0.0, 0.0, 0.0}));  // an attractor without Hessian
  c.x = o.xat + 0.2;
  cp_type(ctx, ws, c);
  EXPECT_NE(c.eigen, (vec3{0.0, 0.0, 0.0}));  // classified from its Hessian

  const newton_result bcp = newton_raphson(ctx, ws, {0.6, 0.0, -0.3});
  struct flags_case {
    bool okelf, okelfexc, okelft;
    int sym, sign;
  };
  const flags_case cases[] = {{false, false, false, 0, -1}, {true, false, false, 3, -1},
                              {false, true, false, 0, -1},  {false, true, true, 3, -1},
                              {false, false, true, 3, -1}};
  for (const flags_case& f : cases) {
    SCOPED_TRACE(std::to_string(f.okelf) + std::to_string(f.okelfexc) + std::to_string(f.okelft));
    g.okelf = f.okelf;
    g.okelfexc = f.okelfexc;
    g.okelft = f.okelft;
    g.okrho = !f.okelf && !f.okelft;  // the Hessian of a bond point of the density in every case
    critical_points b;
    b.x = bcp.p[0];
    b.y = bcp.p[1];
    b.z = bcp.p[2];
    if (f.okelf || f.okelft) {
      // ELF-type fields at a point without flat curvature: sym 3 and the signature of the signs
      // (degenerate maxima: test_ring_attractors).
      cp_type(ctx, ws, b);
      EXPECT_EQ(b.sym, f.sym);
      EXPECT_NE(b.sign, 0);
      EXPECT_LE(flat_directions(b.eigen), 0);
      continue;
    }
    cp_type(ctx, ws, b);
    EXPECT_EQ(b.sym, f.sym);
    EXPECT_EQ(b.sign, f.sign);
    EXPECT_LT(b.eigen[0], b.eigen[1]);
    EXPECT_LT(b.eigen[1], b.eigen[2]);
  }
}

TEST(CpFilters, DistanceHydrogenAndPseudopotentialTests) {
  general_record g = molecule({{1, 0.0, 0.0, 0.0}, {8, 2.0, 0.0, 0.0}, {1, 4.0, 0.0, 0.0}});
  std::vector<critical_points> list(1);
  list[0].x = 1.0;
  list[0].y = list[0].z = 0.0;
  struct okcp_case {
    double x;
    bool ok;
  };
  for (const okcp_case& c : {okcp_case{1.5, true}, okcp_case{1.4999, false}, okcp_case{0.5, true}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(okcp(list, {c.x, 0.0, 0.0}, 0.5), c.ok);
  }
  EXPECT_TRUE(okcp(std::span<const critical_points>(), {1.0, 0.0, 0.0}, 0.5));

  // Nearest nucleus: the higher index on equal distances.
  EXPECT_EQ(nearest_nucleus(g, {1.0, 0.0, 0.0}), 1);
  EXPECT_EQ(nearest_nucleus(g, {3.0, 0.0, 0.0}), 2);
  EXPECT_EQ(nearest_nucleus(general_record{}, {0.0, 0.0, 0.0}), -1);

  struct filter_case {
    vec3 p;
    bool hydrogen;
  };
  const filter_case hydrogen[] = {{{0.2, 0.0, 0.0}, false},   // at the filter distance
                                  {{0.25, 0.0, 0.0}, true},   // farther from its hydrogen
                                  {{1.2, 0.0, 0.0}, false},   // nearest to the oxygen
                                  {{3.0, 0.0, 0.0}, true}};   // tie O/H: the hydrogen (higher index)
  for (const filter_case& c : hydrogen) {
    SCOPED_TRACE(c.p[0]);
    EXPECT_EQ(okcp_hydrogen_elf(g, c.p), c.hydrogen);
  }
  g.okelfexc = true;
  EXPECT_FALSE(okcp_hydrogen_elf(g, {0.25, 0.0, 0.0}));

  g.atoms[1].pseudo = 1;
  g.atoms[1].eradius = 0.6;
  EXPECT_TRUE(okcp_radius_elf(g, {2.5, 0.0, 0.0}));
  EXPECT_FALSE(okcp_radius_elf(g, {2.6, 0.0, 0.0}));  // on the core radius
  EXPECT_FALSE(okcp_radius_elf(g, {0.1, 0.0, 0.0}));  // nearest nucleus is not a pseudopotential atom
  g.okdisablecp = true;
  EXPECT_FALSE(okcp_radius_elf(g, {2.5, 0.0, 0.0}));
}

TEST(CpQuicksort, NearNucleiFirstThenByValueWithWholeRecords) {
  general_record g = molecule({{6, 0.0, 0.0, 0.0}, {1, 2.0, 0.0, 0.0}});
  auto point = [](double x, double f, const char* name) {
    critical_points c;
    c.x = x;
    c.y = c.z = 0.0;
    c.f = f;
    c.name = name;
    c.sign = -1;
    c.eigen = {-f, f, 2 * f};
    c.hess[0][0] = f;
    c.rho = f;
    return c;
  };
  std::vector<critical_points> cp = {point(1.0, 0.2, "a"), point(2.3, 0.1, "near H"), point(-1.5, 0.5, "b"),
                                     point(0.4, 0.05, "near C"), point(3.5, 0.2, "c"), point(9.0, 9.0, "beyond")};
  cp_quicksort(cp, 5, g);
  const char* order[] = {"near H", "near C", "b", "a", "c", "beyond"};
  for (std::size_t i = 0; i < cp.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cp[i].name, order[i]);
    EXPECT_EQ(cp[i].eigen[0], -cp[i].f);  // the Hessian data travel with the point
    EXPECT_EQ(cp[i].hess[0][0], cp[i].f);
    EXPECT_EQ(cp[i].rho, cp[i].f);
  }
}

}  // namespace
}  // namespace quorvin
