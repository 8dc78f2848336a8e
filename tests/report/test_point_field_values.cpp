// Point values of runs whose field is not the density: the ELF and the potential are printed
// whatever the analysed field, and never as a 0 that is not their value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "numerics/formatted_io.hpp"
#include "report/point_descriptors.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using namespace test;

constexpr double cF = 2.871234;  // (3/10)(3 pi^2)^(2/3)

// Report lines "label   value" of the descriptor table: the first value after the 29-column label.
std::map<std::string, std::vector<double>> table_values(const std::string& report) {
  std::map<std::string, std::vector<double>> v;
  for (const std::string& line : lines_of(report)) {
    if (line.size() < 49 || line.find("kcal/mol") != std::string::npos) continue;
    const auto x = parse_real(line.substr(29));
    if (x) v[std::string(line.substr(0, 29))].push_back(*x);
  }
  return v;
}
std::string label(const std::string& s) { return s + std::string(29 - s.size(), ' '); }

// Samples of a point where the density, its gradient and G are those of a water-like point.
point_samples samples() {
  point_samples s;
  s.rho = 0.5;
  s.grad = {0.3, -0.2, 0.1};
  s.hess = {vec3{-1.0, 0.1, 0.0}, vec3{0.1, -0.5, 0.0}, vec3{0.0, 0.0, 0.25}};
  s.kinetic = 0.9;
  s.kinetic_plus = s.kinetic_minus = {0.9, 0.9, 0.9};
  s.elf = 0.8;
  s.mesp = 1.25, s.mesp_n = 3.0, s.mesp_e = 1.75;
  s.mep_plus = {1.2501, 1.2502, 1.2503};
  s.mep_minus = {1.2499, 1.2498, 1.2497};
  s.n_electrons = 10.0;
  s.field = 0.8;
  s.field_grad = {0.01, 0.02, 0.03};
  s.field_hess = {vec3{1.0, 0.0, 0.0}, vec3{0.0, 2.0, 0.0}, vec3{0.0, 0.0, 3.0}};
  return s;
}

class FieldValues : public in_temp_dir {
 protected:
  std::string table(const general_record& g, const point_samples& s) {
    report_file report;
    report.open("p.pop");
    screen_of([&] { print_function_cube(g, report, test::call_io(g).screen(), 0.1, 0.2, 0.3, "", 0, s); });
    report.close();
    return read_file("p.pop");
  }
};

TEST_F(FieldValues, WavefunctionRunsOfEveryFieldCarryTheElfAndThePotential) {
  const point_samples s = samples();
  const double gra = 0.14;
  const double ke_elf = gra / (8 * 0.5) + cF * std::pow(0.5, 5.0 / 3.0) * std::sqrt(1 / (0.8 + 1e-10) - 1);
  for (bool general_record::*field : {&general_record::okrho, &general_record::okelf, &general_record::okmep}) {
    general_record g;
    g.okwfn = g.okrho2 = true;
    g.*field = true;
    SCOPED_TRACE(g.okrho ? "rho" : g.okelf ? "elf" : "mep");
    const auto v = table_values(table(g, s));
    ASSERT_EQ(v.count(label("ELF")), 1u);
    EXPECT_NEAR(v.at(label("ELF"))[0], 0.8, 1e-8);
    EXPECT_NEAR(v.at(label("KE From ELF"))[0], ke_elf, 1e-8);
    EXPECT_NEAR(v.at(label("Tot. Electr. Potential"))[0], 1.25, 1e-8);
    EXPECT_NEAR(v.at(label("GrMEPx"))[0], 0.1, 1e-6);
    // The density table holds both values: no second block of the field.
    EXPECT_EQ(v.count(label("GrELFx")), 0u);
    EXPECT_EQ(v.count(label("ELF Hessian Trace")), 0u);
  }
}

