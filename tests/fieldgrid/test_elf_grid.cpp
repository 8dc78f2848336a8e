// ELF-family grids against exact properties (one orbital, orbital phases and unitary mixing)
// and against the independent point reference of fieldgrid_test_util.hpp.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "fields/field_dispatch.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// A 61^3 grid of step 0.2 bohr centred on the origin (every molecule of tests/data is centred).
void small_grid(run_state& s) {
  set_grid(s, {-6.0, -6.0, -6.0}, 0.2, {61, 61, 61});
  s.general.nbproc = 4;
}

// Fills the grid of `kind` (ELF-type switches) and returns a copy of grf.
std::vector<float> field(run_state& s) {
  fill(s);
  return s.mgrid.grf;
}

// Density of every node by the kernel (double precision).
std::vector<double> kernel_density(const run_state& s) {
  const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept);
  kernel_scratch scratch(k);
  std::vector<double> rho(static_cast<std::size_t>(s.mgrid.npxyz));
  for (int i = 0; i < s.mgrid.npx; ++i)
    for (int j = 0; j < s.mgrid.npy; ++j)
      eval_line(k, scratch, i, j, {node_field::rho}, rho.data() + (static_cast<std::size_t>(i) * s.mgrid.npy + j) * s.mgrid.npz);
  return rho;
}

TEST(ElfGrid, OneOrbitalGivesTheNoPairValue) {
  // H2 has one doubly occupied orbital: no orbital pair, so the ELF is
  // 1/(1 + 1e-10 + 0.121300565 * 2.871e-5^2 / rho^(10/3)): 1 wherever the density is not tiny.
  run_state s;
  load_molecule(s, "h2");
  small_grid(s);
  s.general.okelf = true;
  const std::vector<float> elf = field(s);
  const std::vector<double> rho = kernel_density(s);
  std::int64_t above = 0;
  for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) {
    const double r = rho[n];
    if (!(r > 1e-6)) {
      ASSERT_EQ(elf[n], 1e-10f) << n;  // below the density cut-off
      continue;
    }
    const double expected = 1.0 / (1.0000000001 + 9.998370103921651e-11 / std::pow(r, 10.0 / 3.0));
    ASSERT_NEAR(elf[n], expected, 1e-6) << n;
    if (r > 0.05) {
      ++above;
      ASSERT_GT(elf[n], 1.0f - 1e-5f) << n;
    }
  }
  EXPECT_GT(above, 1000);
}

TEST(ElfGrid, ValuesInTheUnitIntervalAndEqualToThePointReference) {
  struct molecule {
    const char* name;
    bool wfx;
  };
  // Restricted (water, benzene) and unrestricted (methyl, dioxygen: alpha and beta blocks).
  for (const molecule& mol : {molecule{"h2o", false}, molecule{"benzene", false}, molecule{"ch3", false},
                              molecule{"o2", true}}) {
    SCOPED_TRACE(mol.name);
    run_state s;
    load_molecule(s, mol.name, mol.wfx, mol.wfx);
    small_grid(s);
    s.general.okelf = true;
    const std::vector<float> elf = field(s);
    for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) {
      ASSERT_GT(elf[n], 0.0f);
      ASSERT_LE(elf[n], 1.0f);
    }
    // Random nodes against the independent reference and the point evaluator of the run.
    const field_context ctx(s);
    point_workspace ws(ctx);
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> pick(0, 60);
    int compared = 0;
    for (int trial = 0; trial < 2000 && compared < 60; ++trial) {
      const int i = pick(gen), j = pick(gen), k = pick(gen);
      const auto p = node_xyz(s, i, j, k);
      if (density_at(s, p) < 1e-4) continue;
      ++compared;
      const std::int64_t n = (static_cast<std::int64_t>(i) * 61 + j) * 61 + k;
      EXPECT_NEAR(elf[n], elf_at(s, p), 1e-4) << i << " " << j << " " << k;
      EXPECT_NEAR(elf[n], felf(ctx, ws, p[0], p[1], p[2]), 1e-4) << i << " " << j << " " << k;
    }
    EXPECT_EQ(compared, 60);
  }
}

// Water with orbital q multiplied by exp(i theta_q), or orbitals 2 and 3 mixed into the complex
// pair (psi2 +- i psi3)/sqrt(2): the density is unchanged by both.
void complex_water(run_state& s, bool mix) {
  load_molecule(s, "h2o");
  small_grid(s);
  auto& mos = s.wfn.mos;
  if (!mix) {
    for (int q = 0; q < s.wfn.nmol; ++q) {
      const std::complex<double> phase = std::polar(1.0, 0.7 + 1.1 * q);
      for (auto& c : mos[q].creim) c *= phase;
    }
    return;
  }
  const auto a = mos[2].creim, b = mos[3].creim;
  const std::complex<double> i1(0.0, 1.0);
  for (std::size_t mu = 0; mu < a.size(); ++mu) {
    mos[2].creim[mu] = (a[mu] + i1 * b[mu]) / std::sqrt(2.0);
    mos[3].creim[mu] = (a[mu] - i1 * b[mu]) / std::sqrt(2.0);
  }
}

