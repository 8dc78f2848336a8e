// Ring-shaped and other degenerate maxima of ELF: the climb to a maximum, the classification of
// flat maxima, the ridge that tells one degenerate maximum from two distinct ones, the merge of
// the attractors of a ring into one basin, whole runs on N2, O2, ethylene and water against the
// populations of an independent program, and the basins of O2, N2 and LiH on every assignment
// route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "support/test_support.hpp"
#include "topology/assignment.hpp"
#include "topology/basin_test_grid.hpp"
#include "topology/cp_filters.hpp"
#include "topology/topology_test_util.hpp"

namespace quorvin {
namespace {

constexpr double bohr_per_angstrom = 1.0 / 0.52917706;

// The ELF of a molecule of tests/data, loaded in process, inside an analysis box of +-10 bohr.
struct elf_molecule {
  explicit elf_molecule(const std::string& name, bool unrestricted = false) {
    test::load_molecule(s, name, false, unrestricted);
    general_record& g = s.general;
    g.okelf = true;
    g.xmin = g.ymin = g.zmin = -10.0;
    g.xmax = g.ymax = g.zmax = 10.0;
  }
  run_state s;
};

double radial(const vec3& p) { return std::hypot(p[0], p[1]); }

critical_points point_at(const vec3& p) {
  critical_points c;
  c.x = p[0];
  c.y = p[1];
  c.z = p[2];
  return c;
}

// O2 (UHF): every lone pair of an oxygen is a ring about the axis (z), radius 0.9221 bohr, at
// |z| = 1.6606 bohr. The field is invariant under rotations about the axis, so the ring's value
// is the same at every angle.
TEST(RingMaxima, ClimbEndsOnTheLonePairRingOfDioxygen) {
  elf_molecule o2("o2", true);
  const field_context ctx(o2.s);
  point_workspace ws(ctx);
  for (const vec3& start : {vec3{0.0, 0.0, 1.6606}, vec3{0.3, 0.1, 1.5}, vec3{0.0, 0.0, 2.2}, vec3{0.9, 0.05, 1.8}}) {
    SCOPED_TRACE(start[0] + start[1] + start[2]);
    const newton_result r = climb_to_maximum(ctx, ws, start);
    EXPECT_FALSE(r.stopped);
    EXPECT_LE(r.norm, o2.s.general.norm_max);
    EXPECT_NEAR(radial(r.p), 0.9221, 2e-3);
    EXPECT_NEAR(r.p[2], 1.6606, 2e-3);
    // The same value a quarter turn and a third of a turn further round.
    const double angle = std::atan2(r.p[1], r.p[0]);
    for (const double turn : {M_PI / 2, 2 * M_PI / 3}) {
      const double rr = radial(r.p);
      EXPECT_NEAR(eval(ctx, ws, rr * std::cos(angle + turn), rr * std::sin(angle + turn), r.p[2]), r.f, 1e-7);
    }
    // A degenerate attractor with one flat direction (along the ring).
    critical_points c = point_at(r.p);
    cp_type(ctx, ws, c);
    EXPECT_EQ(c.sign, -3);
    EXPECT_EQ(c.sym, 1);
  }
  // The bond maximum at the centre is a point maximum: the climb does not move from it.
  const newton_result centre = climb_to_maximum(ctx, ws, {0.0, 0.0, 0.0});
  EXPECT_EQ(centre.steps, 0);
}

// N2: the bond maximum is a ring of radius 0.05 bohr round the axis, 1e-6 above the axis point,
// where two curvatures are upward by 7e-4 of the third: a flat top, itself an attractor.
TEST(RingMaxima, FlatTopOfTheDinitrogenBondIsAnAttractor) {
  elf_molecule n2("n2");
  const field_context ctx(n2.s);
  point_workspace ws(ctx);
  critical_points axis = point_at({0.0, 0.0, 0.0});
  cp_type(ctx, ws, axis);
  EXPECT_GT(axis.eigen[1], 0.0);  // (3,+1) by the signs of its eigenvalues
  EXPECT_EQ(axis.sign, -3);
  EXPECT_EQ(axis.sym, 2);
  const newton_result r = climb_to_maximum(ctx, ws, {0.2, 0.1, 0.1});
  EXPECT_LE(r.norm, n2.s.general.norm_max);
  EXPECT_NEAR(r.p[2], 0.0, 1e-3);
  EXPECT_LT(radial(r.p), 0.1);
  EXPECT_GE(r.f, eval(ctx, ws, 0.0, 0.0, 0.0));
  EXPECT_LT(r.f - eval(ctx, ws, 0.0, 0.0, 0.0), 1e-5);
  // The lone pairs on the axis are point maxima, however soft (curvatures of -0.04).
  critical_points lone = point_at(climb_to_maximum(ctx, ws, {0.0, 0.1, 2.0}).p);
  cp_type(ctx, ws, lone);
  EXPECT_EQ(lone.sign, -3);
  EXPECT_EQ(lone.sym, 3);
  EXPECT_NEAR(lone.z, 2.3021, 1e-3);
}

// The ridge between two ring points follows the ring; between distinct maxima it crosses their
// pass, which newton_raphson finds independently as a (3,-1) point.
TEST(RingMaxima, RidgeFollowsRingsAndCrossesPasses) {
  {
    elf_molecule o2("o2", true);
    const field_context ctx(o2.s);
    point_workspace ws(ctx);
    const vec3 a{0.9221, 0.0, 1.6606}, b{0.0, 0.9221, 1.6606}, c{-0.9221, 0.0, 1.6606};
    const double ring = eval(ctx, ws, a[0], a[1], a[2]);
    for (const vec3* other : {&b, &c}) {
      const ridge_path r = ridge_between(ctx, ws, a, *other, 0.05, 0.0);
      EXPECT_GT(r.low, ring - 1e-3 * ring);
      ASSERT_FALSE(r.points.empty());
      for (const vec3& p : r.points) EXPECT_NEAR(radial(p), 0.9221, 0.06);
    }
    const ridge_path quarter = ridge_between(ctx, ws, a, b, 0.05, 0.0);
    EXPECT_NEAR(quarter.low, ring, 1e-6);
  }
  struct pass_case {
    const char* molecule;
    vec3 a, b;        // the two maxima (bohr)
    vec3 pass_start;  // a start of newton_raphson near their pass
    double dip;       // the pass below the lower maximum, share of it
  };
  // Water's lone pairs (pass above the oxygen on the bisector) and ethylene's two V(C,C) above and
  // below the molecular plane (pass at the middle of the C=C bond).
  const pass_case cases[] = {{"h2o", {0.0, 0.891795, 0.868877}, {0.0, -0.891795, 0.868877}, {0.0, 0.0, 1.25}, 0.0125},
                             {"c2h4", {0.0, 0.0, 0.666359}, {0.0, 0.0, -0.666359}, {0.0, 0.0, 0.05}, 0.0094}};
  for (const pass_case& p : cases) {
    SCOPED_TRACE(p.molecule);
    elf_molecule m(p.molecule);
    const field_context ctx(m.s);
    point_workspace ws(ctx);
    const newton_result pass = newton_raphson(ctx, ws, p.pass_start);
    ASSERT_LE(pass.norm, 1e-5);
    critical_points c = point_at(pass.p);
    cp_type(ctx, ws, c);
    EXPECT_EQ(c.sign, -1);
    const double lower = std::min(eval(ctx, ws, p.a[0], p.a[1], p.a[2]), eval(ctx, ws, p.b[0], p.b[1], p.b[2]));
    const ridge_path r = ridge_between(ctx, ws, p.a, p.b, 0.05, 0.0);
    EXPECT_NEAR(r.low, pass.f, 1e-6);
    EXPECT_NEAR((lower - r.low) / lower, p.dip, 5e-4);
    EXPECT_GT((lower - r.low) / lower, 4 * degenerate_dip);
    // With the merge's floor the walk stops at the first vertex below it.
    const ridge_path stopped = ridge_between(ctx, ws, p.a, p.b, 0.05, lower * (1.0 - degenerate_dip));
    EXPECT_LT(stopped.low, lower * (1.0 - degenerate_dip));
    EXPECT_LT(stopped.points.size(), r.points.size());
  }
}

// A field known in closed form on a grid (its spline read as ELF): a ring of 36 Gaussians of
// radius 1 in the plane z = 0 (a crest of constant height 0.81 at radius ring_crest) and two
// Gaussians on the axis above it, 0.8 bohr apart, whose pass lies 2% below them.
std::vector<test::gaussian> ring_and_pair_centres() {
  std::vector<test::gaussian> centres;
  for (int k = 0; k < 36; ++k) {
    const double t = 2.0 * M_PI * k / 36.0;
    centres.push_back({0.16, std::cos(t), std::sin(t), 0.0, 4.0});
  }
  centres.push_back({0.8, 0.0, 0.0, 1.4, 4.0});
  centres.push_back({0.8, 0.0, 0.0, 2.2, 4.0});
  return centres;
}
test::gaussian_grid ring_and_pair() {
  return test::gaussian_grid(ring_and_pair_centres(), {-2.0, -2.0, -1.0}, {41, 41, 41}, 0.1);
}
// The grid's field read as ELF, without nuclei: every attractor may merge.
void as_elf(test::gaussian_grid& t) {
  general_record& g = t.rs.general;
  g.okrho = false;
  g.okelf = true;
  g.natoms = 0;
  g.atoms.clear();
}

// Radius of the crest of the ring of ring_and_pair (a scan of the closed form along x).
double ring_crest(const test::gaussian_grid& t) {
  double best = 0.0, at = 0.0;
  for (int k = 0; k <= 400; ++k) {
    const double x = 0.8 + 0.001 * k, v = t.value({x, 0.0, 0.0});
    if (v > best) {
      best = v;
      at = x;
    }
  }
  return at;
}

TEST(RingMaxima, AttractorsOfARingMergeIntoOneBasin) {
  auto t = ring_and_pair();
  as_elf(t);
  const double crest = ring_crest(t);
  // Six points round the ring, the pair, listed by decreasing value.
  struct entry {
    vec3 p;
    const char* name;
  };
  std::vector<entry> list = {{{0.0, 0.0, 1.42}, "top"}, {{0.0, 0.0, 2.18}, "upper"}};
  for (int k = 0; k < 6; ++k)
    list.push_back({{crest * std::cos(k * M_PI / 3), crest * std::sin(k * M_PI / 3), 0.0}, "ring"});
  // The pass between the pair, as a list of an earlier run might hold it: it joins neither.
  list.push_back({{0.0, 0.0, 1.8}, "pass"});
  t.rs.qct.attractor.assign(list.size() + 1, critical_points{});
  for (std::size_t b = 0; b < list.size(); ++b) {
    critical_points& c = t.rs.qct.attractor[b + 1];
    c = point_at(list[b].p);
    c.name = list[b].name;
    c.synaptic = static_cast<int>(b) + 1;
  }
  t.rs.mgrid.nbas = static_cast<int>(list.size());
  t.screen.set_quiet(false);
  std::vector<std::int32_t> before;  // codes of the nodes before the merged basins are joined
  {
    const field_context fields(t.rs);
    assignment a(t.rs.general, t.rs.mgrid, t.rs.qct, fields, t.report, t.screen, 2);
    merge_circular(a);
    // The assignment runs with every attractor: here each node takes the nearest one.
    ASSERT_EQ(t.rs.mgrid.nbas, 9);
    t.rs.qct.bas.assign(10, basin{});
    for (int b = 1; b <= 9; ++b) {
      t.rs.qct.bas[b].xbas = t.rs.qct.attractor[b].x;
      t.rs.qct.bas[b].ybas = t.rs.qct.attractor[b].y;
      t.rs.qct.bas[b].zbas = t.rs.qct.attractor[b].z;
    }
    nearest_attractor_pass(a);
    before = t.codes();
    join_merged_basins(a);
  }
  // The pair stays two attractors; the ring keeps its first point at its place.
  ASSERT_EQ(t.rs.mgrid.nbas, 4);
  EXPECT_EQ(t.rs.qct.attractor[4].name, "pass");
  EXPECT_EQ(t.rs.qct.attractor[4].synaptic, 9);
  EXPECT_EQ(t.rs.qct.attractor[1].name, "top");
  EXPECT_EQ(t.rs.qct.attractor[2].name, "upper");
  EXPECT_EQ(t.rs.qct.attractor[3].name, "ring");
  EXPECT_EQ(t.rs.qct.attractor[3].synaptic, 3);
  EXPECT_NEAR(t.rs.qct.attractor[3].x, crest, 1e-12);
  EXPECT_NE(t.screen_text.str().find(
                " 6 attractors on degenerate maxima (rings, plateaus) merged into 1: 4 basins in all.\n"),
            std::string::npos);
  EXPECT_NE(t.screen_text.str().find(" Basins.\n 1 top             \n 2 upper           \n 3 ring            \n"
                                     " 4 pass            \n"),
            std::string::npos);
  // The ring's basin is the union of the basins of its six points, and holds the whole crest; the
  // other basins keep their nodes.
  const std::int32_t joined[10] = {0, 1, 2, 3, 3, 3, 3, 3, 3, 4};
  const std::vector<std::int32_t> after = t.codes();
  const mgrid_record& m = t.rs.mgrid;
  int crest_nodes = 0;
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    ASSERT_EQ(after[static_cast<std::size_t>(n)], joined[before[static_cast<std::size_t>(n)]]);
    const auto p = t.position(n);
    if (std::fabs(std::hypot(p[0], p[1]) - crest) < 0.05 && std::fabs(p[2]) < 0.05) {
      ++crest_nodes;
      EXPECT_EQ(after[static_cast<std::size_t>(n)], 3) << p[0] << " " << p[1] << " " << p[2];
    }
  }
  EXPECT_GT(crest_nodes, 50);
}

TEST(RingMaxima, NothingMergesOutsideElfOrBelowTheSpuriousThreshold) {
  // Three points of the ring: a field that is not ELF-type merges only the flat entries of its
  // list (none here); an ELF field merges no point where it is at most th_spurious.
  for (const bool elf : {true, false}) {
    SCOPED_TRACE(elf);
    auto t = ring_and_pair();
    as_elf(t);
    const double crest = ring_crest(t);
    t.rs.general.okelf = elf;
    t.rs.general.okrho = !elf;
    if (elf) t.rs.qct.th_spurious = 0.9;  // above the crest
    t.rs.qct.attractor.assign(4, critical_points{});
    for (int k = 0; k < 3; ++k) {
      critical_points& c = t.rs.qct.attractor[static_cast<std::size_t>(k) + 1];
      c = point_at({crest * std::cos(k * 0.3), crest * std::sin(k * 0.3), 0.0});
      c.sym = 3;
    }
    t.rs.mgrid.nbas = 3;
    const field_context fields(t.rs);
    assignment a(t.rs.general, t.rs.mgrid, t.rs.qct, fields, t.report, t.screen, 2);
    merge_circular(a);
    EXPECT_EQ(t.rs.mgrid.nbas, 3);
    for (const grid_point& p : t.rs.mgrid.gr) ASSERT_EQ(p.code, 0);
  }
}

// ---- whole runs ----

// One basin line of the population table: label, volume, population.
struct basin_line {
  std::string label;
  double volume, population;
};

// Blank-separated words of a line (labels such as V(N1,N2) hold a comma).
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<basin_line> population_table(const std::string& report) {
  std::vector<basin_line> out;
  bool inside = false;
  for (const std::string& line : test::lines_of(report)) {
    if (line.rfind("  basin ", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    const std::vector<std::string> items = words(line);
    if (items.size() >= 4 && parse_int(items[0])) {
      out.push_back({items[1], parse_real(items[2]).value_or(NAN), parse_real(items[3]).value_or(NAN)});
    } else if (!out.empty()) {
      break;
    }
  }
  return out;
}

// Attractor lines of a list file: label, position (bohr), flat-direction count.
struct listed_point {
  std::string label;
  vec3 p;
  int sym;
};

std::vector<listed_point> attractor_file(const std::string& name) {
  std::vector<listed_point> out;
  const auto lines = test::lines_of(test::read_file(name));
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const auto items = list_items(lines[i]);
    if (items.size() < 6) continue;
    out.push_back({items[0],
                   {*parse_real(items[1]) * bohr_per_angstrom, *parse_real(items[2]) * bohr_per_angstrom,
                    *parse_real(items[3]) * bohr_per_angstrom},
                   static_cast<int>(*parse_int(items[4]))});
  }
  return out;
}

class RingRuns : public ::testing::Test {
 protected:
  test::run_result run(const std::string& file, std::vector<std::string> args) {
    if (!std::filesystem::exists(file)) {
      const std::string mol = file.substr(0, file.find_first_of("_."));
      std::filesystem::copy_file(test::data_path(mol + "/" + file), file);
    }
    args.insert(args.begin(), "wfn:" + file);
    return test::run_program(QUORVIN2_EXE, args);
  }
  test::scratch_dir dir_;
};

// Every node of a core basin C(..) lies within 1.5 bohr of the core's attractor; a node that no
// ascent reaches follows its neighbours, so no core grows past the valence shell around it.
void expect_compact_cores(const topology_test::basin_file& f) {
  for (std::size_t p = 0; p < f.codes.size(); ++p) {
    const int c = f.codes[p];
    if (c < 1 || f.names[static_cast<std::size_t>(c) - 1].rfind("C(", 0) != 0) continue;
    const auto x = f.position(p);
    const auto& a = f.attractors[static_cast<std::size_t>(c) - 1];
    ASSERT_LT(std::hypot(x[0] - a[0], x[1] - a[1], x[2] - a[2]), 1.5) << f.names[static_cast<std::size_t>(c) - 1];
  }
}

// The nodes of basin `code` more than 3 bohr from the z axis, counted in eight sectors of 45
// degrees about it: a molecule along z shares its far field alike all round (up to the grid's own
// difference between the x and y steps).
void expect_axial_far_field(const topology_test::basin_file& f, int code) {
  std::array<double, 8> sector{};
  for (std::size_t p = 0; p < f.codes.size(); ++p) {
    if (f.codes[p] != code) continue;
    const auto x = f.position(p);
    if (std::hypot(x[0], x[1]) <= 3.0) continue;
    sector[static_cast<std::size_t>(std::floor((std::atan2(x[1], x[0]) + M_PI) / (M_PI / 4))) % 8] += 1.0;
  }
  const auto [lo, hi] = std::minmax_element(sector.begin(), sector.end());
  EXPECT_GT(*lo, 0.0);
  EXPECT_LT(*hi, 1.03 * *lo) << f.names[static_cast<std::size_t>(code) - 1];
}

// The ring of the bond is found on every grid, low to the default one; it is never left out
// (its electrons were given to the cores) nor split.
TEST_F(RingRuns, DinitrogenBondRingOnEveryGrid) {
  for (const char* grid : {"sizegrid:vlow", "sizegrid:low", "sizegrid:medium"}) {
    SCOPED_TRACE(grid);
    const auto r = run("n2.wfn", {"function:elf", grid, "sizebox:low", "cp:o", "proc:4"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(fmt_list_line({5, " attractors found."})), std::string::npos);
    const auto list = attractor_file("n2_elf_cpelf.xyz");
    ASSERT_EQ(list.size(), 5u);
    const listed_point& bond = list[4];
    EXPECT_LT(radial(bond.p), 0.06);
    EXPECT_LT(std::fabs(bond.p[2]), 1e-3);
    EXPECT_TRUE(bond.sym == 1 || bond.sym == 2) << bond.sym;
  }
}

// N2 against an independent program (grids of 0.10 and 0.075 bohr): C(N) 2.100 / 2.102,
// V(N) 2.948 / 2.963, V(N,N) 3.874 / 3.865. The cores keep to their nuclei: their volumes are
// those of the run that leaves the nodes below the threshold unassigned (refine:y), within 0.5
// bohr^3, and the far field goes to the valence basins alike all round the axis.
TEST_F(RingRuns, DinitrogenBasinsAgainstAnIndependentProgram) {
  const auto y = run("n2.wfn", {"function:elf", "sizebox:low", "refine:y", "proc:4"});
  ASSERT_EQ(y.status, 0) << y.out;
  const auto partial = population_table(test::read_file("n2_elf_elf.pop"));
  ASSERT_EQ(partial.size(), 5u);
  const auto r = run("n2.wfn", {"function:elf", "sizebox:low", "proc:4"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto table = population_table(test::read_file("n2_elf_elf.pop"));
  ASSERT_EQ(table.size(), 5u);
  double total = 0.0;
  for (const basin_line& b : table) total += b.population;
  EXPECT_NEAR(total, 14.0, 1e-3);
  EXPECT_EQ(table[0].label, "C(N1)");
  EXPECT_EQ(table[1].label, "C(N2)");
  EXPECT_EQ(table[2].label, "V(N1)");
  EXPECT_EQ(table[3].label, "V(N2)");
  EXPECT_EQ(table[4].label, "V(N1,N2)");
  for (int b : {0, 1}) EXPECT_NEAR(table[b].population, 2.101, 0.02);
  for (int b : {2, 3}) EXPECT_NEAR(table[b].population, 2.955, 0.02);
  EXPECT_NEAR(table[4].population, 3.870, 0.025);
  for (int b : {0, 1}) EXPECT_NEAR(table[b].volume, partial[b].volume, 0.5);
  const auto f = topology_test::read_basin_file("n2_elf_ebas.sbf");
  expect_compact_cores(f);
  for (int code : {3, 4}) expect_axial_far_field(f, code);
}

// O2 (UHF): each lone-pair ring of about 4 to 8 attractors becomes one V(O) basin, whose
// population is that of the whole ring: the union of the basins of its attractors, node by node
// and with the split cells (the sum of its pieces when nothing is merged, within 0.002 e). An
// independent program on its finest grid (0.04 bohr), where its populations have converged,
// gives C(O) 2.129, V(O) 5.289, V(O,O) 1.164 for the spin-polarised ELF of the open shell (its
// grids of 0.10 and 0.06 bohr give V(O,O) 1.194 and 1.188; the closed-shell formula gave V(O,O)
// 1.28 and V(O) 5.22). The cores keep to their nuclei and the far field goes to the rings alike
// all round the axis. The codes do not depend on the thread count.
TEST_F(RingRuns, DioxygenLonePairRingsAreOneBasinEach) {
  std::string list1, codes1;
  for (const char* proc : {"proc:1", "proc:4"}) {
    SCOPED_TRACE(proc);
    const auto r = run("o2.wfn", {"function:elf", "level:uhf", "sizebox:low", proc});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string list = test::read_file("o2_elf_cpelf.xyz"), codes = test::read_file("o2_elf_ebas.cube");
    if (list1.empty()) {
      list1 = list;
      codes1 = codes;
    } else {
      EXPECT_EQ(list, list1);
      EXPECT_TRUE(codes == codes1);
    }
  }
  const auto points = attractor_file("o2_elf_cpelf.xyz");
  int ring = 0;
  for (const listed_point& p : points) {
    if (p.label != "xx" || std::fabs(p.p[2]) < 0.5) continue;
    ++ring;
    EXPECT_EQ(p.sym, 1);
    EXPECT_NEAR(radial(p.p), 0.9221, 2e-3);
    EXPECT_NEAR(std::fabs(p.p[2]), 1.6606, 2e-3);
  }
  EXPECT_GE(ring, 6);
  const auto table = population_table(test::read_file("o2_elf_elf.pop"));
  ASSERT_EQ(table.size(), 5u);
  const std::vector<std::string> labels = {"C(O1)", "C(O2)", "V(O1)", "V(O2)", "V(O1,O2)"};
  for (std::size_t b = 0; b < labels.size(); ++b) EXPECT_EQ(table[b].label, labels[b]);
  for (int b : {0, 1}) EXPECT_NEAR(table[b].population, 2.129, 0.01);
  for (int b : {2, 3}) EXPECT_NEAR(table[b].population, 5.289, 0.01);
  EXPECT_NEAR(table[4].population, 1.164, 0.01);
  // The two rings are mirror images: equal volumes, one symmetry group.
  EXPECT_NEAR(table[2].volume, table[3].volume, 5e-4 * table[2].volume);
  EXPECT_NE(test::read_file("o2_elf_elf.pop").find("  GROUP  2 :   3    4 \n"), std::string::npos);
  const auto merged = topology_test::read_basin_file("o2_elf_ebas.sbf");
  expect_compact_cores(merged);
  for (int code : {3, 4}) expect_axial_far_field(merged, code);

  const auto split = run("o2.wfn", {"function:elf", "level:uhf", "sizebox:low", "merge:n", "proc:4"});
  ASSERT_EQ(split.status, 0) << split.out;
  const auto pieces = population_table(test::read_file("o2_elf_elf.pop"));
  ASSERT_EQ(pieces.size(), points.size());
  std::vector<double> sum(labels.size(), 0.0);
  for (const basin_line& b : pieces)
    for (std::size_t l = 0; l < labels.size(); ++l) sum[l] += b.label == labels[l] ? b.population : 0.0;
  EXPECT_NEAR(sum[2], table[2].population, 0.01);
  for (std::size_t l = 0; l < labels.size(); ++l) EXPECT_NEAR(sum[l], table[l].population, 0.002) << labels[l];
  // Node by node: the basin of the merged run is the one its attractor's ring forms.
  const auto unmerged = topology_test::read_basin_file("o2_elf_ebas.sbf");
  ASSERT_EQ(unmerged.codes.size(), merged.codes.size());
  std::size_t moved = 0;
  for (std::size_t p = 0; p < merged.codes.size(); ++p) {
    const int a = merged.codes[p], b = unmerged.codes[p];
    const std::string la = a > 0 ? merged.names[static_cast<std::size_t>(a) - 1] : "";
    const std::string lb = b > 0 ? unmerged.names[static_cast<std::size_t>(b) - 1] : "";
    moved += la == lb ? 0 : 1;
  }
  EXPECT_EQ(moved, 0u);
}

// ---- every route of the assignment ----

// A molecule of the route table: its file and words, its electrons, whether its attractors merge
// (rings of attractors, a plateau), and the labels of its ring basins.
struct route_molecule {
  const char* name;
  const char* file;
  std::vector<std::string> words;
  double electrons;
  bool merges;
  std::vector<std::string> rings;
  void (*make)(const std::string& file) = nullptr;  // writes the file (otherwise from tests/data)
};

// A ring of our own making: one carbon-like centre whose orbitals are the normalised Gaussians 1s
// (exponent 8) and 2p_x, 2p_y (exponent 0.4), two electrons each. The p pair's density, and so
// the ELF, is the same all round the z axis: the valence maximum is a ring in the xy plane, of
// which the search lists many points.
void write_ring_atom(const std::string& file) {
  const double a = 8.0, b = 0.4;
  const double ns = std::pow(2.0 * a / M_PI, 0.75), np = std::pow(2.0 * b / M_PI, 0.75) * std::sqrt(4.0 * b);
  std::string text = pad_field("hand-made ring atom", 80) + "\n";
  text += "GAUSSIAN              3 MOL ORBITALS      3 PRIMITIVES        1 NUCLEI\n";
  text += "  C     1    (CENTRE  1) " + fmt_f(0.0, 12, 8) + fmt_f(0.0, 12, 8) + fmt_f(0.0, 12, 8) + "  CHARGE =  6.0\n";
  text += "CENTRE ASSIGNMENTS    1  1  1\nTYPE ASSIGNMENTS      1  2  3\n";
  text += "EXPONENTS " + fmt_e(a, 14, 7) + fmt_e(b, 14, 7) + fmt_e(b, 14, 7) + "\n";
  const double coefficients[3][3] = {{ns, 0.0, 0.0}, {0.0, np, 0.0}, {0.0, 0.0, np}};
  const double energies[3] = {-10.0, -0.5, -0.5};
  for (int m = 0; m < 3; ++m) {
    text += "MO " + fmt_i(m + 1, 4) + "                     OCC NO = " + fmt_f(2.0, 12, 8) +
            " ORB. ENERGY = " + fmt_f(energies[m], 12, 8) + "\n";
    for (const double c : coefficients[m]) text += fmt_d(c, 16, 8);
    text += "\n";
  }
  text += "END DATA\n RHF      ENERGY =     -37.0000000000   VIRIAL(-V/T)  =   2.00000000\n";
  test::write_file(file, text);
}
struct route_case {
  route_molecule molecule;
  const char* refine;
};
std::ostream& operator<<(std::ostream& out, const route_case& c) { return out << c.molecule.name << "/" << c.refine; }

// The assignment algorithms: the sorted sweep of off-grid paths (the default), the near-grid and
// on-grid walks on the default grid step, and the mixed scheme of coarse grids.
struct algorithm {
  const char* name;
  const char* word;
};
constexpr algorithm algorithms[] = {
    {"offgrid", "algo:offgrid"}, {"neargrid", "algo:neargrid"}, {"ongrid", "algo:ongrid"}, {"mixed", "sizegrid:low"}};

// One run: its population table, the electrons on unassigned nodes (0 when the report has no
// line for them), its basin file, and the interior nodes above the assignment threshold (in the
// field cube the run wrote) that carry no code; with refine:f, the nodes without a code off the
// faces at the box minimum (which keep none by design).
struct route_run {
  bool ended = false;  // status 0 and a population table
  std::vector<basin_line> table;
  double unassigned = 0.0;
  double total = 0.0;  // the populations and the unassigned electrons
  topology_test::basin_file basins;
  std::int64_t uncoded = 0;
};

class RouteTable : public RingRuns, public ::testing::WithParamInterface<route_case> {
 protected:
  route_run run_route(const algorithm& algo, bool merge) {
    const route_case& c = GetParam();
    const std::string mol = std::string(c.molecule.file).substr(0, std::string(c.molecule.file).find('.'));
    if (c.molecule.make && !std::filesystem::exists(c.molecule.file)) c.molecule.make(c.molecule.file);
    std::vector<std::string> args = c.molecule.words;
    for (const std::string& w : std::vector<std::string>{"function:elf", algo.word,
                                                         "refine:" + std::string(c.refine), merge ? "merge:y" : "merge:n",
                                                         "proc:4"})
      args.push_back(w);
    const auto r = run(c.molecule.file, args);
    route_run out;
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string report = test::read_file(mol + "_elf_elf.pop");
    out.table = population_table(report);
    out.ended = r.status == 0 && !out.table.empty();
    const double unassigned = test::value_after(report, " Electrons on unassigned nodes:");
    out.unassigned = std::isnan(unassigned) ? 0.0 : unassigned;
    out.basins = topology_test::read_basin_file(mol + "_elf_ebas.sbf");
    const double thresh = test::value_after(report, " Threshold for basin analysis:");
    const topology_test::cube_file field = topology_test::read_cube(mol + "_elf.cube");
    const auto& n = out.basins.n;
    EXPECT_EQ(field.values.size(), out.basins.codes.size());
    for (std::size_t p = 0; p < out.basins.codes.size() && p < field.values.size(); ++p) {
      if (out.basins.codes[p] != 0) continue;
      const std::size_t plane = static_cast<std::size_t>(n[1]) * static_cast<std::size_t>(n[2]);
      const std::size_t idx[3] = {p / plane, (p % plane) / static_cast<std::size_t>(n[2]), p % static_cast<std::size_t>(n[2])};
      bool low_face = false, face = false;
      for (int a = 0; a < 3; ++a) {
        low_face = low_face || idx[a] == 0;
        face = face || idx[a] == 0 || idx[a] + 1 == static_cast<std::size_t>(n[a]);
      }
      if (std::string(c.refine) == "f" ? !low_face : (!face && field.values[p] > 1.001 * thresh)) ++out.uncoded;
    }
    out.total = out.unassigned;
    for (const basin_line& b : out.table) out.total += b.population;
    return out;
  }
};

// The basins of every route: off-grid paths, near-grid and on-grid walks and the mixed scheme,
// with each refinement (f, the default: every node; y and n: the nodes above the assignment
// threshold). Every node the route is to assign gets a code, so that the electrons left on
// unassigned nodes are at most those of the default algorithm with the same refinement (plus
// 0.005 e); a merged basin is the union of its pieces of the run without merging, node by node,
// and holds their electrons (within 0.002 e); on the default grid step the ring basins of the
// near-grid and on-grid walks hold those of the default algorithm within 0.05 e. No route loses
// or counts twice an electron of the box (which holds the molecule's within 0.02 e).
TEST_P(RouteTable, EveryRouteAssignsTheRingsWhole) {
  const route_case& c = GetParam();
  double reference = 0.0, box = 0.0;
  std::vector<basin_line> reference_table;
  for (const algorithm& algo : algorithms) {
    SCOPED_TRACE(algo.name);
    const route_run merged = run_route(algo, true);
    const bool offgrid = std::string(algo.name) == "offgrid";
    if (!merged.ended) {
      if (offgrid) return;  // nothing to compare with (the failure is reported)
      continue;
    }
    EXPECT_EQ(merged.uncoded, 0);
    if (offgrid) {
      reference = merged.unassigned;
      reference_table = merged.table;
      box = merged.total;
      EXPECT_NEAR(box, c.molecule.electrons, 0.02);
    }
    EXPECT_NEAR(merged.total, box, 0.002);
    EXPECT_LE(merged.unassigned, reference + 0.005);
    if (std::string(c.refine) == "f") {
      EXPECT_LT(merged.unassigned, 0.01);
    }
    if (std::string(c.refine) == "f" && (std::string(algo.name) == "neargrid" || std::string(algo.name) == "ongrid")) {
      ASSERT_EQ(merged.table.size(), reference_table.size());
      for (std::size_t b = 0; b < merged.table.size(); ++b) {
        const auto& rings = c.molecule.rings;
        if (std::find(rings.begin(), rings.end(), merged.table[b].label) == rings.end()) continue;
        EXPECT_NEAR(merged.table[b].population, reference_table[b].population, 0.05) << merged.table[b].label;
      }
    }
    // The union with the pieces, with the refinements f and y (n runs the walks of y without the
    // pass after them).
    if (!c.molecule.merges || std::string(c.refine) == "n") continue;
    const route_run pieces = run_route(algo, false);
    if (!pieces.ended) continue;
    EXPECT_EQ(pieces.uncoded, 0);
    ASSERT_EQ(pieces.basins.codes.size(), merged.basins.codes.size());
    ASSERT_EQ(pieces.table.size(), pieces.basins.names.size());
    ASSERT_GT(pieces.table.size(), merged.table.size());
    // The merged basin each piece lies in (its first node's), and the nodes that lie elsewhere.
    std::vector<int> into(pieces.table.size() + 1, -1);
    into[0] = 0;
    std::size_t elsewhere = 0;
    for (std::size_t p = 0; p < merged.basins.codes.size(); ++p) {
      int& home = into[static_cast<std::size_t>(pieces.basins.codes[p])];
      if (home < 0) home = merged.basins.codes[p];
      elsewhere += home == merged.basins.codes[p] ? 0 : 1;
    }
    EXPECT_EQ(elsewhere, 0u);
    std::vector<double> sum(merged.table.size() + 1, 0.0);
    for (std::size_t k = 1; k < into.size(); ++k)
      if (into[k] > 0) sum[static_cast<std::size_t>(into[k])] += pieces.table[k - 1].population;
    for (std::size_t b = 1; b <= merged.table.size(); ++b)
      EXPECT_NEAR(sum[b], merged.table[b - 1].population, 0.002) << merged.table[b - 1].label;
    EXPECT_NEAR(pieces.unassigned, merged.unassigned, 0.002);
    EXPECT_NEAR(pieces.total, box, 0.002);
  }
}

// O2 (UHF): two lone-pair rings of attractors; N2: the ring-shaped top of the bond, one attractor;
// LiH: the plateau of the lithium core, a point of which the search lists beside the core (the
// small box leaves 0.014 e of the hydride outside); the hand-made ring atom.
const route_molecule dioxygen{"O2", "o2.wfn", {"level:uhf", "sizebox:low"}, 16.0, true, {"V(O1)", "V(O2)"}};
const route_molecule dinitrogen{"N2", "n2.wfn", {"sizebox:low"}, 14.0, false, {"V(N1,N2)"}};
const route_molecule lithium_hydride{"LiH", "lih.wfn", {"sizebox:low"}, 4.0, true, {}};
const route_molecule ring_atom{"RingAtom", "ringatom.wfn", {"sizebox:low"}, 6.0, true, {"V(C1)"}, write_ring_atom};
INSTANTIATE_TEST_SUITE_P(Molecules, RouteTable,
                         ::testing::Values(route_case{dioxygen, "f"}, route_case{dioxygen, "y"}, route_case{dioxygen, "n"},
                                           route_case{dinitrogen, "f"}, route_case{dinitrogen, "y"},
                                           route_case{dinitrogen, "n"}, route_case{lithium_hydride, "f"},
                                           route_case{lithium_hydride, "y"}, route_case{lithium_hydride, "n"},
                                           route_case{ring_atom, "f"}, route_case{ring_atom, "y"}),
                         [](const ::testing::TestParamInfo<route_case>& param) {
                           return std::string(param.param.molecule.name) + "_refine_" + param.param.refine;
                         });

// The cores of molecules without rings keep to their nuclei too.
TEST_F(RingRuns, CoresKeepToTheirNuclei) {
  for (const char* mol : {"h2o", "c2h4", "benzene"}) {
    SCOPED_TRACE(mol);
    const auto r = run(std::string(mol) + ".wfn", {"function:elf", "sizebox:low", "pop:n", "proc:4"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto f = topology_test::read_basin_file(std::string(mol) + "_elf_ebas.sbf");
    int cores = 0;
    for (const std::string& n : f.names) cores += n.rfind("C(", 0) == 0 ? 1 : 0;
    EXPECT_GE(cores, 1);
    expect_compact_cores(f);
  }
}

// Distinct maxima stay distinct: ethylene's two V(C,C) above and below the plane, water's two
// lone pairs.
TEST_F(RingRuns, DistinctMaximaStayApart) {
  struct molecule_case {
    const char* file;
    std::vector<std::string> valence;  // labels of the valence basins that must stay apart
  };
  const molecule_case cases[] = {{"c2h4.wfn", {"V(C1,C2)", "V(C1,C2)"}}, {"h2o.wfn", {"V(O1)", "V(O1)"}}};
  for (const molecule_case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = run(c.file, {"function:elf", "sizegrid:vlow", "sizebox:low", "pop:n", "proc:4"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("degenerate maxima"), std::string::npos);
    const std::string mol = std::string(c.file).substr(0, std::string(c.file).find('.'));
    int valence = 0;
    for (const listed_point& p : attractor_file(mol + "_elf_cpelf.xyz")) valence += p.label == "xx" ? 1 : 0;
    EXPECT_EQ(valence, 2);
    const std::string screen = r.out;
    for (const std::string& label : c.valence) {
      const std::string line = " " + pad_field(label, 16) + "\n";
      std::size_t count = 0;
      for (std::size_t at = screen.find(line); at != std::string::npos; at = screen.find(line, at + 1)) ++count;
      EXPECT_EQ(count, static_cast<std::size_t>(std::count(c.valence.begin(), c.valence.end(), label))) << label;
    }
  }
}

// A plateau is one maximum too. LiH: the ELF stays within 1e-8 of 1 up to a bohr from the
// lithium nucleus, where the search finds a point of the plateau; it joins the core, which holds
// the 1s pair of lithium. H2 (one occupied orbital: ELF 1 wherever the density is not tiny): the
// two nuclei are one disynaptic basin holding both electrons.
TEST_F(RingRuns, PlateausJoinTheirMaximum) {
  const auto lih = run("lih.wfn", {"function:elf", "sizebox:low", "proc:4"});
  ASSERT_EQ(lih.status, 0) << lih.out;
  EXPECT_GE(attractor_file("lih_elf_cpelf.xyz").size(), 2u);
  const auto li = population_table(test::read_file("lih_elf_elf.pop"));
  ASSERT_EQ(li.size(), 2u);
  EXPECT_EQ(li[0].label, "C(Li1)");
  EXPECT_NEAR(li[0].population, 2.0, 0.05);
  EXPECT_EQ(li[1].label, "V(H2,Li1)");

  const auto h2 = run("h2.wfn", {"function:elf", "sizebox:low", "proc:4"});
  ASSERT_EQ(h2.status, 0) << h2.out;
  const auto hh = population_table(test::read_file("h2_elf_elf.pop"));
  ASSERT_EQ(hh.size(), 1u);
  EXPECT_EQ(hh[0].label, "V(H1,H2)");
  EXPECT_NEAR(hh[0].population, 2.0, 0.01);
}

// The ELF of the LUMO and of the HOMO of water: the maxima of the LUMO's lie beyond the
// hydrogens and in the oxygen's back lobe, those of the HOMO's (the out-of-plane lone pair) on
// either side of the plane; the nuclei are none of them (the field rises away from each hydrogen
// and vanishes at the oxygen). The count printed is the count listed.
TEST_F(RingRuns, ElfOfAFrontierOrbitalListsItsMaximaOnly) {
  struct orbital_case {
    const char* function;
    const char* list;
    std::size_t maxima;
  };
  const orbital_case cases[] = {{"function:elu", "h2o_virtual_elumo_cpelumo.xyz", 3},
                                {"function:elh", "h2o_virtual_ehomo_cpehomo.xyz", 2}};
  run_state s;
  test::load_molecule(s, "h2o");
  for (const orbital_case& c : cases) {
    SCOPED_TRACE(c.function);
    const auto r = run("h2o_virtual.wfn", {c.function, "sizebox:low", "cp:o", "proc:4"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto list = attractor_file(c.list);
    EXPECT_NE(r.out.find(fmt_list_line({static_cast<int>(list.size()), " attractors found."})), std::string::npos);
    ASSERT_EQ(list.size(), c.maxima);
    for (const listed_point& p : list) {
      EXPECT_EQ(p.label, "xx");
      for (const atom& a : s.general.atoms)
        EXPECT_GT(std::hypot(p.p[0] - a.xat, p.p[1] - a.yat, p.p[2] - a.zat), 0.5);
    }
  }
}

}  // namespace
}  // namespace quorvin
