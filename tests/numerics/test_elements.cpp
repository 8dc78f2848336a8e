// Element tables, symbol lookups and the molecular centres.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "grid/grid_model.hpp"
#include "numerics/centres.hpp"
#include "numerics/elements.hpp"

namespace quorvin {
namespace {

TEST(Elements, ExactSymbolLookup) {
  // Only the first two characters count, so "Clx" is still 17, and a lone "C" matches its padded
  // form. Case and leading blanks matter, and anything unmatched gives 0.
  const std::pair<const char*, int> cases[] = {
      {"V ", 23}, {"Cl", 17}, {"Lr", 103}, {"H ", 1}, {"C", 6}, {"CL", 0}, {"cl", 0},
      {" C", 0},  {"X ", 0},  {"  ", 0},   {"", 0},   {"Clx", 17}};
  for (const auto& [symbol, z] : cases) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(nuclear_charge(symbol), z);
  }
  // Names are two characters wide, padded with a blank. Numbers outside 1..103 give "X ", which
  // maps back to 0, so the round trip below covers 1..103 only.
  EXPECT_EQ(nuclear_name(0), "X ");
  EXPECT_EQ(nuclear_name(1), "H ");
  EXPECT_EQ(nuclear_name(23), "V ");
  EXPECT_EQ(nuclear_name(103), "Lr");
  EXPECT_EQ(nuclear_name(104), "X ");
  EXPECT_EQ(nuclear_name(-1), "X ");
  for (int z = 1; z <= 103; ++z) ASSERT_EQ(nuclear_charge(nuclear_name(z)), z);
}

// The file readers match symbols whatever their letter case and padding, and
// can tell an unknown symbol.
TEST(Elements, SymbolsInAnyCase) {
  // Unlike nuclear_charge, this lookup rejects "Clx" instead of cutting it to two letters, and
  // reports failure as an empty optional rather than 0. Outer blanks are dropped, but "C 1" with
  // an inner one fails.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"CL", 17}, {"cl", 17},  {"Cl", 17}, {"cL", 17}, {" v", 23},         {"V ", 23},
      {"c", 6},   {" Fe ", 26}, {"LR", 103}, {"X", std::nullopt}, {"Xx", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"Clx", std::nullopt}, {"1", std::nullopt},
      {"C 1", std::nullopt}};
  for (const auto& [symbol, z] : cases) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(element_number(symbol), z);
  }
  for (int z = 1; z <= 103; ++z) {
    std::string up(nuclear_name(z)), low(nuclear_name(z));
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(element_number(up), z) << up;
    ASSERT_EQ(element_number(low), z) << low;
  }
}

TEST(Elements, MassesAndRadii) {
  // Masses are compared exactly as floats, and number 0 gets mass 1. They need not rise with the
  // atomic number: 101 has 256 but 102 has 254.
  EXPECT_EQ(massatom(0), 1.0f);
  EXPECT_EQ(massatom(1), 1.008f);
  EXPECT_EQ(massatom(6), 12.01f);
  EXPECT_EQ(massatom(7), 14.003f);
  EXPECT_EQ(massatom(8), 15.99f);
  EXPECT_EQ(massatom(53), 126.9f);
  EXPECT_EQ(massatom(101), 256.0f);
  EXPECT_EQ(massatom(102), 254.0f);
  EXPECT_EQ(massatom(103), 257.0f);

  // This is 0.31f widened to double. The radii carry single-precision rounding, so comparing with
  // the double 0.31 would fail.
  EXPECT_EQ(radius_synaptic(1), 0.3100000023841858);
  EXPECT_EQ(radius_synaptic(6), static_cast<double>(0.76f));
  EXPECT_EQ(radius_synaptic(57), static_cast<double>(1.95f));
  EXPECT_EQ(radius_synaptic(65), 2.0);
  EXPECT_EQ(radius_synaptic(80), static_cast<double>(1.45f));
  EXPECT_EQ(radius_synaptic(81), static_cast<double>(1.9f));
  EXPECT_EQ(radius_synaptic(96), static_cast<double>(1.2f));
  EXPECT_EQ(radius_synaptic(97), static_cast<double>(2.8f));
  EXPECT_EQ(radius_synaptic(120), static_cast<double>(2.8f));
}

