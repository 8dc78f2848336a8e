// Speed of the Fortran-style writers on a cube-sized batch: values per second
// for fmt_e, for a reused compiled layout "(6e13.5)" and for format() with a
// layout text parsed at every line. snprintf("%13.5E") is the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"

namespace {

// Compares ways of turning a million doubles into text, and of parsing such text back. All the
// cases draw on one list of values, built on first use with a fixed seed, so their rates can be
// compared. Text lengths or parsed numbers are summed and kept alive so that the work is not
// optimised away.
constexpr std::size_t batch = 1000000;

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> m(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-12, 3);
    std::vector<double> out(batch);
    // Mixes signs and magnitudes up to 1000, so that exponents of both signs are formatted; 0.5
    // with exponent -3 gives 0.0005.
    for (double& x : out) x = m(rng) * std::pow(10.0, e(rng));
    return out;
  }();
  return v;
}

void bm_fmt_e(benchmark::State& st) {
  const auto& v = values();
  for (auto _ : st) {
    std::size_t total = 0;
    for (double x : v) total += quorvin::fmt_e(x, 13, 5).size();
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * v.size()));
}
BENCHMARK(bm_fmt_e)->Unit(benchmark::kMillisecond);

// In Fortran the ES form puts a nonzero digit before the point: 0.0123 becomes 1.23000E-02, where
// the E form gives 0.12300E-01.
void bm_fmt_es(benchmark::State& st) {
  const auto& v = values();
  for (auto _ : st) {
    std::size_t total = 0;
    for (double x : v) total += quorvin::fmt_es(x, 13, 5).size();
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * v.size()));
}
BENCHMARK(bm_fmt_es)->Unit(benchmark::kMillisecond);

void bm_layout_6e13_5(benchmark::State& st) {
  const auto& v = values();
  // Parsed once, before timing starts, unlike the case below that passes the layout text for every
  // line.
  const quorvin::layout cube("(6e13.5)");
  std::string out;
  // Six values take 78 characters plus a line break, 79 in all, which is within the 84 reserved
  // for them.
  out.reserve(v.size() * 14);
  for (auto _ : st) {
    out.clear();
    cube.format_reals_to(out, v.data(), v.size());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * v.size()));
}
BENCHMARK(bm_layout_6e13_5)->Unit(benchmark::kMillisecond);

void bm_format_text_per_line(benchmark::State& st) {
  const auto& v = values();
  for (auto _ : st) {
    std::size_t total = 0;
    // Only full lines of six are written: 166,666 lines hold 999,996 values, and the last four are
    // left out. The item count below is rounded in the same way.
    for (std::size_t i = 0; i + 6 <= v.size(); i += 6)
      total += quorvin::format("(6e13.5)", {v[i], v[i + 1], v[i + 2], v[i + 3], v[i + 4], v[i + 5]}).size();
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * (v.size() / 6 * 6)));
}
BENCHMARK(bm_format_text_per_line)->Unit(benchmark::kMillisecond);

void bm_snprintf_reference(benchmark::State& st) {
  const auto& v = values();
  char buf[32];
  for (auto _ : st) {
    std::size_t total = 0;
    for (double x : v) total += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%13.5E", x));
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * v.size()));
}
BENCHMARK(bm_snprintf_reference)->Unit(benchmark::kMillisecond);

void bm_parse_real(benchmark::State& st) {
  const auto& v = values();
  std::vector<std::string> texts;
  texts.reserve(v.size());
  for (double x : v) texts.push_back(quorvin::fmt_e(x, 13, 5, 1));
  for (auto _ : st) {
    double sum = 0;
    // The result is dereferenced without a test, so every text must parse; all of them were
    // written by fmt_e above.
    for (const std::string& t : texts) sum += *quorvin::parse_real(t);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * texts.size()));
}
BENCHMARK(bm_parse_real)->Unit(benchmark::kMillisecond);

}  // namespace
