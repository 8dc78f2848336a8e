// Sound runs whose results are wider than their report fields or have no value, run as a user
// would: each ends with status 0 and "Normal Termination.", no field is filled with asterisks,
// a wide number is written in full (exponent form in its columns, or the field widened) and reads
// back as the value computed here from the input, and a quantity without value says so.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "support/test_support.hpp"
#include "support/wfn_text.hpp"

namespace quorvin {
namespace {

using test::lines_of;
using test::read_file;
using test::write_file;

class WideResults : public ::testing::Test {
 protected:
  test::run_result run(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }
  // The run ended normally, and its report (`report`, read into `text`) says so once, on its last
  // line.
  void expect_normal_end(const test::run_result& r, const std::string& report, std::string& text) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" Normal Termination.\n"), std::string::npos) << r.out;
    text = read_file(report);
    EXPECT_TRUE(text.ends_with(" Normal Termination.\n")) << text;
    EXPECT_EQ(text.find("Normal Termination."), text.rfind("Normal Termination.")) << text;
    expect_no_asterisk_field(text);
    expect_no_asterisk_field(r.out);
    if (std::filesystem::exists("data.sum")) expect_no_asterisk_field(read_file("data.sum"));
  }
  // No run of asterisks but the texts that hold some: rules made of them, the unit "Bohr**3",
  // the power "**(-3)" and the name given to the run.
  static void expect_no_asterisk_field(const std::string& text) {
    for (const std::string& line : lines_of(text)) {
      if (line.find_first_not_of("* ") == std::string::npos) continue;
      std::string rest = line;
      for (const std::string text_part : {"Bohr**3", "**(-3)", "mol_**_1"})
        for (std::size_t at; (at = rest.find(text_part)) != std::string::npos;) rest.erase(at, text_part.size());
      EXPECT_EQ(rest.find("**"), std::string::npos) << line;
    }
  }
  test::scratch_dir dir_;
};

// The value of the report line that starts with `head` (the rest of the line, trimmed).
std::string field_after(const std::string& text, const std::string& head) {
  for (const std::string& line : lines_of(text))
    if (line.rfind(head, 0) == 0) return std::string(trim(line.substr(head.size())));
  return "<no line " + head + ">";
}

// Half a unit of the last digit of a number as written ("1.178E3": 0.5, "-126.6000": 0.00005).
double half_unit(const std::string& number) {
  const std::size_t point = number.find('.'), mark = number.find_first_of("ED");
  const int decimals = static_cast<int>((mark == std::string::npos ? number.size() : mark) - point - 1);
  const int exponent = mark == std::string::npos ? 0 : std::stoi(number.substr(mark + 1));
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// The number as written, and within half a unit of its last digit of `expected`.
::testing::AssertionResult reads_as(const std::string& number, double expected) {
  const std::optional<double> v = parse_real(number);
  if (!v) return ::testing::AssertionFailure() << "\"" << number << "\" is not a number";
  if (std::fabs(*v - expected) > half_unit(number) * (1 + 1e-9))
    return ::testing::AssertionFailure() << "\"" << number << "\" is not " << expected;
  return ::testing::AssertionSuccess();
}

// A helium atom in a box of 22 bohr (10648 bohr^3) at sizegrid:vlow: its one basin takes every
// assigned node, a volume above the 9999.999 of the population table's f8.3 column.
TEST_F(WideResults, BasinVolumeAboveTenThousandCubicBohr) {
  const double a = 0.3;
  write_file("he.wfn", test::wfn_text("He", {{"He", 2.0}}, {{1, 1, a}}, {{2.0, -0.9, {test::s_normalisation(a)}}}, -2.8));
  const auto r = run({"wfn:he.wfn", "function:rho", "writewfn:-11,-11,-11,11,11,11", "sizegrid:vlow"});
  std::string report;
  expect_normal_end(r, "he_rho_rho.pop", report);
  EXPECT_EQ(field_after(report, "  Box Volume"), "10648.00 Bohr**3");
  // The share of assigned nodes, printed below the basin search ("sum.      97.64% assigned.").
  const std::string share = field_after(report, "sum.");
  ASSERT_TRUE(share.ends_with("% assigned.")) << report;
  const double volume = 10648.0 * *parse_real(share.substr(0, share.find('%'))) / 100.0;
  const std::vector<std::string> row = list_items(field_after(report.substr(report.find("  basin ")), "  1 He"));
  ASSERT_EQ(row.size(), 3u) << report;
  EXPECT_EQ(row[0].size(), 7u);  // the 8 columns of f8.3 with their leading blank
  EXPECT_NE(row[0].find('E'), std::string::npos);
  // The share is printed with two decimals: 0.005 % of the box on top of the table's digits.
  EXPECT_LE(std::fabs(*parse_real(row[0]) - volume), half_unit(row[0]) + 10648.0 * 5e-5) << row[0];
  EXPECT_TRUE(reads_as(row[1], 2.0));  // the population: the two electrons
}

// Natural-orbital files give every orbital the energy 0 (as CI, MP2 and CASSCF writers do): the
// hardness is 0, so the softness and the electrophilicity with the two that add it have no value.
TEST_F(WideResults, NaturalOrbitalsHaveNoSoftness) {
  std::string text = read_file(test::data_path("h2o/h2o_virtual.wfn"));
  const std::string key = "ORB. ENERGY =";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t from = at + key.size(), end = text.find('\n', from);
    text.replace(from, end - from, fmt_f(0.0, static_cast<int>(end - from), 6));
  }
  write_file("nat.wfn", text);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"function:fwv"}, {"function:rho", "sizegrid:vlow"}, {"function:elf", "sizegrid:vlow"}}) {
    SCOPED_TRACE(words[0]);
    std::vector<std::string> args{"wfn:nat.wfn"};
    args.insert(args.end(), words.begin(), words.end());
    const auto r = run(args);
    const std::string field = words[0] == "function:elf" ? "elf" : "rho";
    std::string report;
    expect_normal_end(r, "nat_" + field + "_" + field + ".pop", report);
    EXPECT_NE(report.find(" Chemical hardness:   0.0000\n"
                          " Chemical Softness:  undefined\n"
                          " Electrophilicity Index:  undefined\n"
                          " Nucleofugality:  undefined\n"
                          " Electrofugality:  undefined\n"),
              std::string::npos)
        << report;
  }
}

