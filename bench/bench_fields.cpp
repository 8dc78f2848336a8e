// Point evaluators of the fields: density, density gradient and Hessian, ELF and its analytic
// gradient, the node-screened steepest-ascent gradient, one thread and eight threads, on real
// wavefunctions; against a straightforward evaluation (every primitive factor recomputed per
// primitive, complex coefficients, Pauli term by the pair sum) for comparison.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <vector>

#include "fields/elf_point.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "state/run_state.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/primitives.hpp"

namespace {

using namespace quorvin;

// Measures point evaluations per second on three molecules. bench_wfn loads a wavefunction and
// prepares random points and a primitive list for node 0; run_points then drives one evaluator
// over those points, with a context shared by the threads and a workspace for each of them. The
// library cases differ only in the lambda they pass. The baseline case bypasses run_points and
// recomputes the ELF from the primitives on a single thread.
constexpr int npoints = 2000;

struct bench_wfn {
  run_state rs;
  std::vector<std::array<double, 3>> pts;
  explicit bench_wfn(const char* rel) {
    rs.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + rel;
    rs.general.okwfn = true;
    std::ostringstream sink;
    console screen(sink, true);
    read_wfn(rs.general, rs.wfn, rs.supermolecule, screen, false);
    // Points within 2.5 bohr of the nuclei, where the fields are evaluated in practice.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-2.5, 2.5);
    // This distribution includes its upper end, hence the minus one.
    std::uniform_int_distribution<int> a(0, rs.general.natoms - 1);
    for (int i = 0; i < npoints; ++i) {
      const atom& at = rs.general.atoms[static_cast<std::size_t>(a(gen))];
      // The offset is drawn for each axis separately, so a point can be up to 2.5 * sqrt(3) = 4.33
      // bohr from its chosen atom.
      pts.push_back({at.xat + u(gen), at.yat + u(gen), at.zat + u(gen)});
    }
    // Node 0 of the screened gradient: every primitive within 6 bohr of the first point.
    for (int mu = 0; mu < rs.wfn.ngto; ++mu) {
      const atom& c = rs.general.atoms[static_cast<std::size_t>(rs.wfn.gtos[mu].icent)];
      const double d = std::hypot(c.xat - pts[0][0], c.yat - pts[0][1], c.zat - pts[0][2]);
      // The first point is at most 4.33 bohr from its own atom, so the primitives on that atom
      // pass this limit.
      if (d < 6.0) rs.wfn.mu_keep_ngto.push_back(mu);
    }
    rs.wfn.begin_keep_ngto = {0};
    // The end index is inclusive: 40 kept primitives give the range 0 to 39, and an empty list
    // would give -1, which lies before the beginning.
    rs.wfn.end_keep_ngto = {static_cast<std::int64_t>(rs.wfn.mu_keep_ngto.size()) - 1};
  }
};

// The first call loads all three molecules, whichever one is asked for, and later calls return the
// same objects. Any index other than 0 or 1 gives n2.
bench_wfn& molecule(int which) {
  static bench_wfn benzene("benzene/benzene.wfn");
  static bench_wfn octane("octane/octane.wfn");
  static bench_wfn n2("n2/n2.wfn");
  return which == 0 ? benzene : (which == 1 ? octane : n2);
}
// The order must match the indices used in molecule(), since both are looked up with the same
// benchmark argument.
const char* const names[] = {"benzene", "octane", "n2"};

// Straightforward evaluation: primitive factors through gto_x/gto_y/gto_z for every primitive,
// complex orbital sums, density and the Pauli pair sum.
double straightforward_elf(const run_state& s, double x, double y, double z) {
  const wfn_record& w = s.wfn;
  const general_record& g = s.general;
  std::vector<double> chi(w.ngto), cx(w.ngto), cy(w.ngto), cz(w.ngto);
  for (int mu = 0; mu < w.ngto; ++mu) {
    // A primitive is a product of one factor per axis, so each derivative below replaces just the
    // factor of its own axis.
    const double X = gto_x(g, w, x, mu), Y = gto_y(g, w, y, mu), Z = gto_z(g, w, z, mu);
    chi[mu] = X * Y * Z;
    cx[mu] = dgto_x(g, w, x, mu, 1) * Y * Z;
    cy[mu] = X * dgto_y(g, w, y, mu, 1) * Z;
    cz[mu] = X * Y * dgto_z(g, w, z, mu, 1);
  }
  std::vector<std::complex<double>> p(w.nmol), px(w.nmol), py(w.nmol), pz(w.nmol);
  double rho = 0.0;
  for (int q = 0; q < w.nmol; ++q) {
    for (int mu = 0; mu < w.ngto; ++mu) {
      const auto c = w.mos[q].creim[mu];
      p[q] += c * chi[mu];
      px[q] += c * cx[mu];
      py[q] += c * cy[mu];
      pz[q] += c * cz[mu];
    }
    rho += w.mos[q].occ * std::norm(p[q]);
  }
  double t = 0.0;
  // Swapping a and b only conjugates and negates each difference below, which leaves its norm
  // unchanged, so each pair is visited once. Three orbitals give (0,1), (0,2) and (1,2).
  for (int a = 0; a < w.nmol; ++a)
    for (int b = a + 1; b < w.nmol; ++b) {
      // Pairs of opposite spin drop out: weights (1, 0) and (0, 1) give 0, while two orbitals with
      // (1, 1) give 2.
      const double wt = w.mos[a].alfa * w.mos[b].alfa + w.mos[a].beta * w.mos[b].beta;
      t += wt * (std::norm(p[a] * std::conj(px[b]) - px[a] * std::conj(p[b])) +
                 std::norm(p[a] * std::conj(py[b]) - py[a] * std::conj(p[b])) +
                 std::norm(p[a] * std::conj(pz[b]) - pz[a] * std::conj(p[b])));
    }
  // One cube root serves both fractional powers: rho^5 * cr is rho^(16/3) and rho^3 * cr is
  // rho^(10/3). The terms added to 1.0000000001 are not negative for a positive density, so the
  // result stays below 1.
  const double cr = std::cbrt(rho);
  return 1.0 / (0.121300565 * t * t / (rho * rho * rho * rho * rho * cr) +
                (9.998370103921651e-11 / (rho * rho * rho * cr) + 1.0000000001));
}

// Runs f at every point, with the molecule taken from range(0) and the thread count from range(1),
// so a benchmark using it must register both arguments.
template <class F>
void run_points(benchmark::State& state, F&& f) {
  bench_wfn& b = molecule(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1));
  state.SetLabel(names[state.range(0)]);
  const field_context ctx(b.rs);
  double sink = 0.0;
  for (auto _ : state) {
#pragma omp parallel num_threads(threads) reduction(+ : sink)
    {
      // Declared inside the parallel region but before the loop, so each thread builds one
      // workspace per iteration and not one per point.
      point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 16)
      // Threads take 16 points at a time as they become free, which evens out points of unequal
      // cost; 2000 points make 125 such blocks.
      for (int i = 0; i < npoints; ++i) sink += f(ctx, ws, b.pts[i][0], b.pts[i][1], b.pts[i][2]);
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * npoints);
}

