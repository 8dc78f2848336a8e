// The grid-field driver: thread-count independence, lists on and off, the input-cube case,
// banners, the density with the dual descriptor and core-density functions.
#include <gtest/gtest.h>

#include <cmath>

#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

void water(run_state& s, int threads) {
  load_molecule(s, "h2o");
  set_grid(s, {-5.0, -5.5, -5.2}, 0.17, {59, 63, 61});
  s.general.nbproc = threads;
}

TEST(FieldGrid, CubesAreTheSameForAnyThreadCountAndWithTheListsOff) {
  scratch_dir dir;
  struct run {
    const char* name;
    int threads;
    bool lists;
  };
  for (bool elf : {false, true}) {
    SCOPED_TRACE(elf ? "ELF" : "density");
    std::string first_cube;
    double first_cond = 0.0;
    for (const run& r : {run{"one", 1, true}, run{"sixteen", 16, true}, run{"seven", 7, true},
                         run{"lists_off", 16, false}, run{"lists_off_one", 1, false}}) {
      SCOPED_TRACE(r.name);
      run_state s;
      water(s, r.threads);
      s.general.okelf = elf;
      s.general.okrho = !elf;
      s.general.okkeepngto = r.lists;
      s.general.filecube = std::string(r.name) + ".cube";
      fill(s);
      const std::string cube = read_file(s.general.filecube);
      ASSERT_GT(cube.size(), 1000u);
      const std::size_t body = cube.find('\n', cube.find('\n') + 1);  // after the title line
      if (first_cube.empty()) {
        first_cube = cube.substr(body);
        first_cond = s.general.cond;
        continue;
      }
      // Byte for byte, and the field sum to the last bit: every node is computed alone and the
      // sum runs in node order.
      EXPECT_TRUE(cube.substr(body) == first_cube);
      EXPECT_EQ(s.general.cond, first_cond);
    }
  }
}

TEST(FieldGrid, DensityGridWithTheListsOffTakesEveryPrimitive) {
  run_state kept, off;
  water(kept, 4);
  water(off, 4);
  off.general.okkeepngto = false;
  for (run_state* s : {&kept, &off}) {
    s->general.okelf = true;
    fill(*s);
    fill_density(*s);
  }
  int differ = 0;
  for (std::int64_t n = 0; n < kept.mgrid.npxyz; ++n) {
    const double a = kept.mgrid.grho[n], b = off.mgrid.grho[n];
    if (a != b) ++differ;
    // The screening's effect: a few 1e-6 of the density where it matters, 5e-5 down to 1e-6.
    if (b > 1e-4) {
      ASSERT_NEAR(a, b, 5e-6 * b) << n;
    } else if (b > 1e-6) {
      ASSERT_NEAR(a, b, 5e-5 * b) << n;
    }
  }
  EXPECT_GT(differ, 0);
}

TEST(FieldGrid, WithAnInputCubeOnlyTheScreeningRuns) {
  scratch_dir dir;
  run_state s;
  water(s, 2);
  s.general.okelf = true;
  s.general.okcube = true;
  s.general.filecube = "field.cube";
  std::fill(s.mgrid.grf.begin(), s.mgrid.grf.end(), 3.0f);
  s.general.cond = -1.0;
  fill(s);
  EXPECT_TRUE(std::all_of(s.mgrid.grf.begin(), s.mgrid.grf.end(), [](float v) { return v == 3.0f; }));
  EXPECT_EQ(s.general.cond, -1.0);
  EXPECT_FALSE(std::filesystem::exists("field.cube"));
  EXPECT_FALSE(s.wfn.keep_count.empty());  // the lists are there for the later phases
}