TEST_F(FieldValues, FieldsOutsideTheTableFollowIt) {
  const point_samples s = samples();
  {
    // ELFx of a wavefunction run: its own block after the table.
    general_record g;
    g.okwfn = g.okrho2 = g.okelfx = true;
    const auto v = table_values(table(g, s));
    EXPECT_NEAR(v.at(label("ELFx"))[0], 0.8, 1e-8);
    EXPECT_NEAR(v.at(label("ELFx Hessian Trace"))[0], 6.0, 1e-8);
  }
  {
    // The potential of a cube run beside a density cube: no wavefunction potential in the table,
    // so the field's block; no ELF is known, so neither "ELF" nor "KE From ELF".
    general_record g;
    g.okrho2 = g.okmep = true;
    const std::string text = table(g, s);
    EXPECT_NE(text.find(" Tot. Electr. Potential " + fmt_e(0.8, 20, 5)), std::string::npos) << text;
    const auto v = table_values(text);
    EXPECT_EQ(v.count(label("KE From ELF")), 0u);
    EXPECT_EQ(v.count(label("ELF")), 0u);
  }
  {
    // The ELF of a cube run beside a density cube: the table's ELF is the field's.
    general_record g;
    g.okrho2 = g.okelf = true;
    const auto v = table_values(table(g, s));
    EXPECT_NEAR(v.at(label("ELF"))[0], 0.8, 1e-8);
    EXPECT_GT(v.at(label("KE From ELF"))[0], 0.1);
  }
}

// The three fields on water at one point: the ELF and the potential of the ELF and MEP runs are
// those of the density run; the ELF agrees with G, the von Weizsaecker term and rho printed
// beside it (ELF = 1 / (1 + ((G - vW) / (cF rho^5/3))^2)), and the nuclear potential with the
// nuclei of the file.
TEST(FieldValuesRun, WaterElfAndPotentialEqualInEveryField) {
  scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o.wfn"), "h2o.wfn");
  std::map<std::string, std::map<std::string, std::vector<double>>> values;
  for (const char* field : {"rho", "elf", "mep"}) {
    const run_result r = run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", std::string("function:") + field, "val:0.3,-0.4,0.9"});
    ASSERT_EQ(r.status, 0) << r.out;
    values[field] = table_values(read_file(std::string("h2o_") + field + "_" + field + ".pop"));
    EXPECT_NE(r.out.find("Elec. Local. Fun.:"), std::string::npos) << field;
    EXPECT_NE(r.out.find("Tot. Electr. Pot:"), std::string::npos) << field;
  }
  for (const char* line : {"ELF", "KE From ELF", "Tot. Electr. Potential", "Electr. Pot. from Nuclei", "GrMEPz"})
    for (const char* field : {"elf", "mep"}) {
      SCOPED_TRACE(std::string(line) + " " + field);
      ASSERT_EQ(values[field].count(label(line)), 1u);
      EXPECT_EQ(values[field][label(line)], values["rho"][label(line)]);
    }
  const auto& v = values["elf"];
  const double rho = v.at(label("Electron Density"))[0], G = v.at(label("Kinetic energy G"))[0];
  const double vw = v.at(label("Von Weisacker KE"))[0];
  const double x = (G - vw) / (cF * std::pow(rho, 5.0 / 3.0));
  EXPECT_NEAR(v.at(label("ELF"))[0], 1.0 / (1.0 + x * x), 2e-7);
  EXPECT_GT(v.at(label("ELF"))[0], 0.1);
  EXPECT_NEAR(v.at(label("KE From ELF"))[0], G, 2e-7);  // the ELF of the same orbitals gives G back
  // Nuclei of h2o.wfn: O (8) at (0, 0, 0.20517141), H at (-+1.42497868, 0, -0.87841271).
  const double nuclei = 8 / std::hypot(0.3, -0.4, 0.9 - 0.20517141) +
                        1 / std::hypot(0.3 + 1.42497868, -0.4, 0.9 + 0.87841271) +
                        1 / std::hypot(0.3 - 1.42497868, -0.4, 0.9 + 0.87841271);
  EXPECT_NEAR(values["mep"].at(label("Electr. Pot. from Nuclei"))[0], nuclei, 1e-8);
  const auto& m = values["mep"];
  EXPECT_NEAR(m.at(label("Tot. Electr. Potential"))[0],
              m.at(label("Electr. Pot. from Nuclei"))[0] - m.at(label("Electr. Pot. from Elec."))[0], 2e-8);
}

}  // namespace
}  // namespace quorvin
