// Speed of the grid stage on the default (medium) grid: the field grid of make_function (per-axis
// tables, screening radii, per-node lists, the parallel fill and the field sum; cube writing
// aside) for the density and the ELF of benzene and octane, and the density grid of the
// population phase, on 1 and 16 threads, in grid nodes per second. The `stage` case runs the
// whole grid stage of an ELF run once (field cube written to a temporary file, density grid
// beside it) and reports the process's peak resident memory against the per-node grids the run
// holds (ix, iy, iz, gr, grf, grho: 28 bytes per node); run it alone (bench/fieldgrid.sh) so that
// the peak is its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "wavefunction/load.hpp"
#include "state/run_state.hpp"

namespace {

using namespace quorvin;

// Loads tests/data/<name>/<name>.wfn and lays the medium grid (quietly).
void setup(run_state& s, const std::string& name, bool elf, int threads) {
  s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + name + "/" + name + ".wfn";
  s.general.okwfn = true;
  s.general.noquiet = false;
  s.general.nbproc = threads;
  s.general.okrho = !elf;
  s.general.okelf = elf;
  std::ostringstream quiet;
  console screen(quiet, true);
  memory_log memory;
  read_wfn(s.general, s.wfn, s.supermolecule, screen, false);
  make_grid(s.general, s.wfn, s.mgrid, screen, memory);
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void rate(benchmark::State& state, const run_state& s) {
  state.counters["nodes"] = static_cast<double>(s.mgrid.npxyz);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(s.mgrid.npxyz), benchmark::Counter::kIsIterationInvariantRate);
}

void field_grid(benchmark::State& state, const char* name, bool elf) {
  run_state s;
  setup(s, name, elf, static_cast<int>(state.range(0)));
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  report_file report;
  for (auto _ : state) {
    rho_derivative(s.general, s.wfn, s.mgrid, memory);
    make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, {});
    benchmark::DoNotOptimize(s.mgrid.grf.data());
    sink.str({});
  }
  rate(state, s);
}

void density_grid(benchmark::State& state, const char* name) {
  run_state s;
  setup(s, name, true, static_cast<int>(state.range(0)));
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  report_file report;
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  s.general.okcube = true;  // screening and lists only
  make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, {});
  s.general.okcube = false;
  for (auto _ : state) {
    make_wfn_grid_rho(s.general, s.wfn, s.mgrid, screen, memory);
    benchmark::DoNotOptimize(s.mgrid.grho.data());
    sink.str({});
  }
  rate(state, s);
}

void stage(benchmark::State& state, const char* name) {
  const std::string cube = "/tmp/quorvin_bench_" + std::to_string(getpid()) + ".cube";
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  report_file report;
  double grids = 0.0;
  for (auto _ : state) {
    run_state s;
    setup(s, name, true, static_cast<int>(state.range(0)));
    s.general.filecube = cube;
    rho_derivative(s.general, s.wfn, s.mgrid, memory);
    make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, {});
    make_wfn_grid_rho(s.general, s.wfn, s.mgrid, screen, memory);
    grids = 28.0 * static_cast<double>(s.mgrid.npxyz) / 1048576.0;
    rate(state, s);
  }
  std::remove(cube.c_str());
  std::remove("print_results");
  state.counters["grids_MB"] = grids;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["rss/grids"] = peak_rss_mb() / grids;
}

BENCHMARK_CAPTURE(field_grid, benzene_rho, "benzene", false)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(field_grid, benzene_elf, "benzene", true)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(field_grid, octane_rho, "octane", false)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(field_grid, octane_elf, "octane", true)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(density_grid, benzene, "benzene")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stage, benzene_elf, "benzene")->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
