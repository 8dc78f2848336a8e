// The whole IQA stage on model systems whose terms are known in closed form: spherical Gaussian
// densities on well-separated centres (each centre's basin holds its density), one-electron
// systems, a triplet pair and a chain of three different elements.
#include <gtest/gtest.h>

#include <cmath>

#include "iqa/basin_grid.hpp"
#include "iqa/coulomb.hpp"
#include "iqa_fixtures.hpp"

namespace quorvin {
namespace {

using test::pi;

// One centre: nucleus, its s Gaussian orbital exponent and the electrons of that orbital.
struct centre {
  std::string symbol;
  std::array<double, 3> r;
  double charge;
  double alpha;
  int electrons;  // 2: doubly occupied, 1: one alpha electron
};

// Coefficients of the orbital on centre c alone.
std::vector<double> on_centre(const std::vector<centre>& cs, std::size_t c) {
  std::vector<double> coef(cs.size(), 0.0);
  coef[c] = test::s_norm(cs[c].alpha);
  return coef;
}

// Potential of a normalised Gaussian density of exponent a at distance d.
double gauss_potential(double a, double d) { return d < 1e-12 ? 2.0 * std::sqrt(a / pi) : std::erf(std::sqrt(a) * d) / d; }
double dist(const centre& a, const centre& b) {
  return std::sqrt((a.r[0] - b.r[0]) * (a.r[0] - b.r[0]) + (a.r[1] - b.r[1]) * (a.r[1] - b.r[1]) +
                   (a.r[2] - b.r[2]) * (a.r[2] - b.r[2]));
}

// Closed-form terms of well-separated centres (no overlap between their orbitals).
struct model_terms {
  std::vector<double> t, intra_j, intra_x;   // per centre
  std::vector<std::vector<double>> ven, j;   // ven[c][k], j[c][d]
  double total = 0.0;
};
model_terms analytic(const std::vector<centre>& cs) {
  const std::size_t n = cs.size();
  model_terms m;
  m.t.resize(n);
  m.intra_j.resize(n);
  m.intra_x.resize(n);
  m.ven.assign(n, std::vector<double>(n, 0.0));
  m.j.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t c = 0; c < n; ++c) {
    const double a = 2.0 * cs[c].alpha, ne = cs[c].electrons;
    m.t[c] = 1.5 * cs[c].alpha * ne;
    const double self = gauss_potential(a / 2.0, 0.0);  // Coulomb energy of two unit densities
    m.intra_j[c] = 0.5 * ne * ne * self;
    m.intra_x[c] = -0.5 * (cs[c].electrons == 2 ? 2.0 : 1.0) * self;
    m.total += m.t[c] + m.intra_j[c] + m.intra_x[c];
    for (std::size_t k = 0; k < n; ++k) {
      m.ven[c][k] = -cs[k].charge * ne * gauss_potential(a, dist(cs[c], cs[k]));
      m.total += m.ven[c][k];
      if (k <= c) continue;
      const double b = 2.0 * cs[k].alpha;
      m.j[c][k] = m.j[k][c] = ne * cs[k].electrons * gauss_potential(a * b / (a + b), dist(cs[c], cs[k]));
      m.total += m.j[c][k] + cs[c].charge * cs[k].charge / dist(cs[c], cs[k]);
    }
  }
  return m;
}

// Loads the centres (one orbital each) with the closed-form total energy in the file, one basin
// per centre, and runs the IQA stage. With any singly occupied orbital the file is unrestricted:
// an alpha orbital on every centre, then a beta orbital on the doubly occupied ones.
model_terms run_model(run_state& rs, const std::vector<centre>& cs, int threads = 3) {
  std::vector<test::nucleus_spec> nuclei;
  std::vector<test::s_primitive> prims;
  std::vector<test::orbital_spec> orbitals;
  test::partition_spec p;
  bool open = false;
  for (const centre& c : cs) open = open || c.electrons == 1;
  for (std::size_t c = 0; c < cs.size(); ++c) {
    nuclei.push_back({cs[c].symbol, cs[c].r, cs[c].charge});
    prims.push_back({static_cast<int>(c), cs[c].alpha});
    orbitals.push_back({open ? 1.0 : 2.0, on_centre(cs, c)});
    p.attractors.push_back(cs[c].r);
    p.z.push_back(static_cast<int>(cs[c].charge));
  }
  const int beta_from = open ? static_cast<int>(cs.size()) : 0;
  if (open)
    for (std::size_t c = 0; c < cs.size(); ++c)
      if (cs[c].electrons == 2) orbitals.push_back({1.0, on_centre(cs, c)});
  const model_terms m = analytic(cs);
  test::load_s_wavefunction(rs, nuclei, prims, orbitals, m.total, beta_from);
  EXPECT_EQ(rs.wfn.okuhf, open);
  p.h = 0.25;
  p.margin = 5.0;
  test::voronoi_partition(rs, p);
  rs.general.nbproc = threads;
  rs.general.okrho = true;
  test::run_iqa(rs, "low");
  return m;
}

TEST(IqaModel, SeparatedGaussiansMatchTheirClosedForms) {
  const std::vector<centre> cs = {{"He", {0, 0, 0}, 2.0, 1.0, 2}, {"Be", {0.5, 0.3, 8.0}, 4.0, 0.6, 2}};
  test::scratch_dir dir;
  run_state rs;
  const model_terms m = run_model(rs, cs);
  const iqa_qct_record& q = rs.iqa_qct;
  for (std::size_t c = 0; c < 2; ++c) {
    const std::size_t b = c + 1;
    SCOPED_TRACE(b);
    EXPECT_NEAR(rs.qct.bas[b].ked, m.t[c], 1e-3);
    EXPECT_NEAR(q.eecl[b][b], m.intra_j[c], 1e-3);
    EXPECT_NEAR(q.eexc[b][b], m.intra_x[c], 1e-3);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(q.ven[b][k], m.ven[c][k], 1e-3);
  }
  EXPECT_NEAR(q.eecl[1][2], m.j[0][1], 1e-3);
  EXPECT_EQ(q.eecl[1][2], q.eecl[2][1]);
  EXPECT_NEAR(q.eexc[1][2], 0.0, 1e-8);
  EXPECT_NEAR(q.vnn[1][2], 2.0 * 4.0 / dist(cs[0], cs[1]), 1e-9);
  EXPECT_NEAR(test::iqa_total(rs), m.total, 1e-3);

  // The pair integral in both orders and on any thread count (on the points built once more).
  const field_context ctx(rs);
  quadrature_settings qs;
  qs.nradial = 99;
  qs.nangular = 110;
  quadrature_two(rs.general, rs.mgrid, rs.qct, ctx, qs, rs.iqa_qct);
  const double ab = interlebedev_coulomb(q, 1, 2, 1);
  EXPECT_NEAR(interlebedev_coulomb(q, 2, 1, 1), ab, 1e-12 * ab);
  EXPECT_EQ(interlebedev_coulomb(q, 1, 2, 4), ab);
  EXPECT_NEAR(ab, q.eecl[1][2], 1e-12 * ab);
}

TEST(IqaModel, OneElectronSystemsHaveNoElectronRepulsion) {
  // A hydrogen-like atom (one alpha electron) and one electron shared by two distant centres: the
  // exchange cancels the Coulomb energy within every basin and between the two basins.
  test::scratch_dir dir;
  {
    run_state rs;
    const model_terms m = run_model(rs, {{"H", {0, 0, 0}, 1.0, 0.7, 1}});
    const iqa_qct_record& q = rs.iqa_qct;
    EXPECT_NEAR(q.eecl[1][1], m.intra_j[0], 1e-4);
    EXPECT_NEAR(q.eecl[1][1] + q.eexc[1][1], 0.0, 1e-13);
    EXPECT_NEAR(test::iqa_total(rs), m.total, 1e-4);
  }
  run_state rs;
  const double a = 0.6, R = 8.0;
  const double c = test::s_norm(a) / std::sqrt(2.0);
  test::load_s_wavefunction(rs, {{"H", {0, 0, 0}, 1.0}, {"H", {0, 0, R}, 1.0}}, {{0, a}, {1, a}}, {{1.0, {c, c}}});
  test::atomic_partition(rs, 0.25, 5.0);
  rs.general.nbproc = 3;
  test::run_iqa(rs, "low");
  const iqa_qct_record& q = rs.iqa_qct;
  // Half an electron on each centre: J = 1/4 erf(sqrt(a) R) / R for the density exponent 2a.
  EXPECT_NEAR(q.eecl[1][2], 0.25 * std::erf(std::sqrt(a) * R) / R, 1e-4);
  EXPECT_NEAR(q.eexc[1][2], -q.eecl[1][2], 1e-12 * q.eecl[1][2]);
  for (int b = 1; b <= 2; ++b) {
    EXPECT_NEAR(q.eecl[b][b] + q.eexc[b][b], 0.0, 1e-12);
    EXPECT_NEAR(rs.qct.bas[static_cast<std::size_t>(b)].vee, 0.0, 1e-12);
  }
}

TEST(IqaModel, TripletPairAndRestrictedPairs) {
  // Two alpha electrons on distant centres: each basin holds one electron without self repulsion
  // (up to the other electron's tail in it), the pair interacts by Coulomb only.
  const std::vector<centre> triplet = {{"H", {0, 0, 0}, 1.0, 0.7, 1}, {"H", {0, 0, 7.5}, 1.0, 0.7, 1}};
  test::scratch_dir dir;
  run_state rs;
  const model_terms m = run_model(rs, triplet);
  const iqa_qct_record& q = rs.iqa_qct;
  EXPECT_NEAR(q.eecl[1][2], m.j[0][1], 1e-4);
  EXPECT_NEAR(q.eexc[1][2], 0.0, 1e-8);
  for (int b = 1; b <= 2; ++b) EXPECT_NEAR(q.eecl[b][b] + q.eexc[b][b], 0.0, 1e-5);
  EXPECT_NEAR(test::iqa_total(rs), m.total, 1e-3);

  // One doubly occupied orbital in one basin: the Coulomb share is twice minus the exchange.
  run_state he;
  run_model(he, {{"He", {0, 0, 0}, 2.0, 1.1, 2}});
  EXPECT_NEAR(he.iqa_qct.eecl[1][1], -2.0 * he.iqa_qct.eexc[1][1], 1e-12);
}

TEST(IqaModel, PairsOfDifferentElementsAtOneDistanceKeepTheirOwnEnergies) {
  // H, He and Li in a row at equal spacing, each basin its own symmetry group: the H-He and He-Li
  // pairs share a distance but not their elements, so neither takes the other's energy.
  const std::vector<centre> chain = {{"H", {0, 0, 0}, 1.0, 0.5, 1},
                                     {"He", {0, 0, 7.0}, 2.0, 0.9, 2},
                                     {"Li", {0, 0, 14.0}, 3.0, 1.4, 2}};
  test::scratch_dir dir;
  run_state rs;
  rs.qct.group = {0, 1, 2, 3};
  rs.qct.current_group = 3;
  const model_terms m = run_model(rs, chain);
  const iqa_qct_record& q = rs.iqa_qct;
  EXPECT_NEAR(q.eecl[1][2], m.j[0][1], 1e-3);
  EXPECT_NEAR(q.eecl[2][3], m.j[1][2], 1e-3);
  EXPECT_NEAR(q.eecl[1][3], m.j[0][2], 1e-3);
  EXPECT_GT(std::fabs(m.j[0][1] - m.j[1][2]), 0.05);
  for (int b = 1; b <= 3; ++b) EXPECT_NEAR(q.eecl[b][b], m.intra_j[static_cast<std::size_t>(b - 1)], 1e-3);
  EXPECT_NEAR(test::iqa_total(rs), m.total, 1e-3);
}

TEST(IqaModel, SelectedDomainsAndNoBasins) {
  // Basin 2 left out of the selection: no shares and no terms of its own, its pair with basin 1
  // still computed; no scaling to the analytic totals.
  const std::vector<centre> cs = {{"He", {0, 0, 0}, 2.0, 1.0, 2}, {"He", {0, 0, 8.0}, 2.0, 0.6, 2}};
  test::scratch_dir dir;
  run_state rs;
  rs.general.okselect_domain = true;
  rs.general.okiqascaled = true;
  rs.qct.group = {0, 1, 1};
  rs.qct.current_group = 1;
  std::vector<test::nucleus_spec> nuclei = {{"He", cs[0].r, 2.0}, {"He", cs[1].r, 2.0}};
  test::load_s_wavefunction(rs, nuclei, {{0, 1.0}, {1, 0.6}},
                            {{2.0, {test::s_norm(1.0), 0.0}}, {2.0, {0.0, test::s_norm(0.6)}}}, -5.0);
  test::atomic_partition(rs, 0.25, 5.0);
  rs.qct.bas[2].keep = false;
  rs.general.nbproc = 2;
  const std::string screen = test::run_iqa(rs, "low");
  const model_terms m = analytic(cs);
  const iqa_qct_record& q = rs.iqa_qct;
  EXPECT_EQ(screen.find("BASIN ADDITIONAL"), std::string::npos);
  EXPECT_EQ(rs.qct.bas[2].ked, 0.0);
  EXPECT_EQ(rs.qct.bas[2].vee, 0.0);
  EXPECT_EQ(q.eecl[2][2], 0.0);
  EXPECT_EQ(q.eecl[2][1], q.eecl[1][2]);
  EXPECT_NEAR(q.eecl[1][2], m.j[0][1], 1e-3);
  EXPECT_NEAR(q.eecl[1][1], m.intra_j[0], 1e-3);
  EXPECT_NEAR(rs.qct.bas[1].ked, m.t[0], 1e-3);

  // A run without basins ends the stage with empty tables.
  run_state none;
  test::load_s_wavefunction(none, nuclei, {{0, 1.0}, {1, 0.6}},
                            {{2.0, {test::s_norm(1.0), 0.0}}, {2.0, {0.0, test::s_norm(0.6)}}});
  test::atomic_partition(none, 0.5, 4.0);
  none.mgrid.nbas = 0;
  test::run_iqa(none, "low");
  EXPECT_EQ(none.iqa_qct.eecl.size(), 1u);
  EXPECT_EQ(none.iqa_qct.ven.size(), 1u);
}

}  // namespace
}  // namespace quorvin
