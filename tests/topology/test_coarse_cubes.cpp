// Critical points of coarse density cubes. The cubes are written here from the shared
// wavefunctions at the steps of coarse grids (0.15 bohr; 0.175, the vlow preset), with five
// significant digits as the quantum-chemistry packages write them and an origin that no nucleus
// sits on; the program reads them as any cube. The independent reference is the critical points
// of the wavefunction's analytic density: the cube search must list the same points (no ringing
// point between a nucleus and its bond point, no bond point lost), keep Poincare-Hopf, give the
// bond densities to the grid's accuracy, and print no second derivative that the grid does not
// resolve: such a value is marked "not resolved".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <omp.h>

#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "topology/critical_points.hpp"
#include "topology/topology_test_util.hpp"

namespace quorvin {
namespace {

using topology_test::density_run;
using topology_test::signature_counts;

// A cube of f on the orthogonal grid from `origin` with `n` nodes of `step` bohr, values with five
// significant digits (1.2345E-01), six per line.
void write_cube(const std::string& name, const std::vector<std::array<double, 4>>& atoms,
                const std::array<double, 3>& origin, const std::array<int, 3>& n, double step,
                const std::function<double(double, double, double)>& f) {
  std::vector<double> v(static_cast<std::size_t>(n[0]) * n[1] * n[2]);
#pragma omp parallel for num_threads(8) schedule(dynamic)
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k)
        v[(static_cast<std::size_t>(i) * n[1] + j) * n[2] + k] =
            f(origin[0] + i * step, origin[1] + j * step, origin[2] + k * step);
  std::string text = " coarse density cube\n density\n";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", static_cast<int>(atoms.size()), origin[0], origin[1],
                origin[2]);
  text += buf;
  for (int a = 0; a < 3; ++a) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", n[a], a == 0 ? step : 0.0, a == 1 ? step : 0.0,
                  a == 2 ? step : 0.0);
    text += buf;
  }
  for (const auto& at : atoms) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f%12.6f\n", static_cast<int>(at[0]), at[0], at[1], at[2], at[3]);
    text += buf;
  }
  for (std::size_t m = 0; m < v.size(); ++m) {
    std::snprintf(buf, sizeof buf, "%13.4E", v[m]);
    text += buf;
    if (m % 6 == 5 || m + 1 == v.size()) text += "\n";
  }
  test::write_file(name, text);
}

// The density cube of a loaded wavefunction: the nuclei's box widened by `margin` bohr, its origin
// moved by (0.37, 0.74, 0.11) steps so that the nodes fall anywhere between the nuclei.
void write_wavefunction_cube(const std::string& name, const run_state& s, double step, double margin) {
  const general_record& g = s.general;
  std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  std::vector<std::array<double, 4>> atoms;
  for (int i = 0; i < g.natoms; ++i) {
    const atom& a = g.atoms[static_cast<std::size_t>(i)];
    const double p[3] = {a.xat, a.yat, a.zat};
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
    atoms.push_back({static_cast<double>(a.z), a.xat, a.yat, a.zat});
  }
  const double shift[3] = {0.37, 0.74, 0.11};
  std::array<int, 3> n{};
  for (int c = 0; c < 3; ++c) {
    lo[c] -= margin + shift[c] * step;
    n[c] = static_cast<int>(std::ceil((hi[c] + margin - lo[c]) / step)) + 1;
  }
  const field_context ctx(s);
  std::vector<point_workspace> ws;
  for (int t = 0; t < 8; ++t) ws.emplace_back(ctx);
  write_cube(name, atoms, lo, n, step, [&](double x, double y, double z) {
    return rhov(ctx, ws[static_cast<std::size_t>(omp_get_thread_num())], x, y, z);
  });
}

// One critical point of a report: type, position and the second-derivative lines as printed
// (empty when the block has no such line).
struct reported_point {
  int sign = 0;
  std::array<double, 3> p{};
  double rho = 0.0;
  std::array<std::string, 4> second;  // the three eigenvalues, the Laplacian: the 20 value columns
};