TEST(ElfGrid, ComplexCoefficients) {
  run_state real;
  load_molecule(real, "h2o");
  small_grid(real);
  real.general.okelf = true;
  const std::vector<float> reference = field(real);
  real.general.okelf = false;
  real.general.okrho = true;
  const std::vector<float> density = field(real);

  // Orbital phases change neither the density nor the ELF (real and complex paths agree).
  run_state phased;
  complex_water(phased, false);
  phased.general.okrho = true;
  const std::vector<float> phased_density = field(phased);
  phased.general.okrho = false;
  phased.general.okelf = true;
  const std::vector<float> phased_elf = field(phased);
  for (std::int64_t n = 0; n < real.mgrid.npxyz; ++n) {
    ASSERT_NEAR(phased_density[n], density[n], 1e-6 * density[n] + 1e-12) << n;
    ASSERT_NEAR(phased_elf[n], reference[n], 1e-5) << n;
  }

  // Mixing two occupied orbitals into a complex pair leaves the density, the kinetic energy
  // density and the total current unchanged: the time-dependent ELF (current terms included) is
  // the ELF of the real orbitals; the plain ELF follows its pair sum, checked at points.
  run_state mixed;
  complex_water(mixed, true);
  mixed.wfn.oktd = true;
  mixed.general.okelf = true;
  const std::vector<float> td = field(mixed);
  for (std::int64_t n = 0; n < real.mgrid.npxyz; ++n) ASSERT_NEAR(td[n], reference[n], 2e-5) << n;
  mixed.wfn.oktd = false;
  const std::vector<float> plain = field(mixed);
  int differ = 0;
  for (int i = 5; i < 61; i += 7) {
    for (int j = 3; j < 61; j += 5) {
      for (int k = 1; k < 61; k += 6) {
        const auto p = node_xyz(mixed, i, j, k);
        if (density_at(mixed, p) < 1e-4) continue;
        const std::int64_t n = (static_cast<std::int64_t>(i) * 61 + j) * 61 + k;
        EXPECT_NEAR(plain[n], elf_at(mixed, p), 1e-4) << i << " " << j << " " << k;
        if (std::fabs(plain[n] - td[n]) > 1e-3) ++differ;
      }
    }
  }
  EXPECT_GT(differ, 10);  // the self terms matter for complex orbitals
}

TEST(ElfGrid, VariantsThatReduceToTheElf) {
  run_state s;
  load_molecule(s, "h2o");
  small_grid(s);
  s.general.okelf = true;
  const std::vector<float> elf = field(s);
  struct variant {
    const char* name;
    void (*set)(run_state&);
  };
  const variant variants[] = {
      // Real orbitals carry no current.
      {"time-dependent form", [](run_state& r) { r.wfn.oktd = true; }},
      // Occupations 2 as natural orbitals: 0.5 * 2 * 2 per pair, as alpha = beta = 1.
      {"natural orbitals", [](run_state& r) { r.wfn.oknat = true; }},
      // Orbital weights equal to the occupations.
      {"orbital weights", [](run_state& r) {
         r.general.okelfexc = true;
         for (auto& o : r.wfn.mos) o.w = o.occ;
       }},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.name);
    run_state t;
    load_molecule(t, "h2o");
    small_grid(t);
    t.general.okelf = true;
    v.set(t);
    const std::vector<float> other = field(t);
    for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) ASSERT_NEAR(other[n], elf[n], 1e-6) << n;
  }
}

// The closed-shell ELF of the reference (alpha plus beta pair sums over the whole density).
double closed_form_at(const run_state& s, const std::array<double, 3>& p) {
  const orbitals o = orbitals_at(s, p);
  const double rho = density(s, o), P = pauli(s, o);
  return 1.0 / (1.0 + 1e-10 + 0.121300565 * ((P / rho) * (P / rho) + 2.871e-5 * 2.871e-5) / std::pow(rho, 10.0 / 3.0));
}

