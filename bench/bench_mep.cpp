// Speed of the molecular electrostatic potential from the wavefunction: the MEP at 10^4
// points of a 25 x 20 x 20 grid around benzene (B3LYP/6-31G*, 192 primitives), on one thread
// and on all cores, and the one-off building of its tables.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include <omp.h>

#include "integrals/potential.hpp"
#include "wavefunction/load.hpp"
#include "state/run_state.hpp"

namespace {

using namespace quorvin;

run_state& benzene() {
  static run_state s = [] {
    run_state r;
    r.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/benzene/benzene.wfx";
    r.general.okwfx = true;
    r.general.noquiet = false;
    std::ostringstream sink;
    console screen(sink, true);
    read_wfn(r.general, r.wfn, r.supermolecule, screen, false);
    return r;
  }();
  return s;
}

// 25 x 20 x 20 points over the atoms' box widened by 4 bohr on every side.
std::vector<double> grid_points(const general_record& g) {
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (const atom& a : g.atoms) {
    const double r[3] = {a.xat, a.yat, a.zat};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], r[k] - 4.0);
      hi[k] = std::max(hi[k], r[k] + 4.0);
    }
  }
  const int n[3] = {25, 20, 20};
  std::vector<double> p;
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) {
        const int ijk[3] = {i, j, k};
        for (int a = 0; a < 3; ++a) p.push_back(lo[a] + (hi[a] - lo[a]) * ijk[a] / (n[a] - 1));
      }
  return p;
}

void mep_benzene_1e4_points(benchmark::State& state) {
  run_state& s = benzene();
  const mep_table table = build_mep_table(s.general, s.wfn);
  const std::vector<double> p = grid_points(s.general);
  const int threads = static_cast<int>(state.range(0));
  const int np = static_cast<int>(p.size() / 3);
  std::vector<double> v(static_cast<std::size_t>(np));
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads)
    for (int i = 0; i < np; ++i)
      v[static_cast<std::size_t>(i)] = mesp(table, p[3 * static_cast<std::size_t>(i)], p[3 * static_cast<std::size_t>(i) + 1],
                                             p[3 * static_cast<std::size_t>(i) + 2]);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["points"] = np;
  state.counters["pairs"] = static_cast<double>(table.npairs);
  state.SetItemsProcessed(state.iterations() * np);
}
BENCHMARK(mep_benzene_1e4_points)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void mep_table_benzene(benchmark::State& state) {
  run_state& s = benzene();
  for (auto _ : state) {
    mep_table t = build_mep_table(s.general, s.wfn);
    benchmark::DoNotOptimize(t.d.data());
  }
}
BENCHMARK(mep_table_benzene)->Unit(benchmark::kMillisecond);

}  // namespace
