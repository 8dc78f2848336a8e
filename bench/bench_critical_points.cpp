// Critical-point search of the analytic density: the refinement of every seed (the search
// proper) and the whole stage (classification, descriptors, report and list), on benzene and
// octane, at 1 and 16 threads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "driver/rules.hpp"
#include "grid/grid_build.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"
#include "topology/cp_filters.hpp"
#include "topology/critical_points.hpp"
#include "wavefunction/load.hpp"

namespace {

using namespace quorvin;

// A density run on tests/data/<name>/<name>.wfn: wavefunction, box of the low grid, defaults.
struct density_run {
  run_state rs;
  explicit density_run(const std::string& name) {
    general_record& g = rs.general;
    rs.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + name + "/" + name + ".wfn";
    g.okwfn = true;
    g.okrho = true;
    g.noquiet = false;
    rs.wfn.sizegrid = "low";
    std::ostringstream sink;
    console screen(sink, true);
    memory_log memory;
    read_wfn(g, rs.wfn, rs.supermolecule, screen, false);
    make_grid(g, rs.wfn, rs.mgrid, screen, memory);
    const field_defaults& d = default_thresholds(field_rho);
    g.thresh = d.thresh;
    g.cp_distance = d.cp_distance;
    rs.qct.th_spurious = d.th_spurious;
  }
};

density_run& molecule(int which) {
  static density_run benzene("benzene");
  static density_run octane("octane");
  return which == 0 ? benzene : octane;
}
const char* const names[] = {"benzene", "octane"};

// Seeds and their Newton-Raphson refinement, ordered by density.
void BM_refine_density_seeds(benchmark::State& state) {
  density_run& run = molecule(static_cast<int>(state.range(0)));
  run.rs.general.nbproc = static_cast<int>(state.range(1));
  std::ostringstream sink;
  console screen(sink, true);
  const field_context ctx(run.rs);
  for (auto _ : state) {
    std::vector<vec3> seeds;
    initial_point(run.rs.general, seeds);
    std::vector<refined_seed> r = refine_seeds(ctx, seeds, screen);
    sort_by_value(r);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetLabel(std::string(names[state.range(0)]) + ", " + std::to_string(state.range(1)) + " threads");
}

// The whole density search with its report blocks (report closed) and the list file.
void BM_search_cp_rho(benchmark::State& state) {
  density_run& run = molecule(static_cast<int>(state.range(0)));
  run_state& rs = run.rs;
  rs.general.nbproc = static_cast<int>(state.range(1));
  const std::string list = (std::filesystem::temp_directory_path() / "bench_cp_list.xyz").string();
  rs.mgrid.filecpvmd = (std::filesystem::temp_directory_path() / "bench_cp_vmd.xyz").string();
  std::ostringstream sink;
  console screen(sink, true);
  report_file report;
  const double norm_max = rs.general.norm_max;
  for (auto _ : state) {
    rs.general.norm_max = norm_max;
    search_cp_rho(rs.general, rs.wfn, rs.mgrid, rs.cube, rs.qct, report, screen, list);
    benchmark::DoNotOptimize(rs.qct.cp.data());
  }
  std::filesystem::remove(list);
  std::filesystem::remove(rs.mgrid.filecpvmd);
  std::filesystem::remove("print_results");
  state.SetLabel(std::string(names[state.range(0)]) + ", " + std::to_string(state.range(1)) + " threads, " +
                 std::to_string(rs.qct.cp.size()) + " points");
}

}  // namespace

BENCHMARK(BM_refine_density_seeds)->ArgsProduct({{0, 1}, {1, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_search_cp_rho)->ArgsProduct({{0, 1}, {1, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();
