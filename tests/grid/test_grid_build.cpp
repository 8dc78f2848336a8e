// Grid construction around a molecule, grid initialisation and cell data.
#include <gtest/gtest.h>

#include <cmath>

#include "grid/grid_build.hpp"
#include "grid/grid_model.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::end_text;
using test::scratch_dir;

// The coordinate is called zc because z is the atomic number, which also serves as the starting
// charge. Mass, radii and core data stay at their defaults; make_grid fills them in.
atom make_atom(int z, const char* name, double x, double y, double zc) {
  atom a;
  a.z = z;
  a.name = name;
  a.charge = z;
  a.xat = x;
  a.yat = y;
  a.zat = zc;
  return a;
}

// Holds the three records that make_grid reads and changes. Each case builds its own, since
// charges, box limits and node counts from one call would otherwise carry over into the next.
struct wfn_run {
  general_record g;
  wfn_record w;
  mgrid_record m;
  wfn_run() {
    g.okwfn = true;
    g.noquiet = false;
  }
  // Sets natoms together with the list, so that the count and the vector cannot disagree.
  void atoms(std::vector<atom> list) {
    g.atoms = std::move(list);
    g.natoms = static_cast<int>(g.atoms.size());
  }
};

// A single atom at the origin makes each extent twice the margin. For medium/medium that is 12
// bohr: 12 / 0.1 = 120 is made odd, 121, while y divides by 0.101, giving 118.8 and so 119.
TEST(MakeGrid, OneHydrogenAtomWithThePresets) {
  struct preset_case {
    const char* sizegrid;
    const char* sizebox;
    int npx, npy, npz;
    double h, margin;
  };
  const preset_case cases[] = {
      {"medium", "medium", 121, 119, 121, 0.1, 6.0},
      {"low", "medium", 97, 95, 97, 0.125, 6.0},
      {"medium", "large", 141, 139, 141, 0.1, 7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sizegrid) + "/" + c.sizebox);
    wfn_run r;
    r.atoms({make_atom(1, "H", 0, 0, 0)});
    r.w.sizegrid = c.sizegrid;
    r.w.sizebox = c.sizebox;
    test::call_io io(r.g);
    make_grid(r.g, r.w, r.m, io.screen(), io.memory());
    EXPECT_EQ(r.m.npx, c.npx);
    EXPECT_EQ(r.m.npy, c.npy);
    EXPECT_EQ(r.m.npz, c.npz);
    EXPECT_EQ(r.m.npxyz, static_cast<std::int64_t>(c.npx) * c.npy * c.npz);
    // read_cube_field later holds a cube against this saved count and ends the run when the two
    // differ.
    EXPECT_EQ(r.m.save_npxyz, r.m.npxyz);
    EXPECT_DOUBLE_EQ(r.w.limitbox, c.margin);
    EXPECT_DOUBLE_EQ(r.g.xorigin, -c.margin);
    // The step is derived again from the odd count so that the nodes fill the box exactly: 12 /
    // 121 = 0.0992 rather than the preset 0.1.
    EXPECT_DOUBLE_EQ(r.m.dx, 2 * c.margin / c.npx);
    EXPECT_DOUBLE_EQ(r.m.dy, 2 * c.margin / c.npy);
    EXPECT_DOUBLE_EQ(r.m.sz[2], 2 * c.margin / c.npz);
    EXPECT_DOUBLE_EQ(r.m.dv, r.m.dx * r.m.dy * r.m.dz);
    EXPECT_EQ(r.m.ix.size(), static_cast<std::size_t>(r.m.npxyz));
    // The last node lies one step short of the box maximum.
    const auto last = r.m.npxyz - 1;
    EXPECT_NEAR(grx(r.g, r.m, last), c.margin - r.m.dx, 1e-5);
    EXPECT_NEAR(gry(r.g, r.m, last), c.margin - r.m.dy, 1e-5);
    // Node (i, j, k) maps back to its indices.
    const auto f = x_to_index(r.g, r.m, grx(r.g, r.m, 12345), gry(r.g, r.m, 12345), grz(r.g, r.m, 12345));
    // z runs fastest, then y, then x. On the 121 x 119 x 121 grid node 12345 is i = 0, j = 102, k
    // = 3, because 102 * 121 + 3 = 12345.
    const auto idx = node_indices(r.m, 12345);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(f[a], idx[a], 1e-4);
  }
}

