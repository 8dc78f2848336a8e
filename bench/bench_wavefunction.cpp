// Speed of the wavefunction input and of the primitive kernels: loading real files, the
// .wfx reader on growing synthetic files (linear, not quadratic, in the orbital count), the
// Boys function, primitive factors and slab overlaps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "integrals/boys.hpp"
#include "wavefunction/box_overlap.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/pair_tables.hpp"
#include "wavefunction/primitives.hpp"
#include "wavefunction/wfx_reader.hpp"
#include "state/run_state.hpp"

namespace {

using namespace quorvin;

void load_file(benchmark::State& state, const char* file, bool wfx, bool verbose) {
  std::ostringstream sink;
  console screen(sink, false);
  for (auto _ : state) {
    run_state s;
    s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + file;
    s.general.okwfx = wfx;
    read_wfn(s.general, s.wfn, s.supermolecule, screen, verbose);
    benchmark::DoNotOptimize(s.wfn.pmatrix.v.data());
    sink.str({});
  }
}
BENCHMARK_CAPTURE(load_file, benzene_wfn, "benzene/benzene.wfn", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, benzene_wfx, "benzene/benzene.wfx", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, octane_wfn, "octane/octane.wfn", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, octane_wfx, "octane/octane.wfx", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, octane_wfn_reporting, "octane/octane.wfn", false, true)->Unit(benchmark::kMillisecond);

// A synthetic .wfx file with nmol orbitals over 400 s primitives on 20 atoms.
std::string synthetic_wfx(int nmol) {
  const int natoms = 20, ngto = 400;
  std::ostringstream t;
  t << "<Number of Nuclei>\n" << natoms << "\n</Number of Nuclei>\n";
  t << "<Nuclear Cartesian Coordinates>\n";
  for (int i = 0; i < natoms; ++i) t << 1.5 * i << " 0.0 0.0\n";
  t << "</Nuclear Cartesian Coordinates>\n<Atomic Numbers>\n";
  for (int i = 0; i < natoms; ++i) t << "6\n";
  t << "</Atomic Numbers>\n<Nuclear Charges>\n";
  for (int i = 0; i < natoms; ++i) t << "6.0\n";
  t << "</Nuclear Charges>\n<Number of Primitives>\n" << ngto << "\n</Number of Primitives>\n";
  t << "<Number of Occupied Molecular Orbitals>\n" << nmol << "\n</Number of Occupied Molecular Orbitals>\n";
  t << "<Number of Alpha Electrons>\n" << nmol << "\n</Number of Alpha Electrons>\n";
  t << "<Number of Beta Electrons>\n" << nmol << "\n</Number of Beta Electrons>\n";
  t << "<Number of Core Electrons>\n0\n</Number of Core Electrons>\n";
  t << "<Virial Ratio (-V/T)>\n2.0\n</Virial Ratio (-V/T)>\n";
  t << "<Energy = T + Vne + Vee + Vnn>\n-100.0\n</Energy = T + Vne + Vee + Vnn>\n";
  t << "<Primitive Centers>\n";
  for (int k = 0; k < ngto; ++k) t << (k % natoms) + 1 << (k % 5 == 4 ? "\n" : " ");
  t << "</Primitive Centers>\n<Primitive Types>\n";
  for (int k = 0; k < ngto; ++k) t << 1 << (k % 5 == 4 ? "\n" : " ");
  t << "</Primitive Types>\n<Primitive Exponents>\n";
  for (int k = 0; k < ngto; ++k) t << "0.123456789012E+01" << (k % 5 == 4 ? "\n" : " ");
  t << "</Primitive Exponents>\n<Molecular Orbital Occupation Numbers>\n";
  for (int i = 0; i < nmol; ++i) t << "2.0\n";
  t << "</Molecular Orbital Occupation Numbers>\n<Molecular Orbital Energies>\n";
  for (int i = 0; i < nmol; ++i) t << "-0.5\n";
  t << "</Molecular Orbital Energies>\n<Molecular Orbital Spin Types>\n";
  for (int i = 0; i < nmol; ++i) t << " Alpha and Beta\n";
  t << "</Molecular Orbital Spin Types>\n<Molecular Orbital Primitive Coefficients>\n";
  for (int i = 0; i < nmol; ++i) {
    t << "<MO Number>\n" << i + 1 << "\n</MO Number>\n";
    for (int k = 0; k < ngto; ++k) t << " 0.123456789012E-01" << (k % 4 == 3 ? "\n" : "");
  }
  t << "</Molecular Orbital Primitive Coefficients>\n";
  return t.str();
}

void wfx_reader_scaling(benchmark::State& state) {
  const std::string text = synthetic_wfx(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    run_state s;
    s.general.noquiet = false;
    std::ostringstream quiet;
    console screen(quiet, true);
    wfx_format_text(s.general, s.wfn, screen, false, text);
    benchmark::DoNotOptimize(s.wfn.mos.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(wfx_reader_scaling)->RangeMultiplier(2)->Range(50, 800)->Unit(benchmark::kMillisecond)->Complexity();

std::vector<double> arguments(double top) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, top);
  std::vector<double> t(4096);
  for (double& x : t) x = u(rng);
  return t;
}

void boys_one_order(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto t = arguments(60.0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(boys(n, t[i]));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(boys_one_order)->Arg(0)->Arg(4)->Arg(12);

void boys_all_orders(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto t = arguments(60.0);
  double f[32];
  std::size_t i = 0;
  for (auto _ : state) {
    boys_all(n, t[i], f);
    benchmark::DoNotOptimize(f[0]);
    i = (i + 1) & 4095;
  }
}
BENCHMARK(boys_all_orders)->Arg(4)->Arg(12);

void primitive_factor_and_derivatives(benchmark::State& state) {
  const auto t = arguments(4.0);
  std::size_t i = 0;
  for (auto _ : state) {
    const double d = t[i] - 2.0;
    benchmark::DoNotOptimize(gto_factor(d, 2, 0.8) + dgto_factor1(d, 2, 0.8) + dgto_factor2(d, 2, 0.8));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(primitive_factor_and_derivatives);

void slab_overlap(benchmark::State& state) {
  general_record g;
  wfn_record w;
  g.natoms = 2;
  g.atoms.resize(2);
  g.atoms[1].xat = 1.3;
  w.ngto = 2;
  w.gtos.resize(2);
  w.gtos[0].itype = 11;
  w.gtos[0].alfa = 0.9;
  w.gtos[1].itype = 5;
  w.gtos[1].alfa = 0.4;
  w.pmatrix.resize(2);
  gto_product_parameters(g, w);
  const auto t = arguments(4.0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(poverlapx(w, 0, 1, 3, 2, 0, t[i] - 2.0, 0.0, 0.1));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(slab_overlap);

}  // namespace
