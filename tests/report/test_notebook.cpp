// The Mathematica notebook: its lists are read back here and the density formula it defines is
// evaluated independently against the wavefunction's density; layouts of small hand-made cases.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "fields/field_dispatch.hpp"
#include "fields/point_context.hpp"
#include "fields/wfn_point.hpp"
#include "numerics/text.hpp"
#include "numerics/formatted_io.hpp"
#include "report/notebook.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::rj;
using namespace test;

// A Mathematica number: decimal, or m*^e.
double mathematica_number(const std::string& text) {
  const std::size_t e = text.find("*^");
  const std::optional<double> m = parse_real(text.substr(0, e));
  EXPECT_TRUE(m.has_value()) << text;
  if (e == std::string::npos) return m.value_or(0.0);
  return m.value_or(0.0) * std::pow(10.0, std::stod(text.substr(e + 2)));
}

// The comma-separated items of a flat list "{a,b,...}" (blanks around items removed).
std::vector<std::string> items_of(const std::string& list) {
  EXPECT_EQ(list.front(), '{');
  EXPECT_EQ(list.back(), '}');
  std::vector<std::string> items;
  std::string item;
  for (char c : list.substr(1, list.size() - 2)) {
    if (c == ',') {
      items.emplace_back(quorvin::trim(item));
      item.clear();
    } else {
      item += c;
    }
  }
  items.emplace_back(quorvin::trim(item));
  return items;
}

// The definitions "name:=..." of the notebook, by name.
std::map<std::string, std::string> definitions(const std::string& text) {
  std::map<std::string, std::string> d;
  for (const std::string& line : lines_of(text)) {
    const std::size_t p = line.find(":=");
    if (p != std::string::npos && line.find('[') == std::string::npos) d[line.substr(0, p)] = line.substr(p + 2);
  }
  return d;
}

// The density n[x, y, z] of the notebook's definitions, evaluated from its lists with its own
// formula: sum over orbitals of occ (sum over primitives of c (x - X + 1e-8)^i ... Exp[-a r^2])^2.
struct notebook_density {
  std::vector<int> i, j, k, icent;
  std::vector<double> alpha, occ, rx, ry, rz;
  std::vector<std::vector<double>> c;

  explicit notebook_density(const std::string& text) {
    auto d = definitions(text);
    auto ints = [&](const char* name) {
      std::vector<int> v;
      for (const std::string& s : items_of(d[name])) v.push_back(static_cast<int>(parse_int(s).value_or(-1)));
      return v;
    };
    auto reals = [&](const char* name) {
      std::vector<double> v;
      for (const std::string& s : items_of(d[name])) v.push_back(mathematica_number(s));
      return v;
    };
    i = ints("i"), j = ints("j"), k = ints("k"), icent = ints("icent");
    alpha = reals("alpha"), occ = reals("occ"), rx = reals("Rx"), ry = reals("Ry"), rz = reals("Rz");
    const std::string cs = d["c"];
    for (std::size_t open = cs.find('{', 1); open != std::string::npos; open = cs.find('{', open + 1)) {
      const std::size_t close = cs.find('}', open);
      std::vector<double> row;
      for (const std::string& s : items_of(cs.substr(open, close - open + 1))) row.push_back(mathematica_number(s));
      c.push_back(row);
    }
  }
  double operator()(double x, double y, double z) const {
    double n = 0.0;
    for (std::size_t q = 0; q < c.size(); ++q) {
      double phi = 0.0;
      for (std::size_t mu = 0; mu < alpha.size(); ++mu) {
        const std::size_t a = static_cast<std::size_t>(icent[mu] - 1);
        const double dx = x - rx[a], dy = y - ry[a], dz = z - rz[a];
        phi += c[q][mu] * std::pow(dx + 1e-8, i[mu]) * std::pow(dy + 1e-8, j[mu]) * std::pow(dz + 1e-8, k[mu]) *
               std::exp(-alpha[mu] * (dx * dx + dy * dy + dz * dz));
      }
      n += occ[q] * phi * phi;
    }
    return n;
  }
};

TEST(Notebook, NamesAfterTheWavefunctionFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"mol.wfn", "mol.nb"}, {"dir/mol.wfx", "dir/mol.nb"}, {"mol.wfn   ", "mol.nb"}, {"abc", ".nb"}};
  for (const auto& [wfn, nb] : cases) EXPECT_EQ(notebook_name(wfn), nb) << wfn;
}