std::vector<reported_point> report_points(const std::string& report) {
  std::vector<reported_point> out;
  // Blocks open with "Critical Point <n> Type: (3,<sign>)".
  const std::string head = "Critical Point", type = " Type: (3,";
  for (std::size_t at = report.find(head); at != std::string::npos; at = report.find(head, at + 1)) {
    const std::size_t line_end = std::min(report.find('\n', at), report.size());
    const std::size_t t = report.find(type, at);
    if (t == std::string::npos || t > line_end) continue;
    const std::size_t end = std::min(report.find(head, at + 1), report.size());
    const std::string block = report.substr(at, end - at);
    reported_point r;
    r.sign = std::stoi(report.substr(t + type.size(), report.find(')', t) - t - type.size()));
    auto value_text = [&](const std::string& label) -> std::string {
      const std::size_t line = block.find("\n" + label);
      return line == std::string::npos ? std::string() : block.substr(line + 1 + 29, 20);
    };
    const std::size_t xyz = block.find("\nxp,yp,zp");
    for (int a = 0; a < 3; ++a) r.p[static_cast<std::size_t>(a)] = *parse_real(block.substr(xyz + 1 + 29 + 20 * a, 20));
    r.rho = *parse_real(value_text("Electron Density"));
    r.second = {value_text("First  Rho Hessian EigenValue"), value_text("Second Rho Hessian EigenValue"),
                value_text("Third  Rho Hessian EigenValue"), value_text("Laplacian(rho)")};
    out.push_back(r);
  }
  return out;
}

constexpr const char* mark = "        not resolved";

double distance(const std::array<double, 3>& a, const critical_points& c) {
  return std::sqrt((a[0] - c.x) * (a[0] - c.x) + (a[1] - c.y) * (a[1] - c.y) + (a[2] - c.z) * (a[2] - c.z));
}

struct coarse_case {
  const char* molecule;
  double step;
};

void PrintTo(const coarse_case& c, std::ostream* os) { *os << c.molecule << " " << c.step; }

class CoarseCube : public ::testing::TestWithParam<coarse_case> {};

