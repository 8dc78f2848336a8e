// Speed of the IQA stage (`iqa`; HF for water, B3LYP for benzene, as their files) on the default (medium, 0.1 bohr) grid with the
// density grid filled beforehand; basins: the nearest-nucleus cells (the IQA stage costs the
// same on any partition with as many basins). The whole stage at the "medium" level on 1 and 16
// threads, its two hot parts alone (the inter-basin double quadrature and the intra-basin
// potentials), and, for the speed-up, a plain compute loop of the same shape (independent
// blocks of square roots summed per block).
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "iqa/basin_grid.hpp"
#include "iqa/basin_symmetry.hpp"
#include "iqa/coulomb.hpp"
#include "iqa/exchange.hpp"
#include "iqa/intra_basin.hpp"
#include "iqa/iqa.hpp"
#include "nucleus_cells.hpp"

namespace {

using namespace quorvin;

void setup(run_state& s, const std::string& name, int threads) {
  s.general.okiqa = true;
  if (name == "benzene") s.general.param_xc_iqa = "B3LYP";
  bench::nucleus_cells(s, name, threads);
}

// The whole stage at the medium level.
void whole(benchmark::State& state, const char* name) {
  run_state s;
  setup(s, name, static_cast<int>(state.range(0)));
  std::ostringstream sink;
  console screen(sink, true);
  report_file report;
  for (auto _ : state) {
    s.wfn.acciqa = "medium";
    iqa(s.general, s.wfn, s.mgrid, s.cube, s.qct, s.iqa_qct, report, screen);
  }
  double e = 0.0;
  for (int b = 1; b <= s.mgrid.nbas; ++b) {
    const basin& bs = s.qct.bas[static_cast<std::size_t>(b)];
    e += bs.vnn + bs.h + bs.vee;
  }
  state.counters["error_mEh"] = 1000.0 * (e - s.general.total_energy);
  long long points = 0;
  for (const int n : s.iqa_qct.nkbas) points += n;
  state.counters["points"] = static_cast<double>(points);
}

BENCHMARK_CAPTURE(whole, water, "h2o")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(whole, benzene, "benzene")->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The hot parts on the points of the medium level: part 0 the inter-basin Coulomb and exchange of
// every basin pair, part 1 the intra-basin Coulomb and exchange shares of every basin.
void parts(benchmark::State& state, const char* name) {
  run_state s;
  const int part = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  setup(s, name, threads);
  const field_context ctx(s);
  quadrature_settings qs;
  qs.nradial = 180;
  qs.nangular = 194;
  qs.orbitals = true;
  qs.nthreads = 16;
  quadrature_two(s.general, s.mgrid, s.qct, ctx, qs, s.iqa_qct);
  const int nbas = s.mgrid.nbas;
  const basin_symmetry sym = symmetry_of(s.qct, nbas, false);
  const exchange_channels x = make_exchange_channels(s.wfn, s.iqa_qct.orbitals);
  std::vector<basin_pair> pairs;
  double point_pairs = 0.0;
  for (int i = 1; i <= nbas; ++i)
    for (int j = i + 1; j <= nbas; ++j) {
      pairs.push_back({i, j});
      point_pairs += static_cast<double>(s.iqa_qct.nkbas[static_cast<std::size_t>(i)]) *
                     s.iqa_qct.nkbas[static_cast<std::size_t>(j)];
    }
  std::vector<double> c(static_cast<std::size_t>(nbas) + 1), xc(c.size());
  for (auto _ : state) {
    if (part == 0) benchmark::DoNotOptimize(inter_basin_terms(s.iqa_qct, pairs, &x, threads).data());
    if (part == 1) intralebedev_hf(s.general, s.wfn, sym, s.qct, s.iqa_qct, &x, threads, {}, c, xc);
  }
  long long points = 0;
  for (const int n : s.iqa_qct.nkbas) points += n;
  if (part == 0) state.counters["point_pairs_per_s"] = benchmark::Counter(point_pairs, benchmark::Counter::kIsIterationInvariantRate);
  if (part == 1) state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(parts, water, "h2o")->ArgsProduct({{0, 1}, {1, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(parts, benzene, "benzene")->ArgsProduct({{0, 1}, {16}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A plain compute loop for the speed-up: 4096 independent blocks of 2^14 square roots each, block
// sums added in order.
void plain_loop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr long long nblock = 4096, per_block = 1 << 14;
  std::vector<double> sums(nblock);
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (long long b = 0; b < nblock; ++b) {
      double s = 0.0;
      for (long long k = 0; k < per_block; ++k) s += 1.0 / std::sqrt(static_cast<double>(b * per_block + k) + 1.0);
      sums[static_cast<std::size_t>(b)] = s;
    }
    double t = 0.0;
    for (const double v : sums) t += v;
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(plain_loop)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