TEST(Notebook, WaterDefinesTheWavefunctionsBasisOrbitalsAndDensity) {
  scratch_dir dir;
  run_state s;
  load_molecule(s, "h2o");
  s.wfn.filewfn = "h2o.wfn";
  const std::string screen = console_of([&](console& c) { print_mathematica(s.general, s.wfn, c); });
  EXPECT_EQ(s.wfn.filenb, "h2o.nb");
  EXPECT_EQ(screen, " Data written in the mathematica notebook file: h2o.nb\n\n");
  const std::string text = read_file("h2o.nb");

  // Brackets, braces and parentheses balance.
  for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}, std::pair{'(', ')'}})
    EXPECT_EQ(std::count(text.begin(), text.end(), open), std::count(text.begin(), text.end(), close)) << open;
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "ClearAll[\"Global`*\"]");
  EXPECT_EQ(lines[2], "natoms:=3         ");
  EXPECT_EQ(lines[3], "ngto:=" + std::string("36") + std::string(8, ' '));
  EXPECT_EQ(lines[14], "atom:={O ,H ,H }");
  EXPECT_EQ(lines[18], "n[x_, y_, z_] := Quiet[Sum[occ[[imol]] (phi[x, y, z, imol])^2, {imol, 1, nmol}]]");
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[22], "iat = 1;WriteString[in, natoms, \"\\n \\n\"];While[iat <= natoms,WriteString[in, atom[[iat]] , "
                       "\" \", Rx[[iat]]*ao, \" \", Ry[[iat]]*ao, \" \",Rz[[iat]]*ao, \"\\n\"];iat++]");
  EXPECT_EQ(lines[27], "");

  // The primitive list is the wavefunction's, exponents as read (5484.6717 is not cut to 100).
  const notebook_density nb(text);
  ASSERT_EQ(nb.alpha.size(), static_cast<std::size_t>(s.wfn.ngto));
  ASSERT_EQ(nb.c.size(), static_cast<std::size_t>(s.wfn.nmol));
  for (int mu = 0; mu < s.wfn.ngto; ++mu) {
    const cgto& g = s.wfn.gtos[static_cast<std::size_t>(mu)];
    EXPECT_NEAR(nb.alpha[static_cast<std::size_t>(mu)], g.alfa, 5e-7) << mu;
    EXPECT_EQ(nb.icent[static_cast<std::size_t>(mu)], g.icent + 1);
    const auto& p = s.wfn.ptype[static_cast<std::size_t>(g.itype - 1)];
    EXPECT_EQ(nb.i[static_cast<std::size_t>(mu)], p[0]);
    EXPECT_EQ(nb.j[static_cast<std::size_t>(mu)], p[1]);
    EXPECT_EQ(nb.k[static_cast<std::size_t>(mu)], p[2]);
  }
  EXPECT_NEAR(*std::max_element(nb.alpha.begin(), nb.alpha.end()), 5484.6717, 1e-6);
  for (const auto& row : nb.c) EXPECT_EQ(row.size(), static_cast<std::size_t>(s.wfn.ngto));

  // Its density is the wavefunction's, away from the nuclei (coordinates have four decimals).
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (const auto& p : {std::array<double, 3>{0.3, -0.4, 0.9}, {1.0, 0.2, -0.5}, {-0.8, 0.0, -1.2}, {0.0, 1.5, 0.1}}) {
    const double want = rho_wfn(ctx, ws, p[0], p[1], p[2]);
    EXPECT_NEAR(nb(p[0], p[1], p[2]), want, 2e-4 * want) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST(Notebook, SmallCasesKeepTheirValues) {
  scratch_dir dir;
  run_state s;
  s.general.natoms = 1;
  s.general.atoms.resize(1);
  s.general.atoms[0].name = "He";
  s.general.atoms[0].zat = 0.5;
  s.wfn.filewfn = "he.wfn";
  s.wfn.ngto = 3;
  s.wfn.gtos.resize(3);
  s.wfn.gtos[0].alfa = 250.0;
  s.wfn.gtos[0].itype = 1;
  s.wfn.gtos[1].alfa = 0.0005;   // beyond the six decimals of the field
  s.wfn.gtos[1].itype = 4;
  s.wfn.gtos[2].alfa = 1.5e9;    // beyond its width
  s.wfn.gtos[2].itype = 35;      // yzz... type 35: powers 1, 1, 2
  s.wfn.nmol = 1;
  s.wfn.mos.resize(1);
  s.wfn.mos[0].occ = 2.0f;
  s.wfn.mos[0].cre = {0.5, -12345.678, 1e-3};
  s.wfn.mos[0].cim = {9.0, 9.0, 9.0};  // a spin-orbit function: only the real parts are written
  const std::string text = mathematica_text(s.general, s.wfn);
  const auto d = definitions(text);
  EXPECT_EQ(d.at("i"), "{0,0,1}");
  EXPECT_EQ(d.at("k"), "{0,1,2}");
  EXPECT_EQ(d.at("icent"), "{  1,  1,  1}");
  EXPECT_EQ(d.at("alpha"), "{     250.000000," + rj("5.000000000*^-4", 15) + "," + rj("1.500000000*^9", 15) + "}");
  EXPECT_EQ(d.at("occ"), "{2.0000}");
  EXPECT_EQ(d.at("Rz"), "{    0.5000}");
  EXPECT_EQ(d.at("atom"), "{He}");
  EXPECT_EQ(d.at("c"), "{{   0.5000000000,-1.234567800*^4,   0.0010000000}}");
  EXPECT_DOUBLE_EQ(mathematica_number("-1.234567800*^4"), -12345.678);

  // A quiet run writes the notebook and says nothing.
  EXPECT_EQ(console_of([&](console& c) { print_mathematica(s.general, s.wfn, c); }, true), "");
  EXPECT_EQ(read_file("he.nb"), text);
  // Empty lists stay lists.
  s.wfn.nmol = 0;
  EXPECT_EQ(definitions(mathematica_text(s.general, s.wfn)).at("c"), "{}");
}

}  // namespace
}  // namespace quorvin
