// Per-axis primitive tables, screening radii and per-node primitive lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "fieldgrid/screening.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "grid/grid_model.hpp"
#include "grid/memory_log.hpp"
#include "state/errors.hpp"
#include "wavefunction/primitives.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

constexpr double half_diagonal = 0.8660249710083008;

// Part of the normalised |phi|^2 of an s or p_x primitive inside the cube of edge e centred on
// its nucleus, from the closed forms of the Gaussian integrals.
double captured(double alfa, int lx, double e) {
  const double h = 0.5 * e, b = 2.0 * alfa;
  const double s0 = std::sqrt(M_PI / b) * std::erf(std::sqrt(b) * h);  // int exp(-b t^2)
  const double s2 = 0.5 / b * s0 - h * std::exp(-b * h * h) / b;        // int t^2 exp(-b t^2)
  const double n2 = std::pow(b / M_PI, 1.5) * (lx == 1 ? 4.0 * alfa : 1.0);
  return n2 * (lx == 1 ? s2 : s0) * s0 * s0;
}

TEST(ScreeningRadius, CubeHoldsTheRequiredFractionAtTheFirstEdge) {
  struct primitive {
    double alfa;
    int lx;
  };
  for (const primitive& p : {primitive{0.1, 0}, primitive{0.1687, 1}, primitive{5.0, 0}, primitive{1.2, 1}}) {
    SCOPED_TRACE(p.alfa);
    const double r = screening_radius(p.alfa, p.lx, 0, 0, 1000.0);
    const double e = r / half_diagonal;
    EXPECT_GT(captured(p.alfa, p.lx, e), 0.99999);
    EXPECT_LE(captured(p.alfa, p.lx, e - 0.01), 0.99999 + 1e-9);
  }
  // A tight s primitive stops at the first edge, 0.3 bohr.
  EXPECT_EQ(screening_radius(500.0, 0, 0, 0, 1000.0), 0.3 * half_diagonal);
}

TEST(ScreeningRadius, EveryExponentEndsNoFartherThanTheGrid) {
  // Zero, negative and tiny exponents never hold the fraction: the growth stops as soon as the
  // radius passes the farthest node (here 7.5 bohr away), where a larger one changes no list.
  for (double alfa : {0.0, -1.0, 1e-12, 1e-6}) {
    SCOPED_TRACE(alfa);
    const double r = screening_radius(alfa, 0, 0, 0, 7.5);
    EXPECT_GT(r, 7.5);
    EXPECT_LE(r, 7.5 + 0.01 * half_diagonal + 1e-9);
  }
  // With a grid, init_needed_gto caps every radius just beyond its nucleus's farthest node.
  run_state s;
  load_molecule(s, "h2");
  set_grid(s, {-2.0, -2.0, -2.0}, 0.25, {17, 17, 17});
  s.wfn.gtos[0].alfa = 0.0;
  std::ostringstream out;
  console screen(out, true);
  init_needed_gto(s.general, s.wfn, s.mgrid, screen);
  const atom& a = s.general.atoms[s.wfn.gtos[0].icent];
  double far = 0.0;
  for (double x : {-2.0, 2.0})
    for (double y : {-2.0, 2.0})
      for (double z : {-2.0, 2.0}) far = std::max(far, std::hypot(x - a.xat, y - a.yat, z - a.zat));
  EXPECT_GT(s.wfn.gtos[0].radius, far);
  EXPECT_LT(s.wfn.gtos[0].radius, far + 0.03);
  EXPECT_TRUE(out.str().empty());  // quiet
}

// Sets up water on a coarse grid with the per-node lists.
void water_lists(run_state& s, std::ostream& out) {
  load_molecule(s, "h2o");
  set_grid(s, {-6.0, -6.5, -6.2}, 0.45, {27, 29, 28});
  s.general.nbproc = 3;
  console screen(out);
  memory_log memory;
  init_needed_gto(s.general, s.wfn, s.mgrid, screen);
  allocate_init_grid(s.general, s.wfn, s.mgrid, screen, memory);
}

TEST(NodeLists, MembershipRuleAtEveryNode) {
  std::ostringstream out;
  run_state s;
  water_lists(s, out);
  const general_record& g = s.general;
  const wfn_record& w = s.wfn;
  const mgrid_record& m = s.mgrid;
  ASSERT_TRUE(g.okkeepngto);
  // One byte per node and screening block; water's blocks are its three atoms.
  EXPECT_EQ(w.keep_nblock, 3);
  EXPECT_EQ(static_cast<std::int64_t>(w.keep_count.size()), m.npxyz * 3);
  std::vector<int> list, fly;
  int longest = 0;
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    std::set<int> expected;
    for (int mu = 0; mu < w.ngto; ++mu) {
      const atom& a = g.atoms[w.gtos[mu].icent];
      const double dx = static_cast<double>(grx(g, m, n)) - a.xat;
      const double dy = static_cast<double>(gry(g, m, n)) - a.yat;
      const double dz = static_cast<double>(grz(g, m, n)) - a.zat;
      if (w.gtos[mu].radius > std::sqrt(dx * dx + dy * dy + dz * dz)) expected.insert(mu);
    }
    keep_list(g, w, n, list);
    ASSERT_EQ(std::set<int>(list.begin(), list.end()), expected) << n;
    ASSERT_EQ(list.size(), expected.size()) << n;  // no primitive twice
    ASSERT_EQ(keep_function2(g, w, m, n, fly), static_cast<int>(list.size()));
    ASSERT_EQ(fly, list) << n;
    longest = std::max(longest, static_cast<int>(list.size()));
  }
  EXPECT_EQ(w.ngto_max, longest);
  const std::string count = std::to_string(longest);
  EXPECT_EQ(out.str(), " OPTIMIZED THRESH GTO RADIUS.\n DONE.\n NGTO MAX GRID:" + std::string(12 - count.size(), ' ') +
                           count + "\n");
}

