// Basin overlaps of the orbitals and the covariance analysis against closed-form results and sum
// rules: one doubly occupied orbital shared by two basins (delta = N_A N_B, lambda_A = N_A^2 / 2
// for any cut), the rows of the pair matrix adding up to the basin populations, spin-pair
// weights of every wavefunction level, and the exact and the quadrature ways agreeing.
#include <gtest/gtest.h>

#include <cmath>

#include "populations/basin_overlaps.hpp"
#include "populations/covariance.hpp"
#include "numerics/formatted_io.hpp"
#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

// Runs the covariance analysis through the hybrid driver (numerical = false) or the numerical
// drivers (populations by cell quadrature, then the quadrature overlaps).
std::string run_cov(run_state& s, bool numerical) {
  s.general.okcov = true;
  s.general.in_name_file = "mol";
  s.qct.ldm.clear();
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  if (numerical) {
    quadrature_pop(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report);
    cov_quadrature(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report);
  } else {
    pop_grid_wfn(s.general, s.wfn, s.mgrid, s.cube, s.qct, s.iqa_qct, screen, report);
  }
  return out.str();
}

double di(const run_state& s, int a, int b) { return 2.0 * s.qct.ldm[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]; }

TEST(Covariance, OneOrbitalSharedByTwoBasins) {
  test::scratch_dir dir;
  run_state s;
  molecule_on_grid(s, "h2", 0.2, 6.0);
  s.wfn.step_int = 0.01;
  // H2 (one doubly occupied orbital): S_11(A) = N_A / 2, so F(A, B) = N_A N_B / 2, delta = N_A N_B,
  // lambda_A = N_A^2 / 2, whatever plane cuts the molecule; the mirror plane gives 1 and 1/2.
  for (bool numerical : {false, true})
    for (double cut : {0.0, 0.3, -0.55}) {
      SCOPED_TRACE(std::string(numerical ? "quadrature" : "exact") + " cut z = " + std::to_string(cut));
      set_basins(s, nuclei(s));
      code_nodes(s, [cut](const std::array<double, 3>& p) { return p[2] > cut ? 1 : 2; });
      run_cov(s, numerical);
      const double na = s.qct.bas[1].pop, nb = s.qct.bas[2].pop;
      EXPECT_NEAR(na + nb, 2.0, numerical ? 3e-3 : 2e-4);
      EXPECT_NEAR(di(s, 1, 2), na * nb, 1e-6);
      EXPECT_NEAR(s.qct.ldm[1][1], na - na * nb / 2.0, 1e-6);
      EXPECT_NEAR(s.qct.bas[2].li, nb - na * nb / 2.0, 1e-6);  // single precision
      EXPECT_NEAR(s.qct.bas[1].var, na * nb / 2.0, 1e-6);
      EXPECT_NEAR(s.qct.cov[1][2], -na * nb / 2.0, 1e-6);
      EXPECT_TRUE(s.qct.scov.empty());  // released by the analysis
      if (cut == 0.0) {
        EXPECT_NEAR(di(s, 1, 2), 1.0, numerical ? 3e-3 : 1e-3);
        EXPECT_NEAR(s.qct.bas[1].li, 0.5, 1e-3);
      }
    }
}

