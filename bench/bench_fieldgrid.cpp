// Speed of the grid stage: density and ELF grids of benzene and octane on the default (medium)
// grid, filled by make_function on 1 and 16 threads (cube writing aside), reported in grid nodes
// per second; and the density grid of the population phase. Peak resident memory is reported
// beside the size of the per-node grids of the run (bytes of ix, iy, iz, gr, grf, grho).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <iostream>
#include <sstream>
#include <string>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "wavefunction/load.hpp"

namespace {

using namespace quorvin;

// Loads tests/data/<name>/<name>.wfn and lays the medium grid for the field (quietly).
void setup(run_state& s, const std::string& name, bool elf, int threads) {
  s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + name + "/" + name + ".wfn";
  s.general.okwfn = true;
  s.general.noquiet = false;
  s.general.nbproc = threads;
  s.general.okrho = !elf;
  s.general.okelf = elf;
  read_wfn(s, false);
  make_grid(s.general, s.wfn, s.mgrid);
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double grid_mb(const mgrid_record& m) {
  const double per_node = 4.0 * 3 + 8.0 + 4.0 * (m.grho.empty() ? 1 : 2);
  return per_node * static_cast<double>(m.npxyz) / 1048576.0;
}

void field_grid(benchmark::State& state, const char* name, bool elf) {
  const int threads = static_cast<int>(state.range(0));
  run_state s;
  setup(s, name, elf, threads);
  std::ostringstream sink;
  report_file report;
  for (auto _ : state) {
    rho_derivative(s.general, s.wfn, s.mgrid);
    make_function(s, report, {}, sink);
    benchmark::DoNotOptimize(s.mgrid.grf.data());
    sink.str({});
  }
  state.counters["nodes"] = static_cast<double>(s.mgrid.npxyz);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(s.mgrid.npxyz), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rss_MB"] = peak_rss_mb();
  state.counters["grids_MB"] = grid_mb(s.mgrid);
}

void density_grid(benchmark::State& state, const char* name) {
  const int threads = static_cast<int>(state.range(0));
  run_state s;
  setup(s, name, true, threads);
  std::ostringstream sink;
  report_file report;
  rho_derivative(s.general, s.wfn, s.mgrid);
  s.general.okelf = false;
  s.general.okcube = true;  // screening only
  make_function(s, report, {}, sink);
  for (auto _ : state) {
    make_wfn_grid_rho(s, report, sink);
    benchmark::DoNotOptimize(s.mgrid.grho.data());
    sink.str({});
  }
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(s.mgrid.npxyz), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(field_grid, benzene_rho, "benzene", false)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(field_grid, benzene_elf, "benzene", true)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(field_grid, octane_rho, "octane", false)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(field_grid, octane_elf, "octane", true)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(density_grid, benzene, "benzene")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
