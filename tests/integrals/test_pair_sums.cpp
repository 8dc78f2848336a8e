// Molecular properties summed pair by pair: a wavefunction-only load keeps no ngto x ngto array
// and gives the numbers of a load that builds the density matrices, on any thread count; far
// apart copies of a molecule add up while their cross pairs are left out; what the screening
// leaves out stays within its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "integrals/energies.hpp"
#include "integrals/multipoles.hpp"
#include "integrals/one_electron.hpp"
#include "integrals/pair_sums.hpp"
#include "integrals/populations.hpp"
#include "integrals_test_util.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace integrals_test;
using test::load_molecule;

// A reporting load of tests/data/<name>; with `wavefunction_only` as function:fwv loads it (the
// run ends there: the end is caught).
void reporting_load(run_state& s, const std::string& name, bool wfx, bool open_shell, bool wavefunction_only,
                    int threads) {
  s.wfn.filewfn = test::data_path(name + "/" + name + (wfx ? ".wfx" : ".wfn"));
  s.general.okwfx = wfx;
  s.general.okwfn = true;
  s.general.noquiet = false;
  s.general.okfwv = wavefunction_only;
  s.general.nbproc = threads;
  if (wfx && open_shell) {
    s.wfn.okrhf = false;
    s.wfn.okuhf = true;
  }
  const std::string end = test::end_text([&] { read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), true); });
  EXPECT_EQ(end, wavefunction_only ? "" : "<no end>");
}

