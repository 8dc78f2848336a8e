// Speed of the population phase of a wavefunction run (pop_grid_wfn: core cubes, node
// partition, sub-voxel means and the exact voxel integrals of every primitive pair) on the
// default (medium, 0.1 bohr) grid, on 1 and 16 threads. The basins are the nearest-nucleus cells
// of the nuclei (the population phase costs the same on any partition with as many basins and
// boundaries of similar extent), with core radii of 0.5 bohr (0.3 for hydrogen); the density
// grid is filled once before the timing. Reports the electron count found.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "populations/analytic_pop.hpp"
#include "populations/populations.hpp"
#include "populations/stage_common.hpp"
#include "nucleus_cells.hpp"
#include "wavefunction/load.hpp"

namespace {

using namespace quorvin;

void setup(run_state& s, const std::string& name, int threads) {
  bench::nucleus_cells(s, name, threads);
  s.wfn.step_int = 0.01;
  for (int a = 0; a < s.general.natoms; ++a)
    s.qct.bas[static_cast<std::size_t>(a) + 1].beta_radius = s.general.atoms[static_cast<std::size_t>(a)].z > 1 ? 0.5 : 0.3;
}

// Runs driver(s, screen, report) once per iteration on a quiet console.
template <class Driver>
void iterate(benchmark::State& state, run_state& s, Driver&& driver) {
  std::ostringstream sink;
  console screen(sink, true);
  report_file report;
  for (auto _ : state) {
    driver(s, screen, report);
    benchmark::DoNotOptimize(s.qct.bas.data());
  }
}

void populations(benchmark::State& state, const char* name) {
  run_state s;
  setup(s, name, static_cast<int>(state.range(0)));
  iterate(state, s, [](run_state& r, console& screen, report_file& report) { pop_grid_wfn(r.general, r.wfn, r.mgrid, r.cube, r.qct, r.iqa_qct, screen, report); });
  double total = 0.0;
  for (int b = 1; b <= s.mgrid.nbas; ++b) total += s.qct.bas[static_cast<std::size_t>(b)].pop;
  state.counters["electrons"] = total;
  state.counters["nodes"] = static_cast<double>(s.mgrid.npxyz);
  state.counters["pairs"] = s.wfn.keep_number_n;
}

BENCHMARK_CAPTURE(populations, water, "h2o")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(populations, benzene, "benzene")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(populations, octane, "octane")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The parts of the phase separately on 1 and 16 threads: node partition, sub-voxel means, exact part.
void parts(benchmark::State& state, const char* name) {
  run_state s;
  const int threads = static_cast<int>(state.range(1));
  setup(s, name, threads);
  qct_record& qct = s.qct;
  qct.gr_beta.assign(static_cast<std::size_t>(s.mgrid.npxyz), 0);
  partition_settings ps;
  ps.step_int = 0.01;
  ps.nthreads = threads;
  pop_channels ch;
  ch.density = &s.wfn.pmatrix;
  const field_context ctx(s);
  const grid_kernels kernels = population_kernels(s.general, s.wfn, s.mgrid);
  const cell_sampler cells(ctx, kernels);
  const int part = static_cast<int>(state.range(0));
  hybrid_partition p = partition_nodes(s.general, s.mgrid, qct, ps);
  for (auto _ : state) {
    if (part == 0) p = partition_nodes(s.general, s.mgrid, qct, ps);
    if (part == 1) benchmark::DoNotOptimize(grid_part(cells, p, ch, gauss_legendre(4), threads).v.data());
    if (part == 2) benchmark::DoNotOptimize(exact_part(s.general, s.wfn, s.mgrid, p, ch).v.data());
  }
  state.counters["sub_voxel_nodes"] = static_cast<double>(p.count[1]);
  state.counters["runs"] = static_cast<double>(p.runs.size());
}

BENCHMARK_CAPTURE(parts, benzene, "benzene")
    ->ArgsProduct({{0, 1, 2}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {

// The population phase with `pop:cov` (basin overlaps of every orbital pair and the covariance
// analysis, the localisation-delocalisation file written to a scratch folder) beside the plain
// phase above: the hybrid driver (exact overlaps from the primitive blocks of the exact part)
// and the numerical drivers (populations, then the overlaps by the same cell quadrature).
void covariance(benchmark::State& state, const char* name) {
  run_state s;
  setup(s, name, static_cast<int>(state.range(0)));
  const bool numerical = state.range(1) != 0;
  s.general.okcov = true;
  s.general.in_name_file = (std::filesystem::temp_directory_path() / "quorvin_bench_cov").string();
  iterate(state, s, [numerical](run_state& r, console& screen, report_file& report) {
    r.qct.ldm.clear();
    if (numerical) {
      quadrature_pop(r.general, r.wfn, r.mgrid, r.cube, r.qct, screen, report);
      cov_quadrature(r.general, r.wfn, r.mgrid, r.cube, r.qct, screen, report);
    } else {
      pop_grid_wfn(r.general, r.wfn, r.mgrid, r.cube, r.qct, r.iqa_qct, screen, report);
    }
  });
  state.counters["C1-C2 DI"] = 2.0 * s.qct.ldm[1][2];
  state.counters["nodes"] = static_cast<double>(s.mgrid.npxyz);
}

BENCHMARK_CAPTURE(covariance, benzene, "benzene")
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The numerical population driver alone, for comparison with its covariance run.
void numerical_populations(benchmark::State& state, const char* name) {
  run_state s;
  setup(s, name, static_cast<int>(state.range(0)));
  iterate(state, s, [](run_state& r, console& screen, report_file& report) { quadrature_pop(r.general, r.wfn, r.mgrid, r.cube, r.qct, screen, report); });
}

BENCHMARK_CAPTURE(numerical_populations, benzene, "benzene")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