TEST(MakeGrid, EveryPreset) {
  // Box margins (bohr); another name keeps the current margin.
  const std::pair<const char*, double> margins[] = {{"low", 5.0},     {"medium", 6.0}, {"large", 7.0},
                                                    {"vlarge", 8.0},  {"Vlarge", 10.0}, {"VLARGE", 4.5},
                                                    {"", 4.5}};
  // The second argument is the current margin, returned for a name that matches no preset.
  // Matching is case-sensitive: vlarge gives 8, Vlarge gives 10 and VLARGE falls back to 4.5.
  for (const auto& [name, margin] : margins) EXPECT_EQ(box_margin(name, 4.5), margin) << name;

  // Steps, checked through the node counts of a 2 x 2.3 x 2 bohr box: x and z over h, y over
  // h + 0.001, nearest integer made odd.
  struct step_case {
    const char* sizegrid;
    double h;
    int npx, npy;
  };
  const step_case steps[] = {
      {"vlow", 0.175, 11, 13},      // 11.43 -> 11; 13.07 -> 13
      {"low", 0.125, 17, 19},       // 16 -> 17; 18.25 -> 18 -> 19
      {"medium", 0.1, 21, 23},      // 20 -> 21; 22.77 -> 23
      {"enhanced", 0.085, 25, 27},  // 23.53 -> 24 -> 25; 26.74 -> 27
      {"high", 0.075, 27, 31},      // 26.67 -> 27; 30.26 -> 30 -> 31
      {"vhigh", 0.05, 41, 45},      // 40 -> 41; 45.10 -> 45 (2.3/0.05 would give 47)
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.sizegrid);
    EXPECT_EQ(grid_step(c.sizegrid), c.h);
    wfn_run r;
    r.atoms({make_atom(1, "H", 0, 0, 0)});
    r.w.sizegrid = c.sizegrid;
    r.g.okedge = true;
    // The order is xmin, ymin, zmin, xmax, ymax, zmax. Fixed edges take the margin out of the
    // calculation, so the counts depend on the step alone.
    r.g.param_edge = "-1,-1.15,-1,1,1.15,1";
    test::call_io io(r.g);
    make_grid(r.g, r.w, r.m, io.screen(), io.memory());
    EXPECT_EQ(r.m.npx, c.npx);
    EXPECT_EQ(r.m.npy, c.npy);
    EXPECT_EQ(r.m.npz, c.npx);
    EXPECT_DOUBLE_EQ(r.m.dy, 2.3 / c.npy);
  }
  // An unknown step name gives 0, unlike an unknown margin name, which keeps the value passed in.
  EXPECT_EQ(grid_step("Medium"), 0.0);
}

TEST(MakeGrid, CountsFromExtents) {
  // x extent 14.0 (medium: 140 made odd); y extent 12.12 (divisor 0.101: 120 made odd, while
  // the divisor 0.1 would give 121.2).
  wfn_run r;
  // The atoms span 2 bohr in x, and a margin of 6 on both sides makes 14. No preset is set here,
  // so the expected counts also pin the defaults: step 0.1 and margin 6.
  r.atoms({make_atom(1, "H", -1.0, 0.0, 0.0), make_atom(1, "H", 1.0, 0.12, 0.0)});
  test::call_io io(r.g);
  make_grid(r.g, r.w, r.m, io.screen(), io.memory());
  EXPECT_EQ(r.m.npx, 141);
  EXPECT_DOUBLE_EQ(r.m.dx, 14.0 / 141);
  EXPECT_EQ(r.m.npy, 121);
  EXPECT_EQ(r.m.npz, 121);
}