TEST(PairSums, WavefunctionOnlyLoadKeepsNoPairMatricesAndGivesTheSameNumbers) {
  const struct {
    const char* name;
    bool wfx, open_shell;
  } cases[] = {{"h2o", false, false}, {"ch3", true, true}, {"o2", false, true}, {"benzene", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_state grid, only, only4;
    reporting_load(grid, c.name, c.wfx, c.open_shell, false, 1);
    reporting_load(only, c.name, c.wfx, c.open_shell, true, 1);
    reporting_load(only4, c.name, c.wfx, c.open_shell, true, 4);
    const wfn_record& w = only.wfn;
    // Nothing of size ngto x ngto in the wavefunction-only run.
    for (const auto* m : {&w.pmatrix, &w.pmat, &w.pmatrixs}) EXPECT_TRUE(m->empty());
    for (const auto* m : {&w.smunu, &w.ke_smunu, &w.msmunu, &w.csmunu, &w.ap, &w.au, &w.eab}) EXPECT_TRUE(m->empty());
    for (const auto* m : {&w.ab, &w.kau, &w.xxp, &w.pa, &w.pb}) EXPECT_TRUE(m->empty());
    EXPECT_TRUE(w.keepmu.empty());
    EXPECT_FALSE(grid.wfn.pmatrix.empty());
    // The same numbers from the orbitals as from the density matrices, on 1 and 4 threads.
    for (const run_state* o : {&only, &only4}) {
      const general_record& a = grid.general;
      const general_record& b = o->general;
      EXPECT_EQ(b.dipolex, a.dipolex);
      EXPECT_EQ(b.dipoley, a.dipoley);
      EXPECT_EQ(b.dipolez, a.dipolez);
      EXPECT_EQ(b.traceless_qua, a.traceless_qua);
      for (std::size_t i = 0; i < a.atoms.size(); ++i) {
        EXPECT_EQ(b.atoms[i].n_mulliken, a.atoms[i].n_mulliken);
        EXPECT_EQ(b.atoms[i].qa_mulliken, a.atoms[i].qa_mulliken);
        EXPECT_EQ(b.atoms[i].mux, a.atoms[i].mux);
        EXPECT_EQ(b.atoms[i].muz, a.atoms[i].muz);
      }
      for (std::size_t i = 0; i < grid.wfn.mos.size(); ++i) EXPECT_EQ(o->wfn.mos[i].norm, grid.wfn.mos[i].norm);
      EXPECT_EQ(o->wfn.smo.v, grid.wfn.smo.v);
    }
    // Energies and the electron count likewise (the services of the wavefunction summary).
    for (run_state* o : {&only, &only4}) {
      EXPECT_EQ(ke(o->general, o->wfn), ke(grid.general, grid.wfn));
      EXPECT_EQ(pe(o->general, o->wfn), pe(grid.general, grid.wfn));
      EXPECT_EQ(charge(o->general, o->wfn, o->supermolecule), charge(grid.general, grid.wfn, grid.supermolecule));
    }
    // Orbitals normalised by the file: norms 1, unit overlaps.
    for (int i = 0; i < w.nmol; ++i) EXPECT_NEAR(w.smo(i, i), 1.0, 1e-7);
  }
}

// Water and a copy of it `shift` bohr away along x, every orbital on one of the two.
void water_pair(run_state& s, double shift) {
  load_molecule(s, "h2o", true);
  general_record& g = s.general;
  wfn_record& w = s.wfn;
  const int na = g.natoms, n = w.ngto, nm = w.nmol;
  g.atoms.resize(static_cast<std::size_t>(2 * na));
  for (int a = 0; a < na; ++a) {
    g.atoms[static_cast<std::size_t>(na + a)] = g.atoms[static_cast<std::size_t>(a)];
    g.atoms[static_cast<std::size_t>(na + a)].xat += shift;
  }
  g.natoms = 2 * na;
  w.gtos.resize(static_cast<std::size_t>(2 * n));
  for (int mu = 0; mu < n; ++mu) {
    w.gtos[static_cast<std::size_t>(n + mu)] = w.gtos[static_cast<std::size_t>(mu)];
    w.gtos[static_cast<std::size_t>(n + mu)].icent += na;
  }
  w.ngto = 2 * n;
  w.mos.resize(static_cast<std::size_t>(2 * nm));
  for (int i = 0; i < nm; ++i) {
    mo& a = w.mos[static_cast<std::size_t>(i)];
    mo& b = w.mos[static_cast<std::size_t>(nm + i)];
    b = a;
    for (auto* v : {&a.cre, &a.cim}) v->resize(static_cast<std::size_t>(2 * n), 0.0);
    a.creim.resize(static_cast<std::size_t>(2 * n), cplx{});
    for (auto* v : {&b.cre, &b.cim}) v->insert(v->begin(), static_cast<std::size_t>(n), 0.0);
    b.creim.insert(b.creim.begin(), static_cast<std::size_t>(n), cplx{});
  }
  w.nmol = 2 * nm;
  w.pmatrix = {};  // the orbitals are the density
  w.pmatrixs = {};
}

TEST(PairSums, FarApartCopiesAddUpAndTheirCrossPairsAreLeftOut) {
  run_state one;
  load_molecule(one, "h2o", true);
  pair_sums_request r;
  r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}},
             {pair_density::total, pair_operator::kinetic, {0, 0, 0}},
             {pair_density::total, pair_operator::moment, {1, 0, 0}},
             {pair_density::total, pair_operator::moment, {2, 0, 0}}};
  r.orbital_overlaps = true;
  const pair_sums m = sum_over_pairs(one.general, one.wfn, nullptr, r, 1);
  const int n = one.wfn.ngto;
  EXPECT_EQ(m.pairs_kept + m.pairs_screened, static_cast<std::int64_t>(n) * n);
  for (const double shift : {6.0, 300.0}) {
    SCOPED_TRACE(shift);
    run_state two;
    water_pair(two, shift);
    const pair_sums d = sum_over_pairs(two.general, two.wfn, nullptr, r, 3);
    // No orbital spans both copies: the electrons and the kinetic energy double whatever the
    // distance, the moments gain the shifted copy's: x -> x + shift.
    const double ne = m.totals[0];
    EXPECT_NEAR(d.totals[0], 2.0 * ne, 1e-12);
    EXPECT_NEAR(d.totals[1], 2.0 * m.totals[1], 1e-11 * m.totals[1]);
    EXPECT_NEAR(d.totals[2], 2.0 * m.totals[2] + shift * ne, 1e-10 * shift * ne);
    const double xx = 2.0 * m.totals[3] + 2.0 * shift * m.totals[2] + shift * shift * ne;
    EXPECT_NEAR(d.totals[3], xx, 1e-10 * xx);
    // Each copy's Mulliken shares are water's.
    for (int mu = 0; mu < n; ++mu) {
      EXPECT_NEAR(d.rows[0][static_cast<std::size_t>(mu)], m.rows[0][static_cast<std::size_t>(mu)], 1e-13);
      EXPECT_NEAR(d.rows[0][static_cast<std::size_t>(n + mu)], m.rows[0][static_cast<std::size_t>(mu)], 1e-13);
    }
    if (shift > 100.0) {
      // Every pair across the copies left out (the pairs within the copies are 2 n^2).
      EXPECT_LE(d.pairs_kept, 2 * static_cast<std::int64_t>(n) * n);
      EXPECT_GE(d.pairs_kept, 2 * m.pairs_kept);
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
          EXPECT_EQ(d.smo(i, 5 + j), 0.0);
          EXPECT_NEAR(d.smo(5 + i, 5 + j), m.smo(i, j), 1e-13);
        }
    } else {
      EXPECT_GT(d.pairs_kept, 2 * m.pairs_kept);  // copies 6 bohr apart do overlap
    }
  }
  // A moment power beyond the tables is refused.
  pair_sums_request bad;
  bad.terms = {{pair_density::total, pair_operator::moment, {13, 0, 0}}};
  EXPECT_THROW(sum_over_pairs(one.general, one.wfn, nullptr, bad, 1), std::invalid_argument);
}