// The points of the cube are those of the wavefunction: same counts by type, each within 0.1 bohr
// of its wavefunction point (0.15 along the triple bond of N2, whose density rises by 0.12 x^2 only),
// bond densities within 1.5e-3, every printed second derivative of the sign of the wavefunction's
// and within half of it; heavy nuclei (the grid does not sample their cores) have their Laplacian
// marked.
TEST_P(CoarseCube, ListsTheWavefunctionsCriticalPoints) {
  const coarse_case& c = GetParam();
  test::scratch_dir dir;
  run_state wfn;
  density_run(wfn, c.molecule, false, 8);
  {
    std::ostringstream sink;
    console screen(sink, true);
    report_file report;
    report.open("wfn.pop");
    search_cp_rho(wfn.general, wfn.wfn, wfn.mgrid, wfn.cube, wfn.qct, report, screen, wfn.mgrid.filecp);
  }
  const std::vector<critical_points>& reference = wfn.qct.cp;
  write_wavefunction_cube("coarse.cube", wfn, c.step, 2.5);
  const auto r = test::run_program(QUORVIN2_EXE, {"input:coarse.cube", "function:rho", "cp:o", "proc:4"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = test::read_file("coarse_rho.pop");
  EXPECT_NE(report.find("Poincare-Hopf Relationship=   1. Satisfied"), std::string::npos);
  const std::vector<reported_point> points = report_points(report);

  std::array<int, 4> counts{};
  for (const reported_point& p : points)
    if (p.sign == -3 || p.sign == -1 || p.sign == 1 || p.sign == 3) ++counts[static_cast<std::size_t>((p.sign + 3) / 2)];
  EXPECT_EQ(counts, signature_counts(reference));
  const double near = std::string(c.molecule) == "n2" ? 0.15 : 0.1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const reported_point& p = points[i];
    SCOPED_TRACE("cube point " + std::to_string(i + 1));
    const critical_points* match = nullptr;
    for (const critical_points& w : reference)
      if (w.sign == p.sign && (!match || distance(p.p, w) < distance(p.p, *match))) match = &w;
    ASSERT_NE(match, nullptr);
    EXPECT_LT(distance(p.p, *match), near);
    if (p.sign == -3) {
      const int z = [&] {
        for (const atom& a : wfn.general.atoms)
          if (std::hypot(a.xat - match->x, a.yat - match->y, a.zat - match->z) < 0.3) return a.z;
        return 0;
      }();
      if (z > 1) {
        EXPECT_EQ(p.second[3], mark);
      }
      continue;
    }
    if (p.sign == -1) {
      EXPECT_NEAR(p.rho, match->rho, 1.5e-3);
    }
    const double exact[4] = {match->eigen[0], match->eigen[1], match->eigen[2], match->lap};
    for (int k = 0; k < 4; ++k) {
      const std::string& text = p.second[static_cast<std::size_t>(k)];
      if (text == mark) continue;
      const double v = *parse_real(text);
      EXPECT_GT(v * exact[k], 0.0) << k << ": " << v << " " << exact[k];
      EXPECT_LT(std::fabs(v - exact[k]), 0.5 * std::fabs(exact[k])) << k << ": " << v << " " << exact[k];
    }
  }
  // The slight rise along the triple bond (0.12 at the bond point) is finer than the grid.
  if (std::string(c.molecule) == "n2")
    for (const reported_point& p : points)
      if (p.sign == -1) {
        EXPECT_EQ(p.second[2], mark);
      }
}

INSTANTIATE_TEST_SUITE_P(Molecules, CoarseCube,
                         ::testing::Values(coarse_case{"n2", 0.15}, coarse_case{"n2", 0.175},
                                           coarse_case{"c2h4", 0.15}, coarse_case{"c2h4", 0.175},
                                           coarse_case{"ch4", 0.175}, coarse_case{"benzene", 0.175},
                                           coarse_case{"octane", 0.15}),
                         [](const ::testing::TestParamInfo<coarse_case>& param_info) {
                           return std::string(param_info.param.molecule) + "_" +
                                  std::to_string(static_cast<int>(std::lround(param_info.param.step * 1000)));
                         });

// A bond point whose Laplacian vanishes: two helium-like cusps rho = sum (16/pi) exp(-4 |r - R|) one
// bohr apart, so that at the midpoint lambda3 = 16 rho and lambda1 = lambda2 = -8 rho. No grid
// fixes the sign of a zero: the Laplacian and every line built on it are marked, in the 20 columns
// of the value, while the eigenvalues and the other lines keep their layout; the thread count
// changes nothing.
TEST(CoarseCubeDescriptors, VanishingLaplacianIsMarkedNotPrinted) {
  test::scratch_dir dir;
  const double half = 0.5;
  auto rho = [&](double x, double y, double z) {
    const double a = std::sqrt(x * x + y * y + (z - half) * (z - half));
    const double b = std::sqrt(x * x + y * y + (z + half) * (z + half));
    return 16.0 / M_PI * (std::exp(-4.0 * a) + std::exp(-4.0 * b));
  };
  const double step = 0.15;
  write_cube("pair.cube", {{2.0, 0.0, 0.0, half}, {2.0, 0.0, 0.0, -half}}, {-3.01, -2.93, -3.47}, {41, 40, 47}, step,
             rho);
  std::string blocks[2];
  for (const int threads : {1, 4}) {
    const auto r = test::run_program(QUORVIN2_EXE, {"input:pair.cube", "function:rho", "cp:o", "proc:" + std::to_string(threads)});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string report = test::read_file("pair_rho.pop");
    const std::size_t at = report.find("Critical Point     3 Type: (3,-1)");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_NE(report.find("Poincare-Hopf Relationship=   1. Satisfied"), std::string::npos);
    blocks[threads == 1 ? 0 : 1] = report.substr(at, report.find("\n\n", report.find("|V|/(2G)", at)) - at);
  }
  EXPECT_EQ(blocks[0], blocks[1]);
  const std::vector<std::string> lines = test::lines_of(blocks[0]);
  const double rho0 = rho(0.0, 0.0, 0.0);
  std::map<std::string, std::string> value;
  for (const std::string& l : lines)
    if (l.size() == 49) value[std::string(rtrim(l.substr(0, 29)))] = l.substr(29);
  for (const char* label : {"Approximate ELF", "Laplacian(rho)", "L function", "Bond metallicity",
                            "Kinetic ener G Kirzhnits", "Local Temp. ((2/3)*G/rho)", "Kinetic energy K", "Virial V",
                            "Total energy H = G + V", "Total energy per elec.", "     |V|/G", "     |V|/(2G)"})
    EXPECT_EQ(value[label], mark) << label;
  // Printed as values: the density and the eigenvalues (-8, -8 and 16 times it).
  EXPECT_NEAR(*parse_real(value["Electron Density"]), rho0, 2e-3 * rho0);
  const double eigen[3] = {-8.0 * rho0, -8.0 * rho0, 16.0 * rho0};
  const char* names[3] = {"First  Rho Hessian EigenValue", "Second Rho Hessian EigenValue",
                          "Third  Rho Hessian EigenValue"};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(*parse_real(value[names[k]]), eigen[k], 0.1 * std::fabs(eigen[k])) << k;
  for (const char* label : {"Shannon Entropy Density", "Bare   Potential", "Reduced Dens. gradient"})
    EXPECT_TRUE(parse_real(value[label]).has_value()) << label;
}

}  // namespace
}  // namespace quorvin
