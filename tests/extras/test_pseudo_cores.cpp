// Pseudopotential core densities: the built-in tables against their electron counts, the choice
// and the checks of the core counts, the layout of the core-density set, and the evaluators that
// the set switches on (the core density integrated along a line through the nucleus, the point
// evaluator against the grid kernel).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <filesystem>
#include <sstream>
#include <string>

#include "extras/pseudo_cores.hpp"
#include "fieldgrid/fieldgrid_test_util.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

constexpr double pi = std::numbers::pi;

// A molecule of bare nuclei (no orbitals) with the given atomic numbers along x, 20 bohr apart.
void nuclei(run_state& s, const std::vector<int>& z) {
  for (std::size_t i = 0; i < z.size(); ++i) {
    atom a;
    a.z = z[i];
    a.name = "X" + std::to_string(i);
    a.xat = 20.0 * static_cast<double>(i);
    s.general.atoms.push_back(a);
  }
  s.general.natoms = static_cast<int>(z.size());
}

pseudo_atoms entries(const std::vector<int>& pcore, const std::vector<int>& z) {
  pseudo_atoms list;
  for (std::size_t j = 0; j < pcore.size(); ++j) {
    list.pcore.push_back(pcore[j]);
    list.icore.push_back(static_cast<int>(j));
    list.zcore.push_back(z[j]);
  }
  return list;
}

// Runs pseudo_parameters on bare nuclei; returns the screen text (quiet console).
std::string build(run_state& s, pseudo_atoms& list, report_file& report) {
  std::ostringstream out;
  console screen(out, true);
  pseudo_parameters(s.general, s.wfn, list, screen, report);
  return out.str();
}

TEST(PseudoCores, TablesHoldTheirElectronCounts) {
  const int sizes[5] = {19, 24, 29, 30, 26};
  for (std::size_t t = 0; t < core_table_counts.size(); ++t) {
    const int n = core_table_counts[t];
    SCOPED_TRACE(n);
    const core_density_table* table = core_table(n);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->exponents.size(), static_cast<std::size_t>(sizes[t]));
    ASSERT_EQ(table->coefficients.size(), table->exponents.size());
    // Integral of sum c exp(-a r^2): sum c (pi / a)^(3/2).
    double electrons = 0.0;
    int gaps = 0;
    for (std::size_t k = 0; k < table->exponents.size(); ++k) {
      electrons += table->coefficients[k] * std::pow(pi / table->exponents[k], 1.5);
      EXPECT_EQ(static_cast<double>(static_cast<float>(table->exponents[k])), table->exponents[k]);
      EXPECT_EQ(static_cast<double>(static_cast<float>(table->coefficients[k])), table->coefficients[k]);
      if (k > 0) {
        // One descending sequence of exponents, each about 1.95815 times the next; the
        // 60-electron table skips one of them.
        const double steps = std::log(table->exponents[k - 1] / table->exponents[k]) / std::log(1.95815);
        EXPECT_NEAR(steps, std::round(steps), 1e-3);
        gaps += static_cast<int>(std::round(steps)) - 1;
      }
    }
    EXPECT_NEAR(electrons, n, 4.4e-6);
    EXPECT_EQ(gaps, n == 60 ? 1 : 0);
  }
  EXPECT_EQ(core_table(0), nullptr);
  EXPECT_EQ(core_table(18), nullptr);
}

TEST(PseudoCores, CountChoiceAndRefusals) {
  struct entry {
    int z, requested, used;  // used 0: the run ends
  };
  const std::vector<entry> cases = {
      {26, 0, 10},  {26, 10, 10}, {54, 28, 28}, {55, 0, 46}, {71, 0, 46}, {72, 0, 60},
      {12, 0, 2},   {13, 0, 10},  {37, 0, 28},  {80, 60, 60},
      {54, 3, 0},   // no 3-electron table: refused, not replaced by the 28-electron one
      {26, 18, 0},  // idem
      {1, 0, 0},    // a 2-electron core on hydrogen
      {8, 10, 0},   // more core electrons than the atom has
  };
  for (const entry& c : cases) {
    SCOPED_TRACE(std::to_string(c.z) + " " + std::to_string(c.requested));
    run_state s;
    nuclei(s, {c.z});
    pseudo_atoms list = entries({c.requested}, {c.z});
    report_file report;
    if (c.used == 0) {
      const std::string text = test::end_text([&] { build(s, list, report); });
      EXPECT_EQ(text.rfind(" ERROR: pseudo: ", 0), 0u) << text;
      EXPECT_EQ(s.wfn.ngto_edf, 0);
      EXPECT_EQ(s.general.ncore, 0);
      continue;
    }
    build(s, list, report);
    EXPECT_EQ(list.pcore[0], c.used);
    EXPECT_EQ(s.general.ncore, c.used);
    EXPECT_EQ(s.wfn.ngto_edf, static_cast<int>(core_table(c.used)->exponents.size()));
  }
}