TEST(MakeGrid, UserEdges) {
  struct edge_case {
    const char* edges;
    double xmin, ymin, xmax, ymax;
  };
  // An empty or absent field keeps the edge derived from the atoms, here -6 or 6. In "-5,,,5" the
  // fourth field is xmax, so only the x edges change. Blanks around a number are ignored.
  const edge_case cases[] = {
      {"-5,-5,-5,5,5,5", -5, -5, 5, 5},
      {"-5,,,5", -5, -6, 5, 6},
      // A field longer than ten characters is read whole, not cut to "1.23456e+0".
      {" -5 ,,, 1.23456e+01", -5, -6, 12.3456, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edges);
    wfn_run r;
    r.atoms({make_atom(1, "H", 0, 0, 0)});
    r.g.okedge = true;
    r.g.param_edge = c.edges;
    test::call_io io(r.g);
    make_grid(r.g, r.w, r.m, io.screen(), io.memory());
    EXPECT_DOUBLE_EQ(r.g.xorigin, c.xmin);
    EXPECT_DOUBLE_EQ(r.g.yorigin, c.ymin);
    EXPECT_DOUBLE_EQ(r.g.xmax, c.xmax);
    EXPECT_DOUBLE_EQ(r.g.ymax, c.ymax);
    // Setting the lowest bit turns an even count into the next odd one and leaves an odd one
    // alone: 100 becomes 101, while 173.456 rounds to 173 and stays.
    EXPECT_EQ(r.m.npx, static_cast<int>(std::lround((c.xmax - c.xmin) / 0.1)) | 1);
  }
  // The position of the field decides the name in the message, and its text is padded to ten
  // columns or written whole if longer. A number followed by other characters is refused. The last
  // two cases parse correctly but give a box only 0.4 bohr wide and one with its edges reversed.
  const std::pair<const char*, const char*> failures[] = {
      {"-5,abc", " ERROR : bad real format: ymin, abc       \n"},
      {"-5,,,,5.0e+0x", " ERROR : bad real format: ymax, 5.0e+0x   \n"},
      {"-5,,-1.2345678e+01x", " ERROR : bad real format: zmin, -1.2345678e+01x\n"},
      {"-0.2,,,0.2", " ERROR GRID SIZE. PLEASE CHECK THE USER DEFINED EDGES\n"},
      {"5,,,-5", " ERROR GRID SIZE. PLEASE CHECK THE USER DEFINED EDGES\n"},
  };
  for (const auto& [edges, message] : failures) {
    SCOPED_TRACE(edges);
    wfn_run r;
    r.atoms({make_atom(1, "H", 0, 0, 0)});
    r.g.okedge = true;
    r.g.param_edge = edges;
    EXPECT_EQ(end_text([&] {
      test::call_io io(r.g);
      make_grid(r.g, r.w, r.m, io.screen(), io.memory());
    }), message);
  }
}

