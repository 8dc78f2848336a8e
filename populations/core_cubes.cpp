// Core cubes of the basin populations (see core_cubes.hpp).
#include "populations/core_cubes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "grid/grid_model.hpp"
#include "populations/block_sums.hpp"
#include "wavefunction/box_overlap.hpp"

namespace quorvin {

namespace {

// The lower bounds matter as much as the upper ones: callers pass a centre minus a half-width, and
// basin indices that may lie outside the grid. Test here before forming a flat index with ijk.
bool inside(const mgrid_record& m, int i, int j, int k) {
  return i >= 0 && j >= 0 && k >= 0 && i < m.npx && j < m.npy && k < m.npz;
}

// Powers of primitive mu along x, y, z.
const std::array<int, 3>& powers(const wfn_record& w, int mu) {
  // Primitives are counted from 0 but itype from 1, hence the subtraction. The result is a
  // reference into w.ptype and lives no longer than that table.
  return w.ptype[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(mu)].itype - 1)];
}

}  // namespace

std::array<int, 3> attractor_node(const general_record& g, const mgrid_record& m, const basin& b) {
  if (inside(m, b.i, b.j, b.k)) return {b.i, b.j, b.k};
  const auto f = x_to_index(g, m, b.xbas, b.ybas, b.zbas);
  const int n[3] = {m.npx, m.npy, m.npz};
  std::array<int, 3> c{};
  for (int a = 0; a < 3; ++a) {
    // Adding 0.5 before floor picks the nearest node: a fractional index of 3.6 becomes floor(4.1)
    // = 4. The clamp runs on the double, before the cast, so a far-off position ends on the border
    // node instead of overflowing the int.
    const double r = std::floor(f[static_cast<std::size_t>(a)] + 0.5);
    c[static_cast<std::size_t>(a)] = static_cast<int>(std::clamp(r, 0.0, static_cast<double>(n[a] - 1)));
  }
  return c;
}

int core_half_width(const mgrid_record& m, double radius) {
  // Written as a negated comparison so that a NaN radius also gives 0.
  if (!(radius > 0.0)) return 0;
  const double diag = std::sqrt(m.sx[0] * m.sx[0] + m.sy[1] * m.sy[1] + m.sz[2] * m.sz[2]);
  // With a zero diagonal the quotient below would be infinite and the final loop, which raises k
  // until k * diag reaches the radius, would never end.
  if (!(diag > 0.0)) return 0;
  // With steps of 0.1 on each axis diag is about 0.1732; a radius of 0.5 gives 2.89, so k = 3,
  // whose corner lies at 0.52 while that of k = 2 lies at 0.35. The two loops then retest the
  // product itself, in case the quotient was rounded across an integer.
  int k = std::max(1, static_cast<int>(std::ceil(radius / diag)));
  while (k > 1 && (k - 1) * diag >= radius) --k;  // rounding of the division
  while (k * diag < radius) ++k;
  return k;
}

int clipped_half_width(const mgrid_record& m, const std::array<int, 3>& c, int code, int wanted) {
  auto carries = [&](int i, int j, int k) {
    return inside(m, i, j, k) && m.gr[static_cast<std::size_t>(ijk(m, i, j, k))].code == code;
  };
  // Returning -1 keeps "no cube" apart from 0, which is a cube of the centre voxel alone.
  if (!carries(c[0], c[1], c[2])) return -1;
  // Grow shell by shell (the nodes at Chebyshev distance s) while every node carries the code.
  for (int s = 1; s <= wanted; ++s) {
    for (int di = -s; di <= s; ++di)
      for (int dj = -s; dj <= s; ++dj) {
        // When di or dj is already at distance s, the whole dk column belongs to the shell;
        // otherwise just its two ends do, reached by the step 2 * s. For s = 1 that is 8 * 3 + 2 =
        // 26 nodes, the 27 of the cube less its centre.
        const bool face = std::abs(di) == s || std::abs(dj) == s;
        for (int dk = -s; dk <= s; dk += face ? 1 : 2 * s) {
          // All smaller shells have passed, so s - 1 is the answer; any larger cube would contain
          // this failing node too.
          if (!carries(c[0] + di, c[1] + dj, c[2] + dk)) return s - 1;
        }
      }
  }
  return std::max(wanted, 0);
}

