// Speed of the cube and basin-file writers on a grid of about 10^7 nodes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "report/basin_file.hpp"
#include "report/cube_writer.hpp"

namespace {

// Times the cube writer and the basin-file writer on one shared grid, filled once on first use
// with a synthetic field and basin codes. Each case creates the output folder before its timed
// loop and removes it afterwards, so the cases can run in either order. The same file name is
// written again in every iteration.
struct big_grid {
  quorvin::general_record general;
  quorvin::mgrid_record mgrid;
  quorvin::qct_record qct;
  std::vector<double> field;
  big_grid() {
    general.noquiet = false;
    mgrid.npx = mgrid.npy = mgrid.npz = 216;  // 10,077,696 nodes
    mgrid.npxyz = 216LL * 216 * 216;
    mgrid.sx = {0.1, 0, 0};
    mgrid.sy = {0, 0.1, 0};
    mgrid.sz = {0, 0, 0.1};
    field.resize(static_cast<std::size_t>(mgrid.npxyz));
    mgrid.gr.resize(field.size());
    for (std::size_t n = 0; n < field.size(); ++n) {
      // Magnitudes fall from 1 to about 0.37 and start again every 1,000,003 nodes. Every seventh
      // node is negative, so both signs get formatted.
      field[n] = std::exp(-1e-6 * static_cast<double>(n % 1000003)) * (n % 7 == 0 ? -1.0 : 1.0);
      mgrid.gr[n].code = static_cast<int>(n % 17);
    }
    mgrid.nbas = 16;
    // With 17 entries, each code from 0 to 16 is a valid index.
    qct.bas.resize(17);
  }
};

big_grid& grid() {
  static big_grid g;
  return g;
}

const std::string out_dir = (std::filesystem::temp_directory_path() / "quorvin_bench").string();

void BM_writecube(benchmark::State& state) {
  big_grid& g = grid();
  g.general.nbproc = static_cast<int>(state.range(0));
  std::filesystem::create_directories(out_dir);
  const std::string name = out_dir + "/field.cube";
  quorvin::report_file report;
  std::ostringstream screen_text;
  quorvin::console screen(screen_text, true);
  for (auto _ : state) quorvin::writecube(g.general, g.mgrid, report, screen, name, std::span<const double>(g.field));
  // The count is for one pass; the flag makes the library multiply it by the iterations before
  // dividing by the time.
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(g.field.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(out_dir);
  // This file is in the working directory, where remove_all on the output folder does not reach
  // it.
  std::remove("print_results");
}
BENCHMARK(BM_writecube)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_writesbf_bas(benchmark::State& state) {
  big_grid& g = grid();
  g.general.nbproc = 16;
  std::filesystem::create_directories(out_dir);
  const std::string name = out_dir + "/basins.sbf";
  for (auto _ : state) quorvin::writesbf_bas(g.general, g.mgrid, g.qct, name);
  std::filesystem::remove_all(out_dir);
  std::remove("print_results");
}
BENCHMARK(BM_writesbf_bas)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