TEST(PairSums, WhatTheScreeningLeavesOutStaysWithinItsBound) {
  // A chain of 24 units 7 bohr apart, each with a tight s, a diffuse s, a p and a d primitive,
  // and two orbitals spread over the whole chain: against the full matrices of the integral
  // routines (no pair left out) summed with the density matrix.
  std::vector<atom_spec> atoms;
  std::vector<primitive_spec> prims;
  const int units = 24;
  for (int u = 0; u < units; ++u) {
    atoms.push_back({0.3 * std::sin(u), 0.0, 7.0 * u, 1.0});
    prims.push_back({u, 1, 12.0});
    prims.push_back({u, 1, 0.15});
    prims.push_back({u, 4, 0.6});
    prims.push_back({u, 8, 0.9});
  }
  std::vector<orbital_spec> orbitals(2);
  orbitals[0].occ = 2.0;
  orbitals[1].occ = 1.0;
  for (std::size_t k = 0; k < prims.size(); ++k) {
    orbitals[0].c.push_back(0.3 * std::cos(0.7 * static_cast<double>(k)) + 0.1);
    orbitals[1].c.push_back(0.2 * std::sin(1.3 * static_cast<double>(k)));
  }
  run_state s;
  make_wavefunction(s, atoms, prims, orbitals);
  general_record& g = s.general;
  wfn_record& w = s.wfn;
  pair_sums_request r;
  r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}},
             {pair_density::total, pair_operator::kinetic, {0, 0, 0}},
             {pair_density::total, pair_operator::moment, {1, 0, 0}},
             {pair_density::total, pair_operator::moment, {0, 0, 2}}};
  r.orbital_overlaps = true;
  const pair_sums d = sum_over_pairs(g, w, nullptr, r, 2);
  EXPECT_GT(d.pairs_screened, d.pairs_kept / 4);
  const int n = w.ngto;
  EXPECT_EQ(d.pairs_kept + d.pairs_screened, static_cast<std::int64_t>(n) * n);
  overlap(g, w, 0, 0, 0, 0, 0, 0, 0);
  ke_overlap(g, w);
  const square_matrix<double> s_full = w.smunu, t_full = w.ke_smunu;
  multipole(g, w, 0.0, 0.0, 0.0, 1, 0, 0);
  const square_matrix<double> x_full = w.msmunu;
  multipole(g, w, 0.0, 0.0, 0.0, 0, 0, 2);
  const square_matrix<double> zz_full = w.msmunu;
  const square_matrix<double>* full[4] = {&s_full, &t_full, &x_full, &zz_full};
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    double total = 0.0;
    for (int mu = 0; mu < n; ++mu) {
      double row = 0.0;
      for (int nu = 0; nu < n; ++nu) row += w.pmatrix(mu, nu).real() * (*full[t])(mu, nu);
      EXPECT_NEAR(d.rows[static_cast<std::size_t>(t)][static_cast<std::size_t>(mu)], row, pair_sums_tolerance);
      total += row;
    }
    EXPECT_NEAR(d.totals[static_cast<std::size_t>(t)], total, pair_sums_tolerance + 1e-14 * std::fabs(total));
  }
  mo_overlap(w, 1);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(d.smo(i, j), w.smo(i, j), pair_sums_tolerance);
}

}  // namespace
}  // namespace quorvin