atom make_atom(int z, double x, double y, double zc, double mass, double charge) {
  atom a;
  a.z = z;
  a.xat = x, a.yat = y, a.zat = zc;
  a.mass = mass;
  a.charge = charge;
  return a;
}

// The hydrogens' x coordinates cancel, their y coordinates add up to 2.2 and their z coordinates
// to 0.2; the expected centres and dipoles below rest on these sums.
general_record water() {
  general_record g;
  g.atoms = {make_atom(8, 0, 0, 0, 15.99, 8), make_atom(1, 1.43, 1.1, 0, 1.008, 1),
             make_atom(1, -1.43, 1.1, 0.2, 1.008, 1)};
  g.natoms = 3;
  return g;
}

TEST(Centres, ChargeAndMassCentres) {
  // With no atoms both centres must come out as zero, not as the result of 0/0.
  general_record empty;
  cdc(empty);
  cdm(empty);
  EXPECT_EQ(empty.center_charge, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(empty.center_mass, (std::array<double, 3>{0, 0, 0}));

  general_record dummy;
  // An atom without charge at (1, 2, 3) must not pull the charge centre away from the origin.
  dummy.atoms = {make_atom(0, 1, 2, 3, 1, 0)};
  dummy.natoms = 1;
  cdc(dummy);
  EXPECT_EQ(dummy.center_charge, (std::array<double, 3>{0, 0, 0}));

  auto g = water();
  cdc(g);
  EXPECT_NEAR(g.center_charge[0], 0.0, 1e-15);
  // The 1e-10 belongs to the expected result: it shifts the quotient 0.22 by about 2e-12, far more
  // than the tolerance of 1e-15.
  EXPECT_NEAR(g.center_charge[1], 2.2 / (10 + 1e-10), 1e-15);
  EXPECT_NEAR(g.center_charge[2], 0.2 / (10 + 1e-10), 1e-15);
  cdm(g);
  const double m = 15.99 + 2 * 1.008;
  // The oxygen at the origin adds only mass: y = 2.2176 / 18.006, about 0.123.
  EXPECT_NEAR(g.center_mass[1], 1.008 * 2.2 / m, 1e-12);
  EXPECT_NEAR(g.center_mass[2], 1.008 * 0.2 / m, 1e-12);
}

TEST(Centres, FragmentCentres) {
  auto g = water();
  // cdm has to run first, because the fragment centres are compared with g.center_mass.
  cdm(g);
  supermolecule_record s;
  // ma counts the leading atoms that form fragment A. At 0, A is empty and its centre is zero,
  // while B is the whole molecule; ma = 3 below is the mirror case.
  s.ma = 0;
  cdm_ab(g, s);
  EXPECT_EQ(s.cdmax, 0.0);
  EXPECT_EQ(s.cdmaz, 0.0);
  EXPECT_NEAR(s.cdmbx, g.center_mass[0], 1e-12);
  EXPECT_NEAR(s.cdmby, g.center_mass[1], 1e-12);
  EXPECT_NEAR(s.cdmbz, g.center_mass[2], 1e-12);
  s.ma = 1;  // A is the oxygen, B the two hydrogens
  cdm_ab(g, s);
  EXPECT_EQ(s.cdmay, 0.0);
  EXPECT_NEAR(s.cdmbx, 0.0, 1e-12);
  EXPECT_NEAR(s.cdmby, 1.1, 1e-9);
  EXPECT_NEAR(s.cdmbz, 0.1, 1e-9);
  s.ma = 3;
  cdm_ab(g, s);
  EXPECT_EQ(s.cdmbx, 0.0);
  EXPECT_NEAR(s.cdmay, g.center_mass[1], 1e-12);
}

TEST(Centres, ElectronCountAndGridDipole) {
  auto g = water();
  mgrid_record grid;
  EXPECT_EQ(numerical_charge(g, grid), 10.0);
  // A nonzero total_charge is returned as it stands; at zero the count comes from the nuclear
  // charges, 8 + 1 + 1.
  g.total_charge = 18.0;
  EXPECT_EQ(numerical_charge(g, grid), 18.0);
  g.total_charge = 0.0;
  g.cond = -2.0;
  grid.dv = 0.5;
  // 10 + (-2.0 * 0.5) = 9: cond is scaled by the volume element dv.
  EXPECT_EQ(numerical_charge(g, grid), 9.0);

  // Zero field: the nuclear dipole alone (weighted by charge).
  grid.npx = 3, grid.npy = 4, grid.npz = 5;
  grid.npxyz = 60;
  grid.grf.assign(60, 0.0f);
  // The third step vector leans along x, so a node's x depends on k as well as i. dv stays at the
  // 0.5 set above and is not the volume these steps span.
  grid.sx = {0.5, 0, 0}, grid.sy = {0, 0.25, 0}, grid.sz = {0.1, 0, 0.75};
  g.xorigin = -1.0, g.yorigin = 0.0, g.zorigin = 1.0;
  auto mu = numerical_dipole(g, grid);
  EXPECT_NEAR(mu[0], 0.0, 1e-12);
  EXPECT_NEAR(mu[1], 2.2, 1e-12);
  EXPECT_NEAR(mu[2], 0.2, 1e-12);
  EXPECT_NEAR(mu[3], std::hypot(2.2, 0.2), 1e-12);

  // One node of field 2 at (i, j, k) = (1, 2, 3): position origin + i sx + j sy + k sz, in
  // single precision as (k sz + origin) + (i sx + j sy), the way the grid's node coordinates
  // give it: x = (3 * 0.1f - 1) + 0.5 = -0.19999999 (not the float nearest to -0.2).
  grid.grf[(1 * 4 + 2) * 5 + 3] = 2.0f;
  mu = numerical_dipole(g, grid);
  const float x = (3.0f * 0.1f + -1.0f) + (1.0f * 0.5f + 2.0f * 0.0f);
  // Guards the test itself: if x rounded to -0.2f, the exact comparison below could not tell the
  // two orders of addition apart.
  ASSERT_NE(x, -0.2f);
  const double y = 2 * 0.25, z = 1.0 + 3 * 0.75;
  // Electrons count negatively: nuclear part minus dv times the sum of field times position. Only
  // the position is single precision; the products are formed in double.
  EXPECT_EQ(mu[0], 0.0 - 0.5 * (2.0 * static_cast<double>(x)));
  EXPECT_NEAR(mu[1], 2.2 - 0.5 * 2 * y, 1e-12);  // 0.5 and 3.25 are floats already
  EXPECT_NEAR(mu[2], 0.2 - 0.5 * 2 * z, 1e-12);
  // Every node of a field agrees with the grid's own node coordinates grx, gry, grz.
  for (std::size_t n = 0; n < 60; ++n) grid.grf[n] = 0.01f * static_cast<float>(n % 7) + 0.003f;
  grid.ix.resize(60), grid.iy.resize(60), grid.iz.resize(60);
  std::array<double, 3> sum{};
  for (int n = 0; n < 60; ++n) {
    // These three lines undo the flat index: n = 33 gives 33 / 20 = 1, (33 / 5) % 4 = 2 and 33 % 5
    // = 3.
    grid.ix[static_cast<std::size_t>(n)] = n / 20;
    grid.iy[static_cast<std::size_t>(n)] = (n / 5) % 4;
    grid.iz[static_cast<std::size_t>(n)] = n % 5;
    const double f = grid.grf[static_cast<std::size_t>(n)];
    sum[0] += f * grx(g, grid, n);
    sum[1] += f * gry(g, grid, n);
    sum[2] += f * grz(g, grid, n);
  }
  mu = numerical_dipole(g, grid);
  // Exact equality holds only if numerical_dipole adds the nodes in the same order, in double, and
  // multiplies by dv last.
  EXPECT_EQ(mu[0], 0.0 - 0.5 * sum[0]);
  EXPECT_EQ(mu[1], 2.2 - 0.5 * sum[1]);
  EXPECT_EQ(mu[2], 0.2 - 0.5 * sum[2]);

  general_record proton;
  proton.atoms = {make_atom(1, 0, 0, 0, 1.008, 1)};
  proton.natoms = 1;
  // The field is cleared because the grid still holds the values of the previous check; a proton
  // at the origin then leaves all four entries, the length included, at exactly zero.
  grid.grf.assign(60, 0.0f);
  mu = numerical_dipole(proton, grid);
  EXPECT_EQ(mu, (std::array<double, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace quorvin