TEST(NodeLists, SwitchedOffOrBeyondTheBudgetEveryReaderTakesTheSingleList) {
  for (bool budget : {false, true}) {
    SCOPED_TRACE(budget ? "beyond the memory budget" : "th_radius negative");
    std::ostringstream out;
    run_state s;
    load_molecule(s, "h2o");
    set_grid(s, {-6.0, -6.5, -6.2}, 0.45, {27, 29, 28});
    s.general.noquiet = true;
    if (budget) {
      s.wfn.keep_memory_budget = 1000;  // bytes: far below npxyz * 3
    } else {
      s.general.okkeepngto = false;
    }
    console screen(out);
    memory_log memory;
    init_needed_gto(s.general, s.wfn, s.mgrid, screen);
    allocate_init_grid(s.general, s.wfn, s.mgrid, screen, memory);
    EXPECT_FALSE(s.general.okkeepngto);
    EXPECT_TRUE(s.wfn.keep_count.empty());
    EXPECT_EQ(s.wfn.ngto_max, s.wfn.ngto);
    EXPECT_EQ(out.str().find("memory budget") != std::string::npos, budget) << out.str();
    std::vector<int> list;
    for (std::int64_t n : {std::int64_t{0}, s.mgrid.npxyz - 1, s.mgrid.npxyz + 5, std::int64_t{-3}}) {
      keep_list(s.general, s.wfn, n, list);
      std::vector<int> sorted = list;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(static_cast<int>(sorted.size()), s.wfn.ngto);
      for (int mu = 0; mu < s.wfn.ngto; ++mu) ASSERT_EQ(sorted[mu], mu);
    }
  }
}

TEST(AxisTables, EntriesLogAndRebuild) {
  scratch_dir dir;
  std::ofstream(".mem_stat").close();
  run_state s;
  load_molecule(s, "h2");
  // Nuclei on nodes: H2 along z at +-0.75 bohr, nodes every 0.25 bohr from -2.
  s.general.atoms[0].xat = s.general.atoms[0].yat = 0.0;
  s.general.atoms[1].xat = s.general.atoms[1].yat = 0.0;
  s.general.atoms[0].zat = 0.75;
  s.general.atoms[1].zat = -0.75;
  set_grid(s, {-2.0, -2.0, -2.0}, 0.25, {17, 17, 17});
  const std::string before = read_file(".mem_stat");
  memory_log memory;
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  const wfn_record& w = s.wfn;
  for (int mu = 0; mu < w.ngto; ++mu) {
    const auto& l = w.ptype[w.gtos[mu].itype - 1];
    const double za = s.general.atoms[w.gtos[mu].icent].zat;
    const int k = static_cast<int>(std::lround((za + 2.0) / 0.25));
    // At the nucleus: d^0 E + 1e-10 = 1 + 1e-10, or exactly 1e-10 for a power above 0.
    EXPECT_EQ(w.gpmuz(k, mu), l[2] == 0 ? 1.0 + 1e-10 : 1e-10);
    EXPECT_EQ(w.gpmux(8, mu), l[0] == 0 ? 1.0 + 1e-10 : 1e-10);
    // Derivatives there are taken at a displacement of 1e-10.
    EXPECT_EQ(w.gdpmuz(k, mu), dgto_factor1(1e-10, l[2], w.gtos[mu].alfa));
    for (int a = 0; a < 17; ++a) {
      const double c = -2.0 + 0.25 * a;
      EXPECT_EQ(w.gpmuy(a, mu), gto_y(s.general, w, c, mu));
      EXPECT_EQ(w.gd2pmuy(a, mu), dgto_y(s.general, w, c, mu, 2));
      EXPECT_NE(w.gpmux(a, mu), 0.0);  // never underflows: exp(-100) floor and the 1e-10 guard
    }
  }
  // The memory log holds the nine tables in their order, 17 * ngto entries each.
  const std::string log = read_file(".mem_stat").substr(before.size());
  std::size_t at = 0;
  for (const char* name : {"gpmux", "gpmuy", "gpmuz", "gdpmux", "gdpmuy", "gdpmuz", "gd2pmux", "gd2pmuy", "gd2pmuz"}) {
    const std::string tag = std::string("(") + name + ")";
    const std::size_t found = log.find(tag, at);
    ASSERT_NE(found, std::string::npos) << name;
    EXPECT_NE(log.find("Allocated", found), std::string::npos);
    at = found + tag.size();
  }
  // A second build is bit-identical.
  const std::vector<double> x = w.gpmux.v, d2z = w.gd2pmuz.v;
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  EXPECT_EQ(w.gpmux.v, x);
  EXPECT_EQ(w.gd2pmuz.v, d2z);
  // Release at the end of the run, logged.
  release_axis_tables(s.wfn, memory);
  EXPECT_TRUE(w.gpmux.empty());
  EXPECT_NE(read_file(".mem_stat").find("Deallocated"), std::string::npos);
}

TEST(AxisTables, ObliqueGridIsRefused) {
  run_state s;
  load_molecule(s, "h2");
  set_grid(s, {-2.0, -2.0, -2.0}, 0.25, {5, 5, 5});
  s.mgrid.sy = {0.1, 0.25, 0.0};
  try {
    memory_log memory;
    rho_derivative(s.general, s.wfn, s.mgrid, memory);
    FAIL() << "no error";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.text(), " ERROR: the grid axes must lie along x, y and z to compute a field from the wavefunction\n");
  }
}

}  // namespace
}  // namespace quorvin