TEST(MakeGrid, PerAtomDefaultsAndPseudopotentials) {
  wfn_run r;
  std::vector<atom> atoms = {make_atom(26, "Fe", 0, 0, 0), make_atom(6, "C", 1, 0, 0), make_atom(55, "Cs", 2, 0, 0),
                             make_atom(1, "H", 3, 0, 0)};
  // Together with the first atom this makes 26 iron atoms, all reached by the single entry Fe=10
  // because entries go by element name. With the one hydrogen, 27 atoms must be listed.
  for (int i = 0; i < 25; ++i) atoms.push_back(make_atom(26, "Fe", 0, 0, 0.1 * i));
  r.atoms(atoms);
  r.g.if_pseudo = true;
  r.g.param_pseudo[0] = "Fe=10";
  r.g.param_pseudo[1] = "H=0";
  test::call_io io(r.g);
  const pseudo_atoms list = make_grid(r.g, r.w, r.m, io.screen(), io.memory());
  const atom& fe = r.g.atoms[0];
  // The core electrons are taken off the nuclear charge, 26 - 10 = 16, while the list still
  // records the full atomic number 26 in zcore.
  EXPECT_EQ(fe.charge, 16.0);
  EXPECT_EQ(fe.zeff_core, 10.0);
  EXPECT_EQ(fe.pseudo, 1);
  EXPECT_FLOAT_EQ(static_cast<float>(r.g.atoms[1].mass), 12.01f);
  EXPECT_EQ(r.g.atoms[1].pseudo, 0);
  // Without a pseudopotential entry zeff_core is the atomic number itself.
  EXPECT_EQ(r.g.atoms[1].zeff_core, 6.0);
  EXPECT_EQ(r.g.atoms[1].eradius, 0.2);
  EXPECT_EQ(r.g.atoms[2].radius, 4 * 0.3);
  EXPECT_EQ(r.g.atoms[2].eradius, 0.4);
  EXPECT_EQ(r.g.atoms[3].zeff_core, 0.1);  // core count 0
  // Every pseudopotential atom is listed (no fixed capacity).
  ASSERT_EQ(list.size(), 27u);
  EXPECT_EQ(list.pcore[0], 10);
  EXPECT_EQ(list.icore[0], 0);
  EXPECT_EQ(list.zcore[0], 26);
  EXPECT_EQ(list.icore[1], 3);
  // The list follows atom order with zero-based indices: Fe 0, H 3, then the added iron atoms from
  // 4 on, so entry 26 is atom 4 + 24 = 28. Carbon and caesium are left out.
  EXPECT_EQ(list.icore[26], 28);

  // Text that is no number, a core as large as the whole nuclear charge and a negative core are
  // all refused, while the 0 given for hydrogen above is accepted.
  for (const char* bad : {"Fe=xx", "Fe=26", "Fe=-2"}) {
    SCOPED_TRACE(bad);
    wfn_run b;
    b.atoms({make_atom(26, "Fe", 0, 0, 0)});
    b.g.if_pseudo = true;
    b.g.param_pseudo[0] = bad;
    const std::string text = end_text([&] {
      test::call_io bad_io(b.g);
      make_grid(b.g, b.w, b.m, bad_io.screen(), bad_io.memory());
    });
    EXPECT_NE(text.find("ERROR: bad core electron count"), std::string::npos) << text;
  }
}

// Steps and counts are set by hand, so the results depend on cell_specifications alone. Cell
// lengths are count times step, 10 * 0.1 = 1, and the angles are in radians.
TEST(CellSpecifications, OrthogonalAndSkewedCells) {
  general_record g;
  mgrid_record m;
  g.noquiet = false;
  test::call_io io(g);
  m.npx = 10, m.npy = 10, m.npz = 10;
  m.sx = {0.1, 0, 0}, m.sy = {0, 0.1, 0}, m.sz = {0, 0, 0.1};
  cell_specifications(g, m, io.screen());
  EXPECT_NEAR(m.alfa, M_PI / 2, 1e-12);
  EXPECT_NEAR(m.beta, M_PI / 2, 1e-12);
  EXPECT_NEAR(m.gama, M_PI / 2, 1e-12);
  EXPECT_NEAR(m.volume, 1.0, 1e-12);
  EXPECT_NEAR(m.dv, 1e-3, 1e-11);
  EXPECT_NEAR(g.xmax, 1.0, 1e-12);
  EXPECT_EQ(g.xmin, 0.0);

  // Rhombohedral cell whose three vectors all point to +x: the box still holds the origin corner
  // and the opposite corner.
  const double s = 0.2;
  // All three vectors have length s and each pair has the dot product s * s / 2, hence 60 degrees
  // between any two. The records are reused, so the values of the first cell must be overwritten.
  m.sx = {s, 0, 0};
  m.sy = {s / 2, s * std::sqrt(3.0) / 2, 0};
  m.sz = {s / 2, s / (2 * std::sqrt(3.0)), s * std::sqrt(2.0 / 3.0)};
  g.xorigin = 1.0;
  cell_specifications(g, m, io.screen());
  EXPECT_NEAR(g.xmin, 1.0, 1e-12);
  // The far corner is the sum of the three cell vectors: in x, 10 * (0.2 + 0.1 + 0.1) = 4 from the
  // origin at 1, so 5. The longest single vector would reach only 3.
  EXPECT_NEAR(g.xmax, 1.0 + 10 * 2 * s, 1e-12);
  EXPECT_NEAR(m.alfa, M_PI / 3, 1e-9);
  EXPECT_NEAR(m.vcell, std::pow(10 * s, 3) / std::sqrt(2.0), 1e-6);  // volume of the 60-degree rhombohedron
  EXPECT_NEAR(m.dv * 1000, m.vcell, 1e-6);
}