// The pair matrix F with its diagonal, as the analysis wrote it to "mol_ldm.txt".
std::vector<std::vector<double>> pair_matrix_of_file(int n) {
  const std::vector<std::string> lines = test::lines_of(test::read_file("mol_ldm.txt"));
  std::vector<std::vector<double>> f(static_cast<std::size_t>(n) + 1, std::vector<double>(static_cast<std::size_t>(n) + 1));
  for (int a = 1; a <= n; ++a) {
    const std::vector<std::string> items = list_items(lines.at(static_cast<std::size_t>(n + a - 1)));
    for (int b = 1; b <= n; ++b) f[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = *parse_real(items.at(static_cast<std::size_t>(b - 1)));
  }
  return f;
}

TEST(Covariance, RowsOfThePairMatrixAddUpToThePopulations) {
  test::scratch_dir dir;
  // Sum over B of F(A, B) = sum_k n_kk S_kk(A) = N(A) when the overlaps are right, for the
  // restricted water and the unrestricted methyl radical, on nearest-nucleus cells.
  struct mol_case {
    const char* name;
    double electrons;
  };
  for (const mol_case& c : {mol_case{"h2o", 10.0}, mol_case{"ch3", 9.0}})
    for (bool numerical : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (numerical ? " quadrature" : " exact"));
      run_state s;
      nuclear_cells(s, c.name, 0.2, 6.0);
      s.general.nbproc = 4;
      run_cov(s, numerical);
      const int n = s.mgrid.nbas;
      const std::vector<std::vector<double>> f = pair_matrix_of_file(n);
      double total = 0.0;
      for (int a = 1; a <= n; ++a) {
        double row = 0.0, cov_row = 0.0, ldm_row = 0.0;
        for (int b = 1; b <= n; ++b) {
          row += f[a][b];
          cov_row += s.qct.cov[a][b];
          ldm_row += s.qct.ldm[a][b];
        }
        EXPECT_NEAR(row, s.qct.bas[a].pop, 2e-3) << "basin " << a;
        EXPECT_NEAR(cov_row, 0.0, 1e-9);
        EXPECT_NEAR(ldm_row, s.qct.bas[a].pop, 1e-6);
        total += s.qct.bas[a].pop;
      }
      EXPECT_NEAR(total, c.electrons, numerical ? 5e-3 : 2e-3);
    }
}

TEST(Covariance, EquivalentBasinsShareTheMeansAndTheSumRulesHold) {
  test::scratch_dir dir;
  // Two hydrogens declared equivalent whose cells are not mirror images (the cut moved by 0.2
  // bohr): without the groups their populations and O-H delocalisation indices differ; with them
  // both drivers give each the mean of the two, the localisation indices and variances agree, the
  // rows of the LDM (and of the file's pair matrix) add up to the populations, and the whole LDM
  // to the electron count.
  for (bool numerical : {false, true}) {
    SCOPED_TRACE(numerical ? "quadrature" : "exact");
    run_state s;
    nuclear_cells(s, "h2o", 0.2, 6.0);
    code_nodes(s, [&s](const std::array<double, 3>& p) { return nearest_basin(s, {p[0] + 0.2, p[1], p[2]}); });
    s.qct.group.clear();
    s.qct.current_group = 0;
    run_cov(s, numerical);
    const double raw_pop[2] = {s.qct.bas[2].pop, s.qct.bas[3].pop};
    const double raw_di[2] = {di(s, 1, 2), di(s, 1, 3)};
    const double raw_total = s.qct.bas[1].pop + raw_pop[0] + raw_pop[1];
    EXPECT_GT(std::fabs(raw_pop[0] - raw_pop[1]), 0.05);
    EXPECT_GT(std::fabs(raw_di[0] - raw_di[1]), 0.01);

    s.qct.group = {0, 1, 2, 2};
    s.qct.current_group = 2;
    run_cov(s, numerical);
    EXPECT_DOUBLE_EQ(s.qct.bas[2].pop, s.qct.bas[3].pop);
    EXPECT_NEAR(s.qct.bas[2].pop, 0.5 * (raw_pop[0] + raw_pop[1]), 1e-12);
    EXPECT_DOUBLE_EQ(di(s, 1, 2), di(s, 1, 3));
    EXPECT_DOUBLE_EQ(di(s, 2, 1), di(s, 3, 1));
    EXPECT_NEAR(di(s, 1, 2), 0.5 * (raw_di[0] + raw_di[1]), 1e-12);
    EXPECT_EQ(s.qct.bas[2].li, s.qct.bas[3].li);
    EXPECT_EQ(s.qct.bas[2].var, s.qct.bas[3].var);
    const std::vector<std::vector<double>> f = pair_matrix_of_file(3);
    const std::vector<std::string> lines = test::lines_of(test::read_file("mol_ldm.txt"));
    double total = 0.0, ldm_total = 0.0;
    for (int a = 1; a <= 3; ++a) {
      const double pop = s.qct.bas[static_cast<std::size_t>(a)].pop;
      EXPECT_NEAR(*parse_real(list_items(lines[static_cast<std::size_t>(a - 1)]).at(1)), pop, 1e-7);
      EXPECT_NEAR(f[a][1] + f[a][2] + f[a][3], pop, 2e-3) << a;
      const double row = s.qct.ldm[a][1] + s.qct.ldm[a][2] + s.qct.ldm[a][3];
      EXPECT_NEAR(row, pop, 1e-6) << a;
      total += pop;
      ldm_total += row;
    }
    EXPECT_EQ(f[1][2], f[1][3]);
    EXPECT_EQ(f[2][2], f[3][3]);
    EXPECT_NEAR(total, raw_total, 1e-12);
    EXPECT_NEAR(ldm_total, 10.0, numerical ? 5e-3 : 2e-3);
  }
}

