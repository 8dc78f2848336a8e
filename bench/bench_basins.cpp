// Speed of the basin phase: assign_grid on the density of benzene on the default (medium) grid
// (the nuclei as attractors, trust spheres, the sorted steepest-ascent sweep with its analytic
// gradient paths, the refinements, the volumes and the basin file written to a temporary file),
// on 1 and 16 threads, in grid nodes per second. `calibration` is a plain compute loop over as
// many nodes on the same thread counts (sixteen rounds of a few transcendental functions per node,
// no memory traffic, nodes handed out in chunks as the sweep hands out its list): its speed-up
// from 1 to 16 threads is what the machine offers at the time of the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "topology/basins.hpp"
#include "wavefunction/load.hpp"

namespace {

using namespace quorvin;

// benzene.wfn, its medium grid and the density on it, with the settings of a density run.
struct density_run {
  run_state s;
  std::string sbf = "/tmp/quorvin_bench_" + std::to_string(getpid()) + "_rbas.sbf";
  density_run() {
    s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/benzene/benzene.wfn";
    s.general.okwfn = true;
    s.general.noquiet = false;
    s.general.okrho = true;
    s.general.nbproc = 16;
    s.general.thresh_assign = 1e-4;
    s.general.cp_distance = 0.25;
    std::ostringstream sink;
    console screen(sink, true);
    memory_log memory;
    read_wfn(s.general, s.wfn, s.supermolecule, screen, false);
    make_grid(s.general, s.wfn, s.mgrid, screen, memory);
    report_file report;
    rho_derivative(s.general, s.wfn, s.mgrid, memory);
    make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, {});
    s.mgrid.filebas = sbf;
  }
  ~density_run() {
    std::remove(sbf.c_str());
    std::remove("print_results");
  }
};

density_run& benzene() {
  static density_run run;
  return run;
}

void rate(benchmark::State& state, std::int64_t nodes) {
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}

void basins(benchmark::State& state) {
  density_run& d = benzene();
  run_state& s = d.s;
  s.general.nbproc = static_cast<int>(state.range(0));
  report_file report;
  std::ostringstream sink;
  console screen(sink, true);
  for (auto _ : state) {
    state.PauseTiming();
    for (grid_point& p : s.mgrid.gr) p.code = 0;
    state.ResumeTiming();
    assign_grid(s.general, s.wfn, s.mgrid, s.qct, s.cube, report, screen);
    benchmark::DoNotOptimize(s.mgrid.gr.data());
  }
  rate(state, s.mgrid.npxyz);
  state.counters["sorted"] = static_cast<double>(s.qct.nthresh);
}

void calibration(benchmark::State& state) {
  const std::int64_t n = benzene().s.mgrid.npxyz;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double sum = 0.0;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4096) reduction(+ : sum)
    for (std::int64_t p = 0; p < n; ++p) {
      double x = 1e-7 * static_cast<double>(p);
      for (int r = 0; r < 16; ++r) x = std::exp(-x) * std::sin(x) + std::sqrt(x + 1.0) * std::cos(x);
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
  rate(state, n);
}

BENCHMARK(calibration)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(basins)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