TEST(CellSpecifications, CoarseGridSwitch) {
  struct coarse_case {
    double step;
    bool okrho;
    bool disabled;
  };
  // A step of 0.2 must still leave okdisablecp unset, while 0.21 sets it, except in a density run,
  // where okrho prevents it.
  const coarse_case cases[] = {{0.2, false, false}, {0.21, false, true}, {0.21, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    general_record g;
    mgrid_record m;
    g.noquiet = false;
    g.okrho = c.okrho;
    m.npx = m.npy = m.npz = 4;
    m.sx = {c.step, 0, 0}, m.sy = {0, c.step, 0}, m.sz = {0, 0, c.step};
    test::call_io io(g);
    cell_specifications(g, m, io.screen());
    EXPECT_EQ(g.okdisablecp, c.disabled);
  }
}

TEST(InitialGrid, ArraysFollowTheGridSize) {
  scratch_dir dir;
  // The log starts empty, so the lines counted at the end come from the calls below alone.
  test::write_file(".mem_stat", "");
  general_record g;
  mgrid_record m;
  g.noquiet = false;
  m.npx = m.npy = m.npz = 3;
  m.npxyz = 27;
  test::call_io io(g);
  initial_grid(g, m, io.screen(), io.memory());
  EXPECT_EQ(m.grho.size(), 27u);
  EXPECT_EQ(m.gr.size(), 27u);
  // A marker in one node shows whether the array was kept or built anew: it must survive the call
  // at the same size and be gone after the change to 64 nodes.
  m.gr[5].code = 4;
  initial_grid(g, m, io.screen(), io.memory());  // same size: kept as they are
  EXPECT_EQ(m.gr[5].code, 4);
  m.npx = m.npy = m.npz = 4;
  m.npxyz = 64;
  initial_grid(g, m, io.screen(), io.memory());
  for (std::size_t size : {m.ix.size(), m.iy.size(), m.iz.size(), m.gr.size(), m.grf.size(), m.grho.size()}) {
    EXPECT_EQ(size, 64u);
  }
  EXPECT_EQ(m.gr[5].code, 0);
  EXPECT_EQ(m.ix[63], 3);
  // Six arrays allocated, then each released and allocated anew at the new size.
  const std::string log = test::read_file(".mem_stat");
  // The first call logs 6 lines, the second none, and the third 6 releases plus 6 allocations, 18
  // in all.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 18);
  EXPECT_EQ(log.rfind("(ix)", 0), 0u);
  // The total counts only arrays still held: 28 bytes for each of 64 nodes, 1792 bytes, given in
  // units of 1048576. Arrays released at the old size must have been subtracted.
  EXPECT_NEAR(io.memory().mem_size(), 64.0 * (4 + 4 + 4 + 8 + 4 + 4) / 1048576.0, 1e-12);
  // Node 62 is 3 * 16 + 3 * 4 + 2, so its z index is 2. With x running fastest it would be 3, so
  // this line fixes the storage order.
  EXPECT_EQ(m.iz[62], 2);
}

}  // namespace
}  // namespace quorvin
