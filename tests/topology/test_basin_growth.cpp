// Growth of the basins through the nodes that no ascent reached: basins grow from their coded
// nodes through the grid, never past another basin and never by distance to an attractor; nodes
// reached from mirror-image basins at once are split between them; the result does not depend on
// the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/test_support.hpp"
#include "topology/assignment.hpp"
#include "topology/basin_test_grid.hpp"

namespace quorvin {
namespace {

using test::gaussian_grid;

// An empty field on a grid of n^3 nodes, step 0.1, centred on the origin (a node at the centre
// when n is odd); no wavefunction, so every node takes part.
gaussian_grid empty_grid(int n) {
  const double lo = -0.1 * (n - 1) / 2.0;
  return gaussian_grid({{1e-12, 0.0, 0.0, 0.0, 1.0}}, {lo, lo, lo}, {n, n, n}, 0.1);
}

struct grown {
  std::vector<std::int32_t> codes;
  std::vector<node_share> shares;
};

// Codes set by `seed`(position) (0 = none), then the growth on `threads` threads.
template <class Seed>
grown grow(gaussian_grid& t, Seed&& seed, int threads = 4) {
  mgrid_record& m = t.rs.mgrid;
  for (std::int64_t n = 0; n < m.npxyz; ++n) m.gr[static_cast<std::size_t>(n)].code = seed(t.position(n));
  const field_context fields(t.rs);
  assignment a(t.rs.general, m, t.rs.qct, fields, t.report, t.screen, threads);
  grow_basins(a);
  return {t.codes(), a.tie_shares};
}

double radius(const std::array<double, 3>& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

TEST(BasinGrowth, ACoreInsideItsShellStaysInside) {
  // A core (code 1) inside a shell (code 2) whose attractor lies off-centre, as a ring's
  // representative does: the far field on the side away from that attractor is nearer to the core's
  // attractor, yet only the shell borders it.
  auto t = empty_grid(41);
  const grown g = grow(t, [](const std::array<double, 3>& p) {
    const double r = radius(p);
    return r < 0.35 ? 1 : (r < 1.0 ? 2 : 0);
  });
  std::int64_t core = 0;
  for (std::size_t n = 0; n < g.codes.size(); ++n) {
    ASSERT_NE(g.codes[n], 0) << n;  // every node reached
    if (g.codes[n] == 1) {
      ++core;
      EXPECT_LT(radius(t.position(static_cast<std::int64_t>(n))), 0.35);
    }
  }
  EXPECT_GT(core, 0);
  EXPECT_TRUE(g.shares.empty());
}

TEST(BasinGrowth, MirrorImageBasinsShareTheirMirrorPlane) {
  // Two seeds mirror images through x = 0, a plane of nodes; a third basin off to one side in y
  // that the mirror maps to itself. The nodes of the plane that the two reach at once are split
  // evenly between them; every other node's mirror image carries the mirror basin.
  auto t = empty_grid(31);
  const grown g = grow(t, [](const std::array<double, 3>& p) {
    if (std::hypot(p[0] + 0.8, p[1], p[2]) < 0.31) return 1;
    if (std::hypot(p[0] - 0.8, p[1], p[2]) < 0.31) return 2;
    if (std::hypot(p[0], p[1] - 1.2, p[2]) < 0.21) return 3;
    return 0;
  });
  const mgrid_record& m = t.rs.mgrid;
  const int mirror[4] = {0, 2, 1, 3};
  std::vector<double> volume(4, 0.0);
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    const int i = m.ix[n], j = m.iy[n], k = m.iz[n];
    const std::int64_t image = (static_cast<std::int64_t>(m.npx - 1 - i) * m.npy + j) * m.npz + k;
    const int c = g.codes[static_cast<std::size_t>(n)];
    volume[static_cast<std::size_t>(c)] += 1.0;
    if (i == m.npx / 2) continue;
    ASSERT_EQ(g.codes[static_cast<std::size_t>(image)], mirror[c]) << i << " " << j << " " << k;
  }
  // Nodes reached by two basins at once keep the lower code and give the other its share: between
  // the mirror images only on the plane; the mirror images' volumes come out equal.
  int plane = 0;
  for (const node_share& s : g.shares) {
    const int c = g.codes[static_cast<std::size_t>(s.node)];
    EXPECT_LT(c, s.basin);
    EXPECT_GT(s.fraction, 0.0f);
    if (c == 1 && s.basin == 2) {
      EXPECT_EQ(m.ix[s.node], m.npx / 2);
      ++plane;
    }
    volume[static_cast<std::size_t>(c)] -= s.fraction;
    volume[static_cast<std::size_t>(s.basin)] += s.fraction;
  }
  EXPECT_GT(plane, 0);
  EXPECT_EQ(volume[1], volume[2]);
  EXPECT_GT(volume[3], 0.0);
}

TEST(BasinGrowth, SameResultOnAnyNumberOfThreads) {
  auto seed = [](const std::array<double, 3>& p) {
    if (std::hypot(p[0] + 0.5, p[1] - 0.2, p[2]) < 0.3) return 1;
    if (std::hypot(p[0] - 0.6, p[1] + 0.1, p[2] - 0.3) < 0.25) return 2;
    if (std::hypot(p[0], p[1] + 0.9, p[2] + 0.4) < 0.2) return 3;
    return 0;
  };
  auto one = empty_grid(29);
  auto many = empty_grid(29);
  const grown a = grow(one, seed, 1), b = grow(many, seed, 8);
  EXPECT_EQ(a.codes, b.codes);
  ASSERT_EQ(a.shares.size(), b.shares.size());
  for (std::size_t s = 0; s < a.shares.size(); ++s) {
    EXPECT_EQ(a.shares[s].node, b.shares[s].node);
    EXPECT_EQ(a.shares[s].basin, b.shares[s].basin);
  }
}

TEST(BasinGrowth, FacesAtTheBoxMinimumOfAWavefunctionGridStayOut) {
  auto t = empty_grid(15);
  t.rs.general.okwfn = true;
  const grown g = grow(t, [](const std::array<double, 3>& p) { return radius(p) < 0.2 ? 1 : 0; });
  const mgrid_record& m = t.rs.mgrid;
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    const bool low_face = m.ix[n] == 0 || m.iy[n] == 0 || m.iz[n] == 0;
    ASSERT_EQ(g.codes[static_cast<std::size_t>(n)] == 0, low_face) << n;
  }
}

}  // namespace
}  // namespace quorvin