TEST(ElfGrid, OpenShellFormsAndTheirLimits) {
  // A closed shell written as alpha and beta copies of its orbitals: the same ELF grid.
  run_state closed, open;
  load_molecule(closed, "h2o");
  load_molecule(open, "h2o");
  as_open_shell(open);
  for (run_state* r : {&closed, &open}) {
    small_grid(*r);
    r->general.okelf = true;
  }
  const std::vector<float> a = field(closed), b = field(open);
  for (std::int64_t n = 0; n < closed.mgrid.npxyz; ++n) ASSERT_NEAR(b[n], a[n], 1e-6) << n;

  // CH3 with a phase on every orbital at the time-dependent level: each spin's pair sum with its
  // current terms, as the point evaluator forms it.
  {
    run_state s;
    load_molecule(s, "ch3");
    small_grid(s);
    for (int q = 0; q < s.wfn.nmol; ++q)
      for (auto& c : s.wfn.mos[q].creim) c *= std::polar(1.0, 0.4 + 0.8 * q);
    s.wfn.oktd = true;
    s.general.okelf = true;
    const std::vector<float> td = field(s);
    const field_context ctx(s);
    point_workspace ws(ctx);
    for (int i = 3; i < 61; i += 6)
      for (int j = 2; j < 61; j += 7)
        for (int k = 1; k < 61; k += 5) {
          const auto p = node_xyz(s, i, j, k);
          if (density_at(s, p) < 1e-4) continue;
          const std::int64_t n = (static_cast<std::int64_t>(i) * 61 + j) * 61 + k;
          EXPECT_NEAR(td[n], felf(ctx, ws, p[0], p[1], p[2]), 1e-4) << i << " " << j << " " << k;
        }
  }

  // CH3: orbital weights (elx) keep the closed form; the ELF of the aNCI grid is spin-polarised
  // (compared where the density is above the NCI window).
  for (bool weights : {true, false}) {
    SCOPED_TRACE(weights ? "orbital weights" : "aNCI");
    run_state s;
    load_molecule(s, "ch3");
    small_grid(s);
    if (weights) {
      s.general.okelf = s.general.okelfexc = true;
      for (auto& m : s.wfn.mos) m.w = m.occ;
    } else {
      s.general.okanci = true;
    }
    const std::vector<float> f = field(s);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> pick(0, 60);
    int compared = 0, differ = 0;
    for (int trial = 0; trial < 20000 && compared < 40; ++trial) {
      const int i = pick(gen), j = pick(gen), k = pick(gen);
      const auto p = node_xyz(s, i, j, k);
      const double rho = density_at(s, p);
      if (rho < (weights ? 1e-4 : 0.06)) continue;
      ++compared;
      const std::int64_t n = (static_cast<std::int64_t>(i) * 61 + j) * 61 + k;
      const double closed_form = closed_form_at(s, p), spin_form = elf_at(s, p);
      EXPECT_NEAR(f[n], weights ? closed_form : spin_form, 1e-4) << i << " " << j << " " << k;
      if (std::fabs(closed_form - spin_form) > 1e-3) ++differ;
    }
    EXPECT_EQ(compared, 40);
    EXPECT_GT(differ, 5);
  }
}

TEST(ElfGrid, ElftEqualsThePointReference) {
  run_state s;
  load_molecule(s, "h2o");
  small_grid(s);
  s.general.okelft = true;
  const std::vector<float> elft = field(s);
  const std::vector<double> rho = kernel_density(s);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> pick(0, 60);
  int compared = 0;
  for (int trial = 0; trial < 3000 && compared < 60; ++trial) {
    const int i = pick(gen), j = pick(gen), k = pick(gen);
    const std::int64_t n = (static_cast<std::int64_t>(i) * 61 + j) * 61 + k;
    if (!(rho[n] > 1e-6)) {
      ASSERT_EQ(elft[n], 1e-10f);
      continue;
    }
    const auto p = node_xyz(s, i, j, k);
    if (density_at(s, p) < 1e-4) continue;
    ++compared;
    EXPECT_NEAR(elft[n], elft_at(s, p), 1e-4) << i << " " << j << " " << k;
  }
  EXPECT_EQ(compared, 60);
}

TEST(ElfGrid, ElfxOfTheFrontierSides) {
  // HOMO side with every weight and norm 1: the frontier density is the density (x = 1) and ELFx
  // is the ELF; the LUMO side of a file without virtual orbitals is empty (x = 0, floor value).
  run_state s;
  load_molecule(s, "h2o");
  small_grid(s);
  s.general.okelf = true;
  const std::vector<float> elf = field(s);
  const std::vector<double> rho = kernel_density(s);
  for (bool homo : {true, false}) {
    SCOPED_TRACE(homo ? "HOMO side" : "LUMO side");
    run_state t;
    load_molecule(t, "h2o");
    small_grid(t);
    t.general.okelfx = true;
    t.general.okhomo = homo;
    t.general.oklumo = !homo;
    for (auto& o : t.wfn.mos) o.w = 1.0;
    t.mgrid.grex.assign(static_cast<std::size_t>(t.mgrid.npxyz), -1.0);
    const std::vector<float> elfx = field(t);
    for (std::int64_t n = 0; n < t.mgrid.npxyz; ++n) {
      if (!homo) {
        // 0, or the floor value of a node with an empty list.
        ASSERT_TRUE(t.mgrid.grex[n] == 0.0 || t.mgrid.grex[n] == 1e-10) << n;
        ASSERT_EQ(elfx[n], 1e-10f) << n;
        continue;
      }
      if (rho[n] > 1e-6) {
        ASSERT_NEAR(t.mgrid.grex[n], 1.0, 1e-10 / rho[n] + 1e-12) << n;
        ASSERT_NEAR(elfx[n], elf[n], 1e-6) << n;
      }
    }
  }
}

}  // namespace
}  // namespace quorvin
