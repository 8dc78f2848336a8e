// Speed of the field grids of the second stage on the default (medium) grid of benzene
// (B3LYP/6-31G*, 192 primitives, 21 orbitals, 0.1 bohr, 5.3 million nodes): the electrostatic
// potential grid (the whole block: density grid and its cube, then the potential at the nodes of
// density above 0.0005), the potential part alone, and, for scale, the ELF, NCI and Laplacian
// grids of make_function (per-axis tables, screening, lists, fill and field sum; no field cube),
// on 1 and 16 threads. Files go to a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "fieldgrid/mep_grid.hpp"
#include "grid/grid_build.hpp"
#include "wavefunction/load.hpp"
#include "state/run_state.hpp"

namespace {

using namespace quorvin;

// Runs the process in a temporary working directory (the density cube of the MEP block).
struct temp_cwd {
  std::filesystem::path old, dir;
  temp_cwd() {
    std::string t = (std::filesystem::temp_directory_path() / "quorvin_bench_mep_XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    dir = t;
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~temp_cwd() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

void setup(run_state& s, int threads) {
  s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/benzene/benzene.wfn";
  s.general.okwfn = true;
  s.general.noquiet = false;
  s.general.nbproc = threads;
  s.general.in_name_file = "benzene";
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  read_wfn(s.general, s.wfn, s.supermolecule, screen, false);
  make_grid(s.general, s.wfn, s.mgrid, screen, memory);
}

void rate(benchmark::State& state, const run_state& s) {
  state.counters["nodes"] = static_cast<double>(s.mgrid.npxyz);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(s.mgrid.npxyz), benchmark::Counter::kIsIterationInvariantRate);
}

// make_function with one field switch set.
void field(benchmark::State& state, bool general_record::*flag) {
  temp_cwd cwd;
  run_state s;
  setup(s, static_cast<int>(state.range(0)));
  s.general.*flag = true;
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

void mep_grid_benzene(benchmark::State& state) { field(state, &general_record::okmep); }
void elf_grid_benzene(benchmark::State& state) { field(state, &general_record::okelf); }
void nci_grid_benzene(benchmark::State& state) { field(state, &general_record::oknci); }
void lap_grid_benzene(benchmark::State& state) { field(state, &general_record::oklap); }

// The potential at the selected nodes alone (density grid and table made beforehand).
void mep_values_benzene(benchmark::State& state) {
  temp_cwd cwd;
  run_state s;
  setup(s, static_cast<int>(state.range(0)));
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  report_file report;
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  s.general.okcube = true;  // screening and lists only
  make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, {});
  s.general.okcube = false;
  make_wfn_grid_rho(s.general, s.wfn, s.mgrid, screen, memory);
  const mep_table table = build_mep_table(s.general, s.wfn);
  std::int64_t selected = 0;
  for (auto _ : state) {
    selected = mep_grid_values(s.general, s.mgrid, table, screen);
    benchmark::DoNotOptimize(s.mgrid.grf.data());
    sink.str({});
  }
  state.counters["selected"] = static_cast<double>(selected);
  state.counters["selected/s"] =
      benchmark::Counter(static_cast<double>(selected), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(mep_grid_benzene)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(mep_values_benzene)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(elf_grid_benzene)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nci_grid_benzene)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(lap_grid_benzene)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