// At a nucleus (the oxygen of water, at the coordinates of the file) the potential of the nuclei
// is infinite and has no derivative: every potential term of the table but the electrons' own
// says so in its 20 columns.
TEST_F(WideResults, PotentialAtANucleusIsNotDefined) {
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  const auto r = run({"wfn:h2o.wfn", "function:rho", "val:0,0,0.20517141"});
  std::string report;
  expect_normal_end(r, "h2o_rho_rho.pop", report);
  const std::string none = "         not defined";
  for (const char* head : {"Bare   Potential             ", "Tot. Electr. Potential       ", "Electr. Pot. from Nuclei     ",
                           "GrMEPx                       ", "GrMEPy                       ", "GrMEPz                       ",
                           "|GrMEP|                      ", "MEP Hessian Trace            ", "Average local Elec. Pot.     ",
                           "Magnitude of electro. force  ", "Electrostatic charge         "}) {
    EXPECT_NE(report.find("\n" + std::string(head) + none + "\n"), std::string::npos) << head << "\n" << report;
  }
  EXPECT_NE(report.find("\nTot. Electr. Potential       " + none + " kcal/mol\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nTot. Electr. Pot:            " + none + "\n"), std::string::npos) << r.out;
  // The electrons' potential is finite there: positive, as the potential of a negative charge
  // seen from inside it.
  const std::optional<double> electrons = parse_real(field_after(report, "Electr. Pot. from Elec."));
  ASSERT_TRUE(electrons.has_value());
  EXPECT_GT(*electrons, 0.0);
}

// A wavefunction named with asterisks: the name is echoed as it is, in the report and in the
// manifest of data.sum.
TEST_F(WideResults, NameWithAsterisks) {
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "mol_**_1.wfn");
  const auto r = run({"wfn:mol_**_1.wfn", "function:rho", "sizegrid:vlow"});
  std::string report;
  expect_normal_end(r, "mol_**_1_rho_rho.pop", report);
  EXPECT_NE(report.find("   Wfn file name: mol_**_1.wfn"), std::string::npos) << report;
  EXPECT_NE(read_file("data.sum").find("\nOUTPUT: mol_**_1_rho_rho.pop MAIN_OUTPUT_FILE\n"), std::string::npos);
}