void args(benchmark::internal::Benchmark* b) {
  for (int m = 0; m < 3; ++m)
    for (int t : {1, 8}) b->Args({m, t});
  b->Unit(benchmark::kMicrosecond);
}

void BM_rho(benchmark::State& state) {
  run_points(state, [](const field_context& c, point_workspace& w, double x, double y, double z) {
    return rho(c, w, x, y, z);
  });
}
BENCHMARK(BM_rho)->Apply(args);

void BM_density_gradient(benchmark::State& state) {
  run_points(state, [](const field_context& c, point_workspace& w, double x, double y, double z) {
    return drho_wfn(c, w, x, y, z, 0)[0];
  });
}
BENCHMARK(BM_density_gradient)->Apply(args);

void BM_density_hessian(benchmark::State& state) {
  run_points(state, [](const field_context& c, point_workspace& w, double x, double y, double z) {
    mat3 h;
    vec3 g;
    eval_hessian_rho(c, w, x, y, z, h, g);
    return h[0][1];
  });
}
BENCHMARK(BM_density_hessian)->Apply(args);

void BM_elf(benchmark::State& state) {
  run_points(state, [](const field_context& c, point_workspace& w, double x, double y, double z) {
    return elf_wfn(c, w, x, y, z);
  });
}
BENCHMARK(BM_elf)->Apply(args);

void BM_elf_gradient(benchmark::State& state) {
  run_points(state, [](const field_context& c, point_workspace& w, double x, double y, double z) {
    return delf_wfn(c, w, x, y, z)[0];
  });
}
BENCHMARK(BM_elf_gradient)->Apply(args);

void BM_steepest_ascent_elf(benchmark::State& state) {
  run_points(state, [](const field_context& c, point_workspace& w, double x, double y, double z) {
    // The node 0 list was built around the first point but serves all the points here, so this
    // case is for timing, not for comparing values.
    return gradient_descent_wfn(c, w, x, y, z, 1, 0)[0];
  });
}
BENCHMARK(BM_steepest_ascent_elf)->Apply(args);

// Written without run_points because only the molecule argument is registered here, and there is
// no range(1) to read.
void BM_elf_straightforward(benchmark::State& state) {
  bench_wfn& b = molecule(static_cast<int>(state.range(0)));
  state.SetLabel(names[state.range(0)]);
  double sink = 0.0;
  for (auto _ : state)
    for (int i = 0; i < npoints; ++i) sink += straightforward_elf(b.rs, b.pts[i][0], b.pts[i][1], b.pts[i][2]);
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * npoints);
}
BENCHMARK(BM_elf_straightforward)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