TEST(Covariance, ExactAndQuadratureOverlapsAgree) {
  test::scratch_dir dir;
  run_state s;
  nuclear_cells(s, "h2o", 0.15, 6.0);
  run_cov(s, false);
  const auto exact = s.qct.ldm;
  run_cov(s, true);
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) EXPECT_NEAR(s.qct.ldm[a][b], exact[a][b], 5e-3) << a << "," << b;
  // The mirror-image hydrogens.
  EXPECT_NEAR(exact[1][2], exact[1][3], 1e-6);
  EXPECT_NEAR(exact[2][2], exact[3][3], 1e-6);
}

TEST(Covariance, SpinPairWeightsOfEveryLevel) {
  wfn_record w;
  auto add = [&w](float occ, float alfa, float beta) {
    mo m;
    m.occ = occ;
    m.alfa = alfa;
    m.beta = beta;
    w.mos.push_back(m);
  };
  add(2.0f, 1.0f, 1.0f);  // restricted, doubly occupied
  add(0.0f, 0.0f, 0.0f);  // restricted, empty
  add(1.0f, 1.0f, 0.0f);  // alpha
  add(1.0f, 0.0f, 1.0f);  // beta
  w.nmol = 4;
  const std::vector<int> n = spin_pair_weights(w);
  const std::vector<int> expected = {2, 0, 1, 1,  //
                                     0, 0, 0, 0,  //
                                     1, 0, 1, 0,  //
                                     1, 0, 0, 1};
  EXPECT_EQ(n, expected);
}

TEST(Covariance, ResultsDoNotDependOnTheThreadCount) {
  test::scratch_dir dir;
  run_state s;
  nuclear_cells(s, "h2o", 0.3, 5.0);
  for (bool numerical : {false, true}) {
    std::vector<std::vector<double>> first;
    for (int threads : {1, 5}) {
      s.general.nbproc = threads;
      run_cov(s, numerical);
      if (first.empty()) first = s.qct.ldm;
      EXPECT_EQ(s.qct.ldm, first) << (numerical ? "quadrature, " : "exact, ") << threads << " threads";
    }
  }
}

TEST(Covariance, WithoutBasinsTheAnalysisIsSkipped) {
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "h2");
  s.general.okcov = true;
  s.general.in_name_file = "mol";
  s.qct.bas.resize(1);
  s.mgrid.nbas = 0;
  std::ostringstream out;
  console screen(out, false);
  report_file report;
  cov_wfn(s.general, s.wfn, s.mgrid, s.qct, screen, report);
  EXPECT_NE(out.str().find("Covariance analysis skipped"), std::string::npos);
  EXPECT_TRUE(s.qct.ldm.empty());
  EXPECT_EQ(s.mgrid.nbas, 0);
  EXPECT_FALSE(std::filesystem::exists("mol_ldm.txt"));
}

}  // namespace
}  // namespace quorvin
