// Speed of celvox on a synthetic 200 x 200 x 200 CHGCAR (8,000,000 values, about 145 MB of text):
// the whole program run, the reading alone, and the conversion with the cube writing on 1 and 16
// threads. The file is generated once in a temporary directory, which is the working directory
// while the benchmarks run (celvox adds its line to "print_results" there), and removed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "celvox/celvox.hpp"
#include "grid/vasp.hpp"
#include "grid/vasp_reader.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace {

constexpr int n = 200;
const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorvin_bench_celvox";
const std::filesystem::path start_dir = std::filesystem::current_path();

// A cubic 10 Angstrom cell with one water-like molecule and a smooth density of three Gaussians,
// written as VASP writes a CHGCAR: five values per line in 18 columns.
const std::string& chgcar() {
  static const std::string name = [] {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const std::string path = (dir / "CHGCAR").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("synthetic\n   1.00000000000000\n    10.000000    0.000000    0.000000\n"
               "     0.000000   10.000000    0.000000\n     0.000000    0.000000   10.000000\n"
               "    O    H\n     1     2\nDirect\n  0.500000  0.500000  0.500000\n"
               "  0.500000  0.576000  0.441000\n  0.500000  0.424000  0.441000\n \n",
               f);
    std::fprintf(f, "%5d%5d%5d\n", n, n, n);
    const double centres[3][3] = {{0.5, 0.5, 0.5}, {0.5, 0.576, 0.441}, {0.5, 0.424, 0.441}};
    std::vector<char> line(128);
    int count = 0;
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          double v = 0.0;
          for (const auto& c : centres) {
            const double dx = i / double(n) - c[0], dy = j / double(n) - c[1], dz = k / double(n) - c[2];
            v += 600.0 * std::exp(-300.0 * (dx * dx + dy * dy + dz * dz));
          }
          std::fprintf(f, " %17.11E", v);
          if (++count % 5 == 0) std::fputc('\n', f);
        }
    std::fclose(f);
    return path;
  }();
  return name;
}

void BM_celvox_run(benchmark::State& state) {
  const std::string file = chgcar();
  for (auto _ : state) {
    std::ostringstream sink;
    if (quorvin::celvox_main({"celvox", file, "rho", "2"}, sink) != 0) state.SkipWithError(sink.str().c_str());
  }
  state.counters["values/s"] = benchmark::Counter(double(n) * n * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_celvox_run)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_read_vasp(benchmark::State& state) {
  const std::string file = chgcar();
  for (auto _ : state) benchmark::DoNotOptimize(quorvin::read_vasp(file, 2, quorvin::celvox_bad_format));
  state.counters["MB/s"] = benchmark::Counter(double(std::filesystem::file_size(file)) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_read_vasp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Conversion and cube writing of the file already read, on state.range(0) threads.
void BM_vasp_to_cube(benchmark::State& state) {
  const quorvin::vasp_data data = quorvin::read_vasp(chgcar(), 2, quorvin::celvox_bad_format);
  const std::string cube = (dir / "CHGCAR.cube").string();
  for (auto _ : state) {
    quorvin::general_record g;
    quorvin::mgrid_record m;
    g.nbproc = static_cast<int>(state.range(0));
    std::ostringstream sink;
    quorvin::console screen(sink);
    quorvin::vasp_to_cube(g, m, data, quorvin::vasp_field::rho, cube, 3, screen);
  }
}
BENCHMARK(BM_vasp_to_cube)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Removes the generated files after the runs.
struct cleanup {
  ~cleanup() {
    std::error_code ec;
    std::filesystem::current_path(start_dir, ec);
    std::filesystem::remove_all(dir, ec);
  }
} at_exit;

}  // namespace
