// The orbital-weighted ELF (`function:elx`) without `fukui:`: every occupied orbital takes the
// weight 1, so the field is the ELF formula of the occupied orbitals (the density of unit
// weights, half the density of a closed shell, with the ordinary Pauli term), and a run on a
// wavefunction without virtual orbitals ends normally with the basins of water.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fields/elf_point.hpp"
#include "fields/point_context.hpp"
#include "fields/wfn_point.hpp"
#include "reactivity/frontier.hpp"
#include "state/run_state.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// ELF at a point from its density and the Pauli part chi^2 of the uniform-gas ratio:
// 1 / (1 + 1e-10 + floor(rho) + pauli), floor(rho) = 9.998370103921651e-11 / rho^(10/3).
double floor_term(double rho) { return 9.998370103921651e-11 / std::pow(rho, 10.0 / 3.0); }

TEST(OrbitalWeightedElf, UnitWeightsGiveTheElfOfTheOccupiedOrbitals) {
  run_state s;
  test::load_molecule(s, "h2o");
  // The ordinary ELF and the density first.
  s.general.okelf = true;
  struct sample {
    double x, y, z, elf, rho;
  };
  std::vector<sample> points;
  {
    const field_context ctx(s);
    point_workspace ws(ctx);
    for (const double t : {-1.0, -0.4, 0.1, 0.5, 1.2, 2.0})
      for (const double y : {0.0, 0.7}) {
        const atom& o = s.general.atoms[0];
        const atom& h = s.general.atoms[1];
        const double x = o.xat + t * (h.xat - o.xat), z = o.zat + t * (h.zat - o.zat);
        points.push_back({x, y, z, elf_wfn(ctx, ws, x, y, z), rho_wfn(ctx, ws, x, y, z)});
      }
  }
  // The weights of the orbital-weighted ELF: no side asked, no virtual orbital in the file.
  s.general.okelfexc = true;
  std::ostringstream report;
  test::console_of([&](console& c) { read_wfn_homolumo(s.general, s.wfn, c, &report); }, true);
  for (int i = 0; i < s.wfn.nmol; ++i) EXPECT_EQ(s.wfn.mos[static_cast<std::size_t>(i)].w, 1.0) << i;
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (const sample& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
    ASSERT_GT(p.rho, 1e-3);
    // The density of the unit weights is half the closed-shell density ...
    EXPECT_NEAR(rho_wfn(ctx, ws, p.x, p.y, p.z), 0.5 * p.rho, 1e-12 * p.rho);
    // ... and the Pauli term is the ordinary one: chi^2 scales with rho^(-16/3).
    const double pauli = 1.0 / p.elf - 1.0000000001 - floor_term(p.rho);
    const double expected = 1.0 / (1.0000000001 + floor_term(0.5 * p.rho) + std::pow(2.0, 16.0 / 3.0) * pauli);
    EXPECT_NEAR(elf_wfn(ctx, ws, p.x, p.y, p.z), expected, 1e-9);
  }
}

TEST(OrbitalWeightedElf, WaterRunWithoutFukuiEndsNormally) {
  // Both integrations: the populations are those of the density of the occupations (the
  // numerical cell rules once sampled the half density of the unit weights).
  for (const char* integration : {"int:analytical", "int:numerical"}) {
    SCOPED_TRACE(integration);
    test::scratch_dir dir;
    std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    const test::run_result r = test::run_program(
        QUORVIN2_EXE, {"wfn:h2o.wfn", "function:elx", "sizegrid:low", "proc:4", "quiet", integration});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" Normal Termination."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("too many"), std::string::npos);
    const std::string pop = test::read_file("h2o_elf_elf.pop");
    // The weight table lists the five occupied orbitals with weight 1; the LUMO has no energy.
    EXPECT_NE(pop.find(" HOMO Orbital:     5  Energy=   -0.4982\n LUMO Orbital:     6\n"), std::string::npos);
    EXPECT_NE(pop.find(" HOMO:    5       2.00              1.000000             1.0000\n"), std::string::npos);
    // The basins of water's ELF: one core, two bonds, two lone pairs; every electron in one.
    std::vector<double> p;
    std::vector<std::string> names;
    bool inside = false;
    for (const std::string& line : test::lines_of(pop)) {
      if (line == "  Populations") inside = true;
      if (!inside || line.size() < 40 || line[0] != ' ' || line.find("basin") != std::string::npos) continue;
      if (line.rfind(" Total population", 0) == 0) break;
      std::istringstream in(line);
      std::vector<std::string> items;
      for (std::string item; in >> item;) items.push_back(item);
      if (items.size() != 5) continue;
      names.push_back(items[1]);
      p.push_back(parse_real(items[3]).value_or(NAN));
    }
    ASSERT_EQ(names, (std::vector<std::string>{"C(O1)", "V(H2,O1)", "V(H3,O1)", "V(O1)", "V(O1)"}));
    double total = 0.0;
    for (const double v : p) total += v;
    EXPECT_NEAR(total, 10.0, 3e-3);
    EXPECT_NEAR(p[0], 2.1, 0.2);
    EXPECT_NEAR(p[1], 1.6, 0.1);
    EXPECT_NEAR(p[3], 2.3, 0.1);
  }
}

}  // namespace
}  // namespace quorvin
