// Speed of the wavefunction input and of the primitive kernels: loading real files, the
// .wfx reader on growing synthetic files (linear, not quadratic, in the orbital count), the
// Boys function, primitive factors and slab overlaps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "integrals/boys.hpp"
#include "integrals/multipoles.hpp"
#include "integrals/pair_sums.hpp"
#include "wavefunction/box_overlap.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/pair_tables.hpp"
#include "wavefunction/primitives.hpp"
#include "wavefunction/wfx_reader.hpp"
#include "state/run_state.hpp"

namespace {

using namespace quorvin;

// The record is built inside the loop, so a load never starts from the results of an earlier one;
// its construction and destruction are part of the time.
void load_file(benchmark::State& state, const char* file, bool wfx, bool verbose) {
  std::ostringstream sink;
  console screen(sink, false);
  for (auto _ : state) {
    run_state s;
    s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + file;
    s.general.okwfx = wfx;
    read_wfn(s.general, s.wfn, s.supermolecule, screen, verbose);
    benchmark::DoNotOptimize(s.wfn.pmatrix.v.data());
    // Drops the text printed by this load, which would otherwise pile up in memory over the
    // iterations.
    sink.str({});
  }
}
BENCHMARK_CAPTURE(load_file, benzene_wfn, "benzene/benzene.wfn", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, benzene_wfx, "benzene/benzene.wfx", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, octane_wfn, "octane/octane.wfn", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_file, octane_wfx, "octane/octane.wfx", true, false)->Unit(benchmark::kMillisecond);
// Same file as octane_wfn but with verbose set, so the difference between the two times is the
// cost of reporting.
BENCHMARK_CAPTURE(load_file, octane_wfn_reporting, "octane/octane.wfn", false, true)->Unit(benchmark::kMillisecond);

// A synthetic .wfx file with nmol orbitals over 400 s primitives on 20 atoms.
std::string synthetic_wfx(int nmol) {
  // With the primitive count fixed, the coefficients dominate and the text grows linearly with
  // nmol: 800 orbitals give 800 x 400 = 320000 coefficients.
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
  // Alpha and beta counts both equal nmol, in step with the occupation of 2.0 and the "Alpha and
  // Beta" spin type given to each orbital below.
  t << "<Number of Alpha Electrons>\n" << nmol << "\n</Number of Alpha Electrons>\n";
  t << "<Number of Beta Electrons>\n" << nmol << "\n</Number of Beta Electrons>\n";
  t << "<Number of Core Electrons>\n0\n</Number of Core Electrons>\n";
  t << "<Virial Ratio (-V/T)>\n2.0\n</Virial Ratio (-V/T)>\n";
  t << "<Energy = T + Vne + Vee + Vnn>\n-100.0\n</Energy = T + Vne + Vee + Vnn>\n";
  t << "<Primitive Centers>\n";
  // Centres are numbered from 1 and cycle through the atoms, so each atom gets 400 / 20 = 20
  // primitives. Five values go on a line; as 400 is a multiple of 5, the last line is complete and
  // the closing tag starts on its own line. A count that is not a multiple would leave the tag
  // behind a number.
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
    // Four values a line here, and 400 is a multiple of 4 too, so the block again ends with a
    // newline before the next tag.
    for (int k = 0; k < ngto; ++k) t << " 0.123456789012E-01" << (k % 4 == 3 ? "\n" : "");
  }
  t << "</Molecular Orbital Primitive Coefficients>\n";
  return t.str();
}

void wfx_reader_scaling(benchmark::State& state) {
  // The text is made once, ahead of the loop, so only the parsing and the fresh record are timed.
  const std::string text = synthetic_wfx(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    run_state s;
    s.general.noquiet = false;
    std::ostringstream quiet;
    console screen(quiet, true);
    wfx_format_text(s.general, s.wfn, screen, false, text);
    benchmark::DoNotOptimize(s.wfn.mos.data());
  }
  // Gives the orbital count as the size for the complexity fit; a reader that rescanned the text
  // for each orbital would show up as quadratic.
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The library fills the range with powers of two between its ends: 50, 64, 128, 256, 512 and 800.
// Complexity() without an argument picks the best fitting curve itself.
BENCHMARK(wfx_reader_scaling)->RangeMultiplier(2)->Range(50, 800)->Unit(benchmark::kMillisecond)->Complexity();

// The fixed seed makes runs comparable. The length 4096 is a power of two, which the callers rely
// on: they wrap their index with & 4095, so 4095 is followed by 0. Changing the length means
// changing these masks.
std::vector<double> arguments(double top) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, top);
  std::vector<double> t(4096);
  for (double& x : t) x = u(rng);
  return t;
}

void boys_one_order(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Stepping through arguments from 0 to 60 averages the time over that span instead of measuring
  // one value.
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
    // Shifts the range 0 to 4 to -2 to 2, so both signs of the distance occur.
    const double d = t[i] - 2.0;
    // Adding the three results makes each call count towards the value kept, so none can be
    // optimised away.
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
  // Called once the atoms, exponents and types are filled in, since it takes both records; it
  // stays outside the timed loop.
  gto_product_parameters(g, w);
  const auto t = arguments(4.0);
  std::size_t i = 0;
  for (auto _ : state) {
    // Only the shifted argument varies, between -2 and 2; the rest of the call is the same in each
    // iteration.
    benchmark::DoNotOptimize(poverlapx(w, 0, 1, 3, 2, 0, t[i] - 2.0, 0.0, 0.1));
    i = (i + 1) & 4095;
  }
}
BENCHMARK(slab_overlap);

