// Kinetic energy of the basins (see kinetic.hpp).
#include "iqa/kinetic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fields/wfn_point.hpp"
#include "integrals/energies.hpp"
#include "populations/block_sums.hpp"
#include "wavefunction/box_overlap.hpp"

namespace quorvin {

namespace {

// A pair's product Gaussian exp(-p (x - P)^2) is taken as 0 where p (x - P)^2 exceeds this, and a
// pair whose prefactor exp(-ab/p |A - B|^2) is below exp(-limit) is left out.
constexpr double product_limit = 70.0;

// Nodes k0 .. k1-1 of one grid line that belong to one basin's voxel part.
struct voxel_run {
  int k0 = 0, k1 = 0;
  int cls = 0;
};

// Indices i (0 .. n-1) of the slabs whose centres start + i h lie within `half` of c.
bool slab_range(double c, double half, double start, double h, int n, int& lo, int& hi) {
  lo = std::max(0, static_cast<int>(std::ceil((c - half - start) / h)));
  hi = std::min(n - 1, static_cast<int>(std::floor((c + half - start) / h)));
  return lo <= hi;
}

}  // namespace

void slab_factors(const wfn_record& w, int mu, int nu, int c, double start, double h, int i0, int i1, double* S,
                  double* D) {
  const cgto& gm = w.gtos[static_cast<std::size_t>(mu)];
  const cgto& gn = w.gtos[static_cast<std::size_t>(nu)];
  const int a = w.ptype[static_cast<std::size_t>(gm.itype - 1)][static_cast<std::size_t>(c)];
  const int b = w.ptype[static_cast<std::size_t>(gn.itype - 1)][static_cast<std::size_t>(c)];
  const double am = gm.alfa, an = gn.alfa;
  slab_moments f;
  // Moments without the 1e-10 guard: summed over every voxel of the grid it would add up.
  for (int i = i0; i <= i1; ++i) {
    int_gauss(w, start + i * h, h, mu, nu, a + b + 2, c, f.data(), 0.0);
    auto o = [&](int l1, int l2) { return overlap_from_moments(w, c, mu, nu, l1, l2, 0, 0.0, f.data()); };
    // d/dx of (x - A)^a exp(-am (x - A)^2) is a (x - A)^(a-1) E - 2 am (x - A)^(a+1) E.
    double d = 4.0 * am * an * o(a + 1, b + 1);
    if (a > 0) d -= 2.0 * a * an * o(a - 1, b + 1);
    if (b > 0) d -= 2.0 * b * am * o(a + 1, b - 1);
    if (a > 0 && b > 0) d += a * b * o(a - 1, b - 1);
    S[i] = o(a, b);
    D[i] = d;
  }
}

void kinetic(const general_record& g, wfn_record& w, const mgrid_record& m, const field_context& ctx,
             const basin_symmetry& sym, const kinetic_settings& s, qct_record& qct, iqa_qct_record& iqa) {
  const int nbas = sym.nbas;
  const auto width = static_cast<std::size_t>(nbas) + 1;
  iqa.kinetic_energy.assign(width, 0.0);
  if (nbas < 1) return;

  std::vector<std::uint8_t> computed(width, 0);
  for (int b = 1; b <= nbas; ++b)
    computed[static_cast<std::size_t>(b)] = qct.bas[static_cast<std::size_t>(b)].keep;

  const int npx = m.npx, npy = m.npy, npz = m.npz;
  const std::int64_t nodes = static_cast<std::int64_t>(npx) * npy * npz;
  const auto unodes = static_cast<std::size_t>(std::max<std::int64_t>(nodes, 0));
  const bool have_codes = nodes > 0 && m.gr.size() >= unodes;
  const std::vector<float>& rho = m.grho.size() >= unodes ? m.grho : m.grf;
  const bool have_rho = have_codes && rho.size() >= unodes;
  const bool have_core = qct.gr_beta.size() >= unodes && iqa.kinetic_energy_core.size() >= width;
  // The voxel part needs the grid laid along x, y and z; otherwise every node is taken by its value.
  const bool aligned = m.sx[1] == 0.0 && m.sx[2] == 0.0 && m.sy[0] == 0.0 && m.sy[2] == 0.0 && m.sz[0] == 0.0 &&
                       m.sz[1] == 0.0 && m.sx[0] > 0.0 && m.sy[1] > 0.0 && m.sz[2] > 0.0;

  // Basin of node n when it is counted (computed basin, not in a core cube), else 0.
  auto node_basin = [&](std::int64_t n) -> int {
    const int b = m.gr[static_cast<std::size_t>(n)].code;
    if (b < 1 || b > nbas || !computed[static_cast<std::size_t>(b)]) return 0;
    if (have_core && qct.gr_beta[static_cast<std::size_t>(n)]) return 0;
    return b;
  };

  std::vector<double> grid_part(width, 0.0), voxel_part(width, 0.0);
  if (have_rho) {
    const std::int64_t nlines = static_cast<std::int64_t>(npx) * npy;
    // Grid part: one line per item.
    grid_part = ordered_block_sums(
        nlines, width, s.nthreads, [&] { return point_workspace(ctx); },
        [&](point_workspace& ws, std::int64_t line, double* acc) {
          {
            const auto l = static_cast<std::size_t>(line);
            const int i = static_cast<int>(l / static_cast<std::size_t>(npy));
            const int j = static_cast<int>(l % static_cast<std::size_t>(npy));
            for (int k = 0; k < npz; ++k) {
              const std::int64_t n = static_cast<std::int64_t>(l) * npz + k;
              const int b = node_basin(n);
              if (b == 0) continue;
              const double r = rho[static_cast<std::size_t>(n)];
              if (!(r > s.grid_floor) || (aligned && !(r < s.density_floor))) continue;
              const double x = g.xorigin + i * m.sx[0] + j * m.sy[0] + k * m.sz[0];
              const double y = g.yorigin + i * m.sx[1] + j * m.sy[1] + k * m.sz[1];
              const double z = g.zorigin + i * m.sx[2] + j * m.sy[2] + k * m.sz[2];
              acc[b] += quorvin::g(ctx, ws, x, y, z, 0) * m.dv;
            }
          }
        });

    if (aligned) {
      // Runs of voxel-part nodes of one basin along each line.
      std::vector<std::int64_t> line_begin(static_cast<std::size_t>(nlines) + 1, 0);
      std::vector<voxel_run> runs;
      for (std::int64_t l = 0; l < nlines; ++l) {
        line_begin[static_cast<std::size_t>(l)] = static_cast<std::int64_t>(runs.size());
        int open = 0;
        for (int k = 0; k <= npz; ++k) {
          int b = 0;
          if (k < npz) {
            const std::int64_t n = l * npz + k;
            b = node_basin(n);
            if (b != 0 && !(rho[static_cast<std::size_t>(n)] > s.density_floor)) b = 0;
          }
          if (open != 0 && b != runs.back().cls) {
            runs.back().k1 = k;
            open = 0;
          }
          if (b != 0 && open == 0) {
            runs.push_back({k, npz, b});
            open = b;
          }
        }
      }
      line_begin[static_cast<std::size_t>(nlines)] = static_cast<std::int64_t>(runs.size());

      // Primitive pairs (each unordered pair once) with a density-matrix weight and a product
      // Gaussian that does not vanish.
      struct pair_item {
        int mu, nu;
        double weight;
      };
      std::vector<pair_item> pairs;
      const int ngto = std::min(w.ngto, w.pmatrix.n);
      for (int mu = 0; mu < ngto; ++mu)
        for (int nu = mu; nu < ngto; ++nu) {
          const double p = w.pmatrix(mu, nu).real();
          if (p == 0.0) continue;
          double e = 0.0;
          for (int c = 0; c < 3; ++c) e += w.au(mu, nu) * w.ab(c, mu, nu) * w.ab(c, mu, nu);
          if (e > product_limit) continue;
          pairs.push_back({mu, nu, (mu == nu ? 1.0 : 2.0) * p});
        }

      struct scratch {
        std::vector<double> sx, dx, sy, dy, sz, dz, ps, pd;
      };
      voxel_part = ordered_block_sums(
          static_cast<std::int64_t>(pairs.size()), width, s.nthreads,
          [&] {
            const auto nx = static_cast<std::size_t>(npx), ny = static_cast<std::size_t>(npy),
                       nz = static_cast<std::size_t>(npz);
            return scratch{std::vector<double>(nx), std::vector<double>(nx), std::vector<double>(ny),
                           std::vector<double>(ny), std::vector<double>(nz), std::vector<double>(nz),
                           std::vector<double>(nz + 1),  std::vector<double>(nz + 1)};
          },
          [&](scratch& sc, std::int64_t item, double* acc) {
            {
              const pair_item& pr = pairs[static_cast<std::size_t>(item)];
              const double half = std::sqrt(product_limit / w.ap(pr.mu, pr.nu));
              int lo[3], hi[3];
              const double start[3] = {g.xorigin, g.yorigin, g.zorigin};
              const double h[3] = {m.sx[0], m.sy[1], m.sz[2]};
              const int np[3] = {npx, npy, npz};
              bool empty = false;
              for (int c = 0; c < 3; ++c)
                empty = empty || !slab_range(w.xxp(c, pr.mu, pr.nu), half + 0.5 * h[c], start[c], h[c], np[c], lo[c], hi[c]);
              if (empty) return;
              slab_factors(w, pr.mu, pr.nu, 0, start[0], h[0], lo[0], hi[0], sc.sx.data(), sc.dx.data());
              slab_factors(w, pr.mu, pr.nu, 1, start[1], h[1], lo[1], hi[1], sc.sy.data(), sc.dy.data());
              slab_factors(w, pr.mu, pr.nu, 2, start[2], h[2], lo[2], hi[2], sc.sz.data(), sc.dz.data());
              // Prefix sums along z from lo[2]: ps[k - lo + 1] = sum of S over lo .. k.
              sc.ps[0] = sc.pd[0] = 0.0;
              for (int k = lo[2]; k <= hi[2]; ++k) {
                const auto q = static_cast<std::size_t>(k - lo[2]);
                sc.ps[q + 1] = sc.ps[q] + sc.sz[static_cast<std::size_t>(k)];
                sc.pd[q + 1] = sc.pd[q] + sc.dz[static_cast<std::size_t>(k)];
              }
              for (int i = lo[0]; i <= hi[0]; ++i) {
                const double sxi = sc.sx[static_cast<std::size_t>(i)], dxi = sc.dx[static_cast<std::size_t>(i)];
                for (int j = lo[1]; j <= hi[1]; ++j) {
                  const std::int64_t l = static_cast<std::int64_t>(i) * npy + j;
                  const std::int64_t r0 = line_begin[static_cast<std::size_t>(l)], r1 = line_begin[static_cast<std::size_t>(l) + 1];
                  if (r0 == r1) continue;
                  const double syj = sc.sy[static_cast<std::size_t>(j)], dyj = sc.dy[static_cast<std::size_t>(j)];
                  const double c1 = dxi * syj + sxi * dyj, c2 = sxi * syj;
                  for (std::int64_t r = r0; r < r1; ++r) {
                    const voxel_run& run = runs[static_cast<std::size_t>(r)];
                    const int k0 = std::max(run.k0, lo[2]), k1 = std::min(run.k1, hi[2] + 1);
                    if (k0 >= k1) continue;
                    const auto a = static_cast<std::size_t>(k0 - lo[2]), b = static_cast<std::size_t>(k1 - lo[2]);
                    acc[run.cls] += pr.weight * (c1 * (sc.ps[b] - sc.ps[a]) + c2 * (sc.pd[b] - sc.pd[a]));
                  }
                }
              }
            }
          });
    }
  }

  // Computed basins, then the group means (0 for groups without a computed member).
  std::vector<double>& K = iqa.kinetic_energy;
  for (int b = 1; b <= nbas; ++b) {
    const auto i = static_cast<std::size_t>(b);
    if (computed[i]) K[i] = 0.5 * (grid_part[i] + voxel_part[i]) + (have_core ? iqa.kinetic_energy_core[i] : 0.0);
  }
  group_mean(sym, computed, K);

  if (!s.select_domain) {
    double S = 0.0;
    for (int b = 1; b <= nbas; ++b) S += K[static_cast<std::size_t>(b)];
    const double T = ke(g, w);
    const double factor = 1.0 + (T - S) / (S + 1e-10);
    for (int b = 1; b <= nbas; ++b) K[static_cast<std::size_t>(b)] *= factor;
  }
  for (int b = 1; b <= nbas; ++b)
    if (qct.bas[static_cast<std::size_t>(b)].keep) qct.bas[static_cast<std::size_t>(b)].ked = K[static_cast<std::size_t>(b)];
}

}  // namespace quorvin
