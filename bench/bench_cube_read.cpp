// Reading the 8.9 MB water density cube (100 x 78 x 87 nodes): the whole field-cube step (header,
// atoms, data-line check, values, clamping and sum) and the bare value scan.
#include <benchmark/benchmark.h>

#include <sstream>

#include "grid/cube_reader.hpp"
#include "grid/text_scan.hpp"

namespace {

// Times the reading of one cube file in two ways: the full field step into fresh records, and a
// plain scan of the values into a buffer that is reused.
const std::string cube = std::string(QUORVIN_TEST_DATA) + "/h2o/h2o_density.cube";

void BM_ReadCubeField(benchmark::State& state) {
  for (auto _ : state) {
    quorvin::general_record g;
    quorvin::mgrid_record m;
    g.filecube = cube;
    g.noquiet = false;
    g.okrho = true;
    g.nbproc = static_cast<int>(state.range(0));
    std::ostringstream quiet;
    quorvin::console screen(quiet, true);
    quorvin::memory_log memory;
    quorvin::read_cube_field(g, m, "", nullptr, screen, memory);
    benchmark::DoNotOptimize(g.cond);
  }
  // The rate rests on this fixed byte count, so it has to change together with the cube file.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8939189);
}
BENCHMARK(BM_ReadCubeField)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_ScanValues(benchmark::State& state) {
  std::vector<float> values(100 * 78 * 87);
  for (auto _ : state) {
    quorvin::text_file f;
    f.open(cube);
    std::string line;
    // Skips the header: two title lines, the origin line, three axis lines and one line for each
    // of the three atoms of water.
    for (int i = 0; i < 9; ++i) f.read_line(line);
    const auto r = f.scan_values(values.data(), static_cast<std::int64_t>(values.size()));
    benchmark::DoNotOptimize(r.count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8939189);
}
BENCHMARK(BM_ScanValues)->Unit(benchmark::kMillisecond);

}  // namespace