// A krypton-like centre with tight s and p primitives: at its nucleus, where the density has its
// maximum, the Laplacian is far below -1e10 (the f20.8 column holds 11 digits). Analytic values
// from the primitives: an s orbital phi = sum c_i exp(-a_i r^2) adds occ * 2 phi(0) sum c_i
// (-6 a_i), a p orbital x sum c_i exp(-a_i r^2) adds occ * 2 (sum c_i)^2; the density occ phi(0)^2.
TEST_F(WideResults, HeavyAtomLaplacianAtTheNucleus) {
  const std::vector<double> s_exp = {4.0e5, 6.0e4, 9.0e3, 1.4e3, 220.0, 35.0, 6.0, 1.0}, p_exp = {2.0e3, 300.0, 50.0, 9.0};
  std::vector<test::wfn_primitive> prims;
  for (const double a : s_exp) prims.push_back({1, 1, a});
  for (const double a : p_exp)
    for (int type = 2; type <= 4; ++type) prims.push_back({1, type, a});
  const double pi = std::acos(-1.0);
  std::vector<test::wfn_orbital> orbitals;
  double density = 0.0, laplacian = 0.0;
  // s orbitals: two neighbouring primitives each, normalised (s overlaps (pi / (a + b))^(3/2)).
  for (std::size_t k = 0; k + 1 < s_exp.size(); k += 2) {
    test::wfn_orbital o{2.0, -100.0 / static_cast<double>(k + 1), std::vector<double>(prims.size(), 0.0)};
    const double a = s_exp[k], b = s_exp[k + 1];
    const double ca = 0.6 * test::s_normalisation(a), cb = 0.5 * test::s_normalisation(b);
    const double norm = std::sqrt(ca * ca * std::pow(pi / (2 * a), 1.5) + cb * cb * std::pow(pi / (2 * b), 1.5) +
                                  2 * ca * cb * std::pow(pi / (a + b), 1.5));
    o.coefficients[k] = ca / norm;
    o.coefficients[k + 1] = cb / norm;
    const double phi0 = (ca + cb) / norm;
    density += 2.0 * phi0 * phi0;
    laplacian += 2.0 * 2.0 * phi0 * (-6.0 * a * ca - 6.0 * b * cb) / norm;
    orbitals.push_back(o);
  }
  // One p shell (x, y, z) from the two tightest p primitives (x overlaps (pi / p)^(3/2) / (2 p)).
  for (int axis = 0; axis < 3; ++axis) {
    test::wfn_orbital o{2.0, -20.0, std::vector<double>(prims.size(), 0.0)};
    const double a = p_exp[0], b = p_exp[1];
    const double ca = 0.6 * test::p_normalisation(a), cb = 0.5 * test::p_normalisation(b);
    const auto overlap = [pi](double x, double y) { return std::pow(pi / (x + y), 1.5) / (2 * (x + y)); };
    const double norm = std::sqrt(ca * ca * overlap(a, a) + cb * cb * overlap(b, b) + 2 * ca * cb * overlap(a, b));
    o.coefficients[s_exp.size() + static_cast<std::size_t>(axis)] = ca / norm;
    o.coefficients[s_exp.size() + 3 + static_cast<std::size_t>(axis)] = cb / norm;
    laplacian += 2.0 * 2.0 * (ca + cb) * (ca + cb) / (norm * norm);
    orbitals.push_back(o);
  }
  write_file("kr.wfn", test::wfn_text("krypton-like centre", {{"Kr", 36.0}}, prims, orbitals, -2752.0));
  ASSERT_LT(laplacian, -1e10);
  const auto r = run({"wfn:kr.wfn", "function:rho", "sizegrid:vlow"});
  std::string report;
  expect_normal_end(r, "kr_rho_rho.pop", report);
  const std::string lap = field_after(report, "Laplacian(rho)               ");
  EXPECT_NE(lap.find('E'), std::string::npos) << lap;
  EXPECT_NEAR(*parse_real(lap), laplacian, 1e-6 * std::fabs(laplacian)) << lap;
  EXPECT_NEAR(*parse_real(field_after(report, "L function                   ")), -laplacian, 1e-6 * std::fabs(laplacian));
  EXPECT_NEAR(*parse_real(field_after(report, "Electron Density             ")), density, 1e-6 * density);
}

// One calcium and 110 hydrogen nuclei with one electron (charge +129): the frontier energies of
// -130 and -123.2 hartree give a chemical potential of -126.6, wider than f8.4, and an
// electrophilicity mu^2 / (2 eta) of 1178.5 (with the nucleofugality and electrofugality that add
// it), all written in full.
TEST_F(WideResults, HighlyChargedCluster) {
  std::vector<test::wfn_nucleus> nuclei{{"Ca", 20.0}};
  for (int i = -2; i <= 2 && nuclei.size() < 111; ++i)
    for (int j = -2; j <= 2 && nuclei.size() < 111; ++j)
      for (int k = -2; k <= 2 && nuclei.size() < 111; ++k)
        if (i != 0 || j != 0 || k != 0) nuclei.push_back({"H", 1.0, 2.0 * i, 2.0 * j, 2.0 * k});
  const double eh = -130.0, el = -123.2;
  write_file("cluster.wfn",
             test::wfn_text("Ca H110, charge +129", nuclei, {{1, 1, 2.0}, {1, 1, 0.5}},
                            {{1.0, eh, {test::s_normalisation(2.0), 0.0}}, {0.0, el, {0.0, test::s_normalisation(0.5)}}},
                            -3000.0));
  const auto r = run({"wfn:cluster.wfn", "function:fwv"});
  std::string report;
  expect_normal_end(r, "cluster_rho_rho.pop", report);
  const double mu = (eh + el) / 2, eta = el - eh, omega = mu * mu / (2 * eta + 1e-8);
  const std::pair<const char*, double> rows[] = {
      {" Chemical Potential :", mu},      {" Ionisation Potential (IP):", -eh}, {" Electron Affinity (EA):", -el},
      {" Chemical hardness:", eta},       {" Chemical Softness:", 1 / (eta + 1e-6)}, {" Electrophilicity Index:", omega},
      {" Nucleofugality:", el + omega}, {" Electrofugality:", omega - eh}};
  for (const auto& [head, value] : rows) EXPECT_TRUE(reads_as(field_after(report, head), value)) << head;
  EXPECT_EQ(field_after(report, " Chemical Potential :"), "-126.6000");
  EXPECT_EQ(field_after(report, " Electrophilicity Index:"), "1.178E3");
}

}  // namespace
}  // namespace quorvin