std::vector<core_cube> mark_core_cubes(const general_record& g, const mgrid_record& m, qct_record& qct) {
  const int nbas = covered_basins(m.nbas, qct);
  std::vector<core_cube> cubes(static_cast<std::size_t>(nbas) + 1);
  // An array that already has the grid's size keeps its marks; the loop below adds ones and clears
  // nothing.
  if (static_cast<std::int64_t>(qct.gr_beta.size()) != m.npxyz) qct.gr_beta.assign(static_cast<std::size_t>(m.npxyz), 0);
  if (!qct.bas.empty()) qct.bas[0].nbeta = 0;
  for (int b = 1; b <= nbas; ++b) {
    basin& bas = qct.bas[static_cast<std::size_t>(b)];
    core_cube& cube = cubes[static_cast<std::size_t>(b)];
    cube.centre = attractor_node(g, m, bas);
    cube.half = clipped_half_width(m, cube.centre, b, core_half_width(m, bas.beta_radius));
    bas.nbeta = 0;
    // The centre is stored even for a basin without a cube, so users of the list must test half,
    // not centre.
    if (cube.half < 0) continue;
    const int h = cube.half;
    bas.nbeta = (2 * h + 1) * (2 * h + 1) * (2 * h + 1);
    // No bounds or code test is needed here because clipped_half_width has checked each node of
    // this cube.
    for (int i = cube.centre[0] - h; i <= cube.centre[0] + h; ++i)
      for (int j = cube.centre[1] - h; j <= cube.centre[1] + h; ++j)
        for (int k = cube.centre[2] - h; k <= cube.centre[2] + h; ++k)
          qct.gr_beta[static_cast<std::size_t>(ijk(m, i, j, k))] = 1;
  }
  return cubes;
}

void core_cube_kinetic(const general_record& g, const wfn_record& w, const mgrid_record& m,
                       const std::vector<core_cube>& cubes, iqa_qct_record& iqa) {
  const std::size_t width = cubes.size();
  // Sized and zeroed before the early return, so readers find an array even when there is nothing
  // to integrate.
  iqa.kinetic_energy_core.assign(std::max<std::size_t>(width, 1), 0.0);
  if (width <= 1 || w.keep_number_n <= 0 || w.pmatrix.empty()) return;
  const std::vector<double> xs = axis_nodes(g.xorigin, m.sx[0], m.npx);
  const std::vector<double> ys = axis_nodes(g.yorigin, m.sy[1], m.npy);
  const std::vector<double> zs = axis_nodes(g.zorigin, m.sz[2], m.npz);
  const double step[3] = {m.sx[0], m.sy[1], m.sz[2]};
  const std::vector<double>* nodes[3] = {&xs, &ys, &zs};
  // One item is a primitive pair and one column of the sum is a basin, so each pair is spread over
  // all cubes. The scratch is a dummy because the integrals need no work space.
  const std::vector<double> sums = ordered_block_sums(
      w.keep_number_n, width, g.nbproc, [] { return 0; },
      [&](int, std::int64_t p, double* acc) {
        const int mu = w.keepmu[static_cast<std::size_t>(p)], nu = w.keepnu[static_cast<std::size_t>(p)];
        // An off-diagonal pair stands for both (mu, nu) and (nu, mu), hence the factor 2; the kept
        // list must therefore hold just one of the two orders.
        const double pr = w.pmatrix(mu, nu).real() * (mu == nu ? 1.0 : 2.0);
        if (pr == 0.0) return;
        const auto& lm = powers(w, mu);
        const auto& ln = powers(w, nu);
        const double am = w.gtos[static_cast<std::size_t>(mu)].alfa, an = w.gtos[static_cast<std::size_t>(nu)].alfa;
        for (std::size_t b = 1; b < width; ++b) {
          const core_cube& c = cubes[b];
          if (c.half < 0) continue;
          double s[3], t[3];
          for (int a = 0; a < 3; ++a) {
            const double x = (*nodes[a])[static_cast<std::size_t>(c.centre[static_cast<std::size_t>(a)])];
            // The box edge counts whole voxels, not node distances: a half-width of 2 with step
            // 0.1 gives 5 * 0.1 = 0.5, half a step beyond the outer nodes on both sides.
            const double len = (2 * c.half + 1) * step[a];
            const int l1 = lm[static_cast<std::size_t>(a)], l2 = ln[static_cast<std::size_t>(a)];
            // The powers are arguments because differentiating x^l exp(-a x^2) gives l x^(l-1) - 2
            // a x^(l+1), and the derivative product expands into four such integrals. For l = 0
            // the lowered terms carry a factor 0, but poverlap is still called with power -1 and
            // must return a finite number.
            auto f = [&](int p1, int p2) { return poverlap(w, a, mu, nu, p1, p2, 0, x, 0.0, len, 0.0); };
            s[a] = f(l1, l2);
            // Box integral of the product of the two derivatives along axis a.
            t[a] = l1 * l2 * f(l1 - 1, l2 - 1) - 2.0 * l1 * an * f(l1 - 1, l2 + 1) - 2.0 * l2 * am * f(l1 + 1, l2 - 1) +
                   4.0 * am * an * f(l1 + 1, l2 + 1);
          }
          // The gradient product splits by axis: each term takes the derivative integral on one
          // axis and plain overlaps on the other two.
          acc[b] += pr * (t[0] * s[1] * s[2] + s[0] * t[1] * s[2] + s[0] * s[1] * t[2]);
        }
      });
  for (std::size_t b = 1; b < width; ++b) iqa.kinetic_energy_core[b] = 0.5 * sums[b];
}

}  // namespace quorvin