TEST(FieldGrid, BannersAndScreeningMessages) {
  run_state s;
  water(s, 2);
  s.general.okelf = true;
  s.general.okelfexc = true;
  s.general.noquiet = true;
  for (auto& o : s.wfn.mos) o.w = o.occ;
  std::string screen;
  screen_of([&] { screen = fill(s); });
  const std::string start =
      " ELECTRON LOCALIZATION FUNCTION GRID. PLEASE WAIT..\n ELF - DUAL DESCRIPTOR COUPLING GRID. PLEASE WAIT..\n"
      " OPTIMIZED THRESH GTO RADIUS.\n DONE.\n NGTO MAX GRID:";
  EXPECT_EQ(screen.substr(0, start.size()), start);
  EXPECT_NE(screen.find("\n FIRST INIT GTO. DONE.\n"), std::string::npos);

  run_state quiet;
  water(quiet, 2);
  quiet.general.okelf = true;
  EXPECT_EQ(fill(quiet), "");
}

TEST(FieldGrid, DensityWithTheDualDescriptorBesideIt) {
  scratch_dir dir;
  run_state s;
  water(s, 3);
  s.general.okrho = true;
  s.general.okhomo = s.general.oklumo = true;
  s.general.in_name_file = "water";
  s.general.filecube = "water_rho.cube";
  for (auto& o : s.wfn.mos) o.w = 1.0;
  fill(s);
  // The names of the script the run driver writes once the atoms file exists.
  EXPECT_EQ(s.mgrid.filesyntype[0], "water_rho_dd");
  EXPECT_EQ(s.mgrid.filesyntype[1], "water_rho.cube");
  EXPECT_EQ(s.mgrid.filesyntype[2], "water_dd.cube");
  EXPECT_EQ(s.mgrid.filesyntype[3], "water");
  EXPECT_TRUE(s.general.okvmd);
  EXPECT_TRUE(std::filesystem::exists("water_dd.cube"));
  // No virtual orbital in the file: f+ = 0, and with unit weights f- is the density.
  ASSERT_EQ(static_cast<std::int64_t>(s.mgrid.glambda.size()), s.mgrid.npxyz);
  for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) {
    ASSERT_NEAR(s.mgrid.glambda[n], -static_cast<double>(s.mgrid.grf[n]), 1e-7 * s.mgrid.grf[n] + 1e-12) << n;
  }
}

TEST(FieldGrid, CoreDensityIsAddedAndLeftOutOfTheSum) {
  run_state plain, core;
  water(plain, 2);
  water(core, 2);
  for (run_state* s : {&plain, &core}) s->general.okrho = true;
  // One core-density s function on oxygen.
  core.general.ncore = 2;
  core.wfn.ngto_edf = 1;
  cgto c;
  c.alfa = 30.0;
  c.icent = 0;
  c.itype = 1;
  core.wfn.gto_edf = {c};
  core.wfn.mo_edf.creim = {cplx(3.0, 0.0)};
  fill(plain);
  fill(core);
  const atom& o = core.general.atoms[0];
  double added = 0.0;
  for (std::int64_t n = 0; n < core.mgrid.npxyz; ++n) {
    const int i = core.mgrid.ix[n], j = core.mgrid.iy[n], k = core.mgrid.iz[n];
    const auto p = node_xyz(core, i, j, k);
    const double r2 = (p[0] - o.xat) * (p[0] - o.xat) + (p[1] - o.yat) * (p[1] - o.yat) + (p[2] - o.zat) * (p[2] - o.zat);
    const double edf = 3.0 * std::exp(-30.0 * r2);  // the core functions are the density itself
    ASSERT_NEAR(core.mgrid.grf[n], plain.mgrid.grf[n] + edf, 1e-6 * (plain.mgrid.grf[n] + edf) + 1e-9) << n;
    added += static_cast<float>(edf);
  }
  EXPECT_GT(added, 0.0);
  // The field sum is the valence part.
  EXPECT_NEAR(core.general.cond, plain.general.cond, 1e-6 * plain.general.cond);
  EXPECT_NEAR(rho_edf_g(core.wfn, 0, 0, 0), 0.0, 1e-15);
}

}  // namespace
}  // namespace quorvin