// A wavefunction of n primitives held in memory as a wavefunction-only run holds it (no density
// matrix): carbon-like centres 2.8 bohr apart on a cubic lattice filled from its centre, 40 s, p
// and d primitives each (bench/make_wfn.py writes the same molecule as a file), one orbital.
run_state lattice_wavefunction(int n) {
  const double s_exp[] = {3000.0, 450.0, 100.0, 30.0, 10.0, 3.5, 1.2, 0.45, 0.18, 0.10};
  const double p_exp[] = {8.0, 1.9, 0.55, 0.16};
  const double d_exp[] = {2.0, 0.65, 0.22};
  // The template of one centre as (type, exponent) pairs: 10 s of type 1, 4 x 3 p of types 2 to 4
  // and 3 x 6 d of types 5 to 10, 40 in all.
  std::vector<std::pair<int, double>> per;
  for (const double a : s_exp) per.emplace_back(1, a);
  for (const double a : p_exp)
    for (int t = 2; t <= 4; ++t) per.emplace_back(t, a);
  for (const double a : d_exp)
    for (int t = 5; t <= 10; ++t) per.emplace_back(t, a);
  // Rounds up, so a last centre may be only partly filled: n = 500 gives 13 centres, the last with
  // 20 primitives.
  const int centres = (n + static_cast<int>(per.size()) - 1) / static_cast<int>(per.size());
  // Finds the smallest cube, at least 3 points wide, with enough lattice points. For n = 4000
  // there are 100 centres: 27 points are too few, so half becomes 2 and the cube has 125.
  int half = 1;
  while ((2 * half + 1) * (2 * half + 1) * (2 * half + 1) < centres) ++half;
  std::vector<std::array<int, 3>> points;
  for (int i = -half; i <= half; ++i)
    for (int j = -half; j <= half; ++j)
      for (int k = -half; k <= half; ++k) points.push_back({i, j, k});
  // Orders the points by squared distance from the origin, so taking the first ones gives a
  // compact molecule. The stable sort keeps ties in lattice order, which makes the choice of atoms
  // reproducible.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a[0] * a[0] + a[1] * a[1] + a[2] * a[2] < b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  });
  run_state s;
  s.general.natoms = centres;
  s.general.atoms.resize(static_cast<std::size_t>(centres));
  for (int c = 0; c < centres; ++c) {
    atom& a = s.general.atoms[static_cast<std::size_t>(c)];
    a.xat = 2.8 * points[static_cast<std::size_t>(c)][0];
    a.yat = 2.8 * points[static_cast<std::size_t>(c)][1];
    a.zat = 2.8 * points[static_cast<std::size_t>(c)][2];
    a.charge = 6.0;
    a.z = 6;
  }
  wfn_record& w = s.wfn;
  w.ngto = n;
  w.gtos.resize(static_cast<std::size_t>(n));
  mo m;
  m.occ = 2.0f;
  m.alfa = m.beta = 1.0f;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-0.1, 0.1);
  for (int k = 0; k < n; ++k) {
    // The remainder picks the template entry and the quotient the centre, counted from 0: k = 85
    // is entry 5 (s, exponent 3.5) on centre 2.
    const auto& p = per[static_cast<std::size_t>(k) % per.size()];
    w.gtos[static_cast<std::size_t>(k)].icent = k / static_cast<int>(per.size());
    w.gtos[static_cast<std::size_t>(k)].itype = p.first;
    w.gtos[static_cast<std::size_t>(k)].alfa = p.second;
    // The power 0.75 is how the norm factor of an s Gaussian depends on its exponent; it keeps the
    // tight primitives from being negligible beside the diffuse ones.
    m.cre.push_back(u(rng) * std::pow(p.second, 0.75));
  }
  // The real parts, imaginary parts and complex values describe the same coefficients and must
  // agree in length and content, so the last two are derived once cre is complete. The orbital
  // goes into mos only after that.
  m.cim.assign(m.cre.size(), 0.0);
  for (const double c : m.cre) m.creim.emplace_back(c, 0.0);
  w.mos = {m};
  w.nmol = 1;
  return s;
}

// The property pass of a reporting load (overlap, spin, 9 moments, orbital overlaps) over a
// compact molecule: every pair is kept, time grows as n^2.
void molecular_properties_pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  run_state s = lattice_wavefunction(n);
  pair_sums_request r;
  r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}},
             {pair_density::spin, pair_operator::overlap, {0, 0, 0}}};
  add_moment_terms(r, false);
  r.orbital_overlaps = true;
  for (auto _ : state) {
    const pair_sums sums = sum_over_pairs(s.general, s.wfn, nullptr, r, threads);
    benchmark::DoNotOptimize(sums.totals.data());
  }
  state.SetComplexityN(n);
  // Counts ordered pairs, n x n, so n = 4000 is 16 million per iteration; the counter type scales
  // this by the iterations and divides by the time.
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
// Real time is used because the work may run on several threads. The 16-thread case is registered
// separately below, which keeps it out of this single-thread n^2 fit.
BENCHMARK(molecular_properties_pass)
    ->ArgsProduct({{500, 1000, 2000, 4000}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared)
    ->UseRealTime();
BENCHMARK(molecular_properties_pass)->ArgsProduct({{4000}, {16}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