TEST(PseudoCores, SetLayoutForTwoAtoms) {
  test::scratch_dir dir;
  run_state s;
  nuclei(s, {26, 50});
  pseudo_atoms list = entries({10, 28}, {26, 50});
  report_file report;
  report.open("report.pop");
  const std::string screen = build(s, list, report);
  report.close();
  // The notice goes to the screen also in quiet runs, and to the report.
  EXPECT_EQ(screen, " Augmented core density detected.\n");
  EXPECT_EQ(test::read_file("report.pop"), " Augmented core density detected.\n");
  ASSERT_EQ(s.wfn.ngto_edf, 53);
  ASSERT_EQ(s.wfn.gto_edf.size(), 53u);
  ASSERT_EQ(s.wfn.mo_edf.creim.size(), 53u);
  EXPECT_EQ(s.general.ncore, 38);
  for (int i = 0; i < 53; ++i) {
    const cgto& p = s.wfn.gto_edf[static_cast<std::size_t>(i)];
    EXPECT_EQ(p.icent, i < 24 ? 0 : 1);
    EXPECT_EQ(p.itype, 1);
    EXPECT_EQ(s.wfn.mo_edf.creim[static_cast<std::size_t>(i)].real(), s.wfn.mo_edf.cre[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(s.wfn.gto_edf[0].alfa, static_cast<double>(3033256.0f));
  EXPECT_EQ(s.wfn.gto_edf[23].alfa, static_cast<double>(0.58810323f));
  EXPECT_EQ(s.wfn.gto_edf[24].alfa, static_cast<double>(44595664.0f));
  EXPECT_EQ(s.wfn.gto_edf[52].alfa, static_cast<double>(0.30033618f));
  EXPECT_EQ(s.wfn.mo_edf.cre[0], static_cast<double>(1021.38153f));
}

TEST(PseudoCores, ExistingCoreSetAndEmptyList) {
  report_file report;
  {
    // A core section read from a .wfx file stays as it is and no notice is shown.
    run_state s;
    nuclei(s, {26});
    s.general.ncore = 2;
    s.wfn.ngto_edf = 1;
    s.wfn.gto_edf.resize(1);
    s.wfn.mo_edf.creim = {cplx(3.0, 0.0)};
    pseudo_atoms list = entries({10}, {26});
    EXPECT_EQ(build(s, list, report), "");
    EXPECT_EQ(s.wfn.ngto_edf, 1);
    EXPECT_EQ(s.general.ncore, 2);
  }
  {
    // No atom matched the option: the notice, and an empty set that switches nothing on.
    run_state s;
    nuclei(s, {26});
    pseudo_atoms list;
    EXPECT_EQ(build(s, list, report), " Augmented core density detected.\n");
    EXPECT_EQ(s.wfn.ngto_edf, 0);
    EXPECT_EQ(s.general.ncore, 0);
  }
}

TEST(PseudoCores, EvaluatedCoreIntegratesToItsElectrons) {
  // Each table on its own nucleus; the density integrated along the x axis through the nucleus
  // (4 pi r^2 rho(r) over ln r): the line where each factor's 1e-10 offset times the large
  // coefficients would add a spurious density.
  for (int n : core_table_counts) {
    SCOPED_TRACE(n);
    run_state s;
    nuclei(s, {n + 20});
    s.general.okwfn = true;
    pseudo_atoms list = entries({n}, {n + 20});
    report_file report;
    build(s, list, report);
    const field_context ctx(s);
    point_workspace ws(ctx);
    const double lo = std::log(1e-6), hi = std::log(25.0);
    const int steps = 6000;
    double electrons = 0.0;
    for (int k = 0; k <= steps; ++k) {
      const double r = std::exp(lo + (hi - lo) * k / steps);
      const double f = 4.0 * pi * r * r * r * rho_edf_wfn(ctx, ws, r, 0.0, 0.0);
      electrons += (k == 0 || k == steps ? 0.5 : 1.0) * f;
    }
    electrons *= (hi - lo) / steps;
    EXPECT_NEAR(electrons, n, 1e-5);
    // The dispatch adds it to the density when the set is on.
    EXPECT_DOUBLE_EQ(rho(ctx, ws, 0.3, 0.1, 0.0), rho_wfn(ctx, ws, 0.3, 0.1, 0.0) + 1e-10 + rho_edf_wfn(ctx, ws, 0.3, 0.1, 0.0));
  }
}

TEST(PseudoCores, GridKernelMatchesThePointEvaluator) {
  run_state s;
  test::load_molecule(s, "h2o");
  s.general.okrho = true;
  pseudo_atoms list = entries({2}, {8});
  report_file report;
  build(s, list, report);
  const atom& o = s.general.atoms[0];
  // A small grid whose middle node sits on the oxygen nucleus.
  fieldgrid_test::set_grid(s, {o.xat - 0.3, o.yat - 0.3, o.zat - 0.3}, 0.1, {7, 7, 7});
  memory_log memory;
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (int i = 0; i < 7; i += 2)
    for (int j = 0; j < 7; j += 3)
      for (int k = 0; k < 7; ++k) {
        const double x = o.xat - 0.3 + 0.1 * i, y = o.yat - 0.3 + 0.1 * j, z = o.zat - 0.3 + 0.1 * k;
        const double point = rho_edf_wfn(ctx, ws, x, y, z);
        EXPECT_NEAR(rho_edf_g(s.wfn, i, j, k), point, 1e-12 * (1.0 + point)) << i << " " << j << " " << k;
      }
  // On the nucleus: the sum of the coefficients.
  double c0 = 0.0;
  for (double c : core_table(2)->coefficients) c0 += c;
  EXPECT_NEAR(rho_edf_g(s.wfn, 3, 3, 3), c0, 1e-9 * c0);
}

}  // namespace
}  // namespace quorvin

namespace quorvin {
namespace {

// The number after "Laplacian(rho):" on the screen of a point-value run; NaN when absent.
double laplacian_line(const std::string& out) {
  const std::size_t p = out.find("Laplacian(rho):");
  if (p == std::string::npos) return NAN;
  const std::size_t e = out.find('\n', p);
  return parse_real(trim(out.substr(p + 15, e - p - 15))).value_or(NAN);
}

TEST(PseudoCores, ProgramAddsTheCoreForWavefunctionAndCubeInput) {
  // The Laplacian at a point near oxygen with and without pseudo:O=2 differs by the Laplacian of
  // the 2-electron core density, sum c e^(-a r^2) (4 a^2 r^2 - 6 a), up to the differences of the
  // finite-difference Hessian.
  test::scratch_dir dir;
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  std::filesystem::copy_file(test::data_path("h2o/h2o_density.cube"), "h2o_density.cube");
  const double oz = 0.20517141;  // oxygen of both files
  const double r2 = 0.3 * 0.3 + (0.2 - oz) * (0.2 - oz);
  double core_lap = 0.0;
  const core_density_table& t = *core_table(2);
  for (std::size_t k = 0; k < t.exponents.size(); ++k) {
    const double a = t.exponents[k];
    core_lap += t.coefficients[k] * std::exp(-a * r2) * (4.0 * a * a * r2 - 6.0 * a);
  }
  for (const std::string input : {"wfn:h2o.wfn", "input:h2o_density.cube"}) {
    SCOPED_TRACE(input);
    const test::run_result plain = test::run_program(QUORVIN2_EXE, {input, "function:rho", "val:0.0,0.3,0.2"});
    const test::run_result core = test::run_program(QUORVIN2_EXE, {input, "function:rho", "val:0.0,0.3,0.2", "pseudo:O=2"});
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(core.status, 0) << core.out;
    EXPECT_NE(core.out.find(" Augmented core density detected.\n"), std::string::npos);
    EXPECT_EQ(plain.out.find("Augmented"), std::string::npos);
    EXPECT_NEAR(laplacian_line(core.out) - laplacian_line(plain.out), core_lap, 1e-3 * core_lap);
  }
  const test::run_result bad = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "function:rho", "val:0.0,0.3,0.2", "pseudo:O=3"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.out.find(" ERROR: pseudo: no built-in core density holds 3 electrons (atom 1 (O))"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace quorvin
