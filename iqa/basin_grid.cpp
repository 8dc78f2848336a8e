// Basin quadrature points of the IQA stage (see basin_grid.hpp).
#include "iqa/basin_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "fields/wfn_point.hpp"
#include "iqa/basin_symmetry.hpp"
#include "numerics/parallel.hpp"
#include "numerics/partition_weights.hpp"
#include "numerics/quadrature.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Scalar quantities stored per point, in this order.
// Points whose partition weight is below this are left out.
constexpr double min_share = 1e-12;

// The order must match the field table in quadrature_two, which copies values to the basin arrays
// by position. n_fields stays last because it is also the row length of vals.
enum point_field : int { f_x, f_y, f_z, f_w, f_ra, f_rb, f_gaa, f_gbb, f_gab, f_ta, f_tb, n_fields };

// The grid node nearest to p (halves away from zero), -1 when one of its indices falls outside
// the grid. Only the diagonal step components are used: IQA grids are laid along x, y and z.
std::int64_t nearest_node(const general_record& g, const mgrid_record& m, double x, double y, double z) {
  // Position in units of grid steps from the origin. The divisions rely on quadrature_two having
  // returned early for a zero diagonal step.
  const double u[3] = {(x - g.xorigin) / m.sx[0], (y - g.yorigin) / m.sy[1], (z - g.zorigin) / m.sz[2]};
  const int np[3] = {m.npx, m.npy, m.npz};
  std::int64_t idx[3];
  for (int a = 0; a < 3; ++a) {
    // A NaN would pass both range comparisons below and reach the integer cast, so it is rejected
    // first.
    if (!std::isfinite(u[a])) return -1;
    const double r = std::round(u[a]);
    // The test is on the rounded index, so the grid reaches half a step past its end nodes: with
    // 10 nodes, 9.4 becomes 9 and is kept, while 9.5 becomes 10 and is rejected.
    if (r < 0.0 || r >= static_cast<double>(np[a])) return -1;
    idx[a] = static_cast<std::int64_t>(r);
  }
  // z runs fastest. With npy = 4 and npz = 5, indices (1, 2, 3) give (1 * 4 + 2) * 5 + 3 = 33.
  return (idx[0] * m.npy + idx[1]) * m.npz + idx[2];
}

}  // namespace

std::vector<int> electron_orbitals(const wfn_record& wfn) {
  std::vector<int> list;
  const int nmol = std::min(wfn.nmol, static_cast<int>(wfn.mos.size()));
  for (int q = 0; q < nmol; ++q) {
    const mo& o = wfn.mos[static_cast<std::size_t>(q)];
    if (o.alfa != 0.0f || o.beta != 0.0f) list.push_back(q);
  }
  return list;
}

// After this call inter_basin_terms finds no usable basin and returns zero terms, so it belongs
// after the last pair evaluation.
void release_quadrature(iqa_qct_record& iqa) {
  iqa.points = {};
  iqa.orbitals = {};
}

// Works in three steps: each attractor's grid is evaluated in parallel into candidate tables, the
// kept points are appended serially to the basins that own them, and the orbital values are
// finally reordered for the pair kernel.
void quadrature_two(const general_record& g, const mgrid_record& m, const qct_record& qct, const field_context& ctx,
                    const quadrature_settings& s, iqa_qct_record& iqa) {
  const int nbas = covered_basins(m.nbas, qct);
  // The tables are sized before the early returns below, so a run without points still leaves
  // valid, empty entries for codes 0..nbas.
  iqa.points.assign(static_cast<std::size_t>(nbas) + 1, basin_points{});
  iqa.nkbas.assign(static_cast<std::size_t>(nbas) + 1, 0);
  iqa.orbitals = s.orbitals ? electron_orbitals(ctx.wfn) : std::vector<int>{};
  const std::int64_t nodes = static_cast<std::int64_t>(m.npx) * m.npy * m.npz;
  // nearest_node indexes m.gr directly, so the codes must cover the whole grid.
  if (g.periodicity == "y" || nbas < 1 || nodes < 1 || static_cast<std::int64_t>(m.gr.size()) < nodes) return;
  if (m.sx[0] == 0.0 || m.sy[1] == 0.0 || m.sz[2] == 0.0) return;

  const std::optional<lebedev_table> rule = lebedev_rule(s.nangular);
  if (!rule) fail(" ERROR: no Lebedev rule of " + std::to_string(s.nangular) + " points for the IQA quadrature\n");
  const int nang = rule->points;
  const int nr = std::max(s.nradial, 0);
  std::vector<double> rgrid(static_cast<std::size_t>(nr)), wg(static_cast<std::size_t>(nr));
  radial_gl(nr, s.rmax, rgrid, wg, 2.0);
  std::vector<double> ux(static_cast<std::size_t>(nang)), uy(ux.size()), uz(ux.size());
  for (int j = 0; j < nang; ++j) {
    const double theta = rule->theta[j], phi = rule->phi[j];
    ux[static_cast<std::size_t>(j)] = std::sin(phi) * std::cos(theta);
    uy[static_cast<std::size_t>(j)] = std::sin(phi) * std::sin(theta);
    uz[static_cast<std::size_t>(j)] = std::cos(phi);
  }

  const std::size_t norb = iqa.orbitals.size();
  const std::size_t ncand = static_cast<std::size_t>(nr) * static_cast<std::size_t>(nang);
  // Centres of the grids: the attractors.
  std::vector<double> centres(3 * static_cast<std::size_t>(nbas));
  // The centres are packed from 0 while basin codes start at 1, which is why the weight of
  // attractor c is later read at c - 1.
  for (int c = 0; c < nbas; ++c) {
    const basin& bs = qct.bas[static_cast<std::size_t>(c) + 1];
    centres[3 * static_cast<std::size_t>(c)] = bs.xbas;
    centres[3 * static_cast<std::size_t>(c) + 1] = bs.ybas;
    centres[3 * static_cast<std::size_t>(c) + 2] = bs.zbas;
  }
  // Candidate results of one grid (the basin that keeps the point, 0 for none, and its values),
  // handed to the basins in candidate order once the grid is done.
  std::vector<int> owner(ncand);
  std::vector<double> vals(ncand * n_fields);
  std::vector<double> orb(norb * ncand);
  std::vector<std::vector<double>> phi_of(static_cast<std::size_t>(nbas) + 1);

  for (int c = 1; c <= nbas; ++c) {
    const basin& bs = qct.bas[static_cast<std::size_t>(c)];
    // Only owner is reset for each grid. vals and orb keep old numbers, which is harmless because
    // a row is read only when its owner is nonzero.
    std::fill(owner.begin(), owner.end(), 0);
    parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, s.nthreads))
    {
      // The workspace is built inside failure.run, so a throwing constructor leaves ws empty
      // instead of ending the region. The thread still has to enter the shared loop.
      std::optional<point_workspace> ws;
      std::vector<double> phi, wc, dc;
      failure.run([&] {
        ws.emplace(ctx);
        phi.assign(norb > 0 ? static_cast<std::size_t>(ctx.nmol) : 0, 0.0);
        wc.assign(static_cast<std::size_t>(nbas), 0.0);
        dc.assign(static_cast<std::size_t>(nbas), 0.0);
      });
#pragma omp for schedule(dynamic, 1)
      for (int sh = 0; sh < nr; ++sh) {
        // An OpenMP loop cannot be left with break, so after a failure the remaining shells are
        // passed over one by one.
        if (!ws || failure.failed()) continue;
        const double r = rgrid[static_cast<std::size_t>(sh)];
        for (int j = 0; j < nang; ++j) {
          const std::size_t k = static_cast<std::size_t>(sh) * nang + static_cast<std::size_t>(j);
          const auto ju = static_cast<std::size_t>(j);
          const double pt[3] = {bs.xbas + r * ux[ju], bs.ybas + r * uy[ju], bs.zbas + r * uz[ju]};
          const std::int64_t n = nearest_node(g, m, pt[0], pt[1], pt[2]);
          // The cheap grid lookup comes first, so points outside the grid or without a valid code
          // cost neither partition weights nor a wavefunction evaluation.
          if (n < 0) continue;
          const int b = m.gr[static_cast<std::size_t>(n)].code;
          if (b < 1 || b > nbas) continue;
          becke_weights_point(centres, pt, {}, false, wc, dc);
          // The share is that of attractor c, whose grid made the point, even when basin b
          // receives it. Using b's share would break the sum of the weights over all grids.
          const double share = wc[static_cast<std::size_t>(c) - 1];
          if (share < min_share) continue;
          const spin_terms t = spin_terms_wfn(ctx, *ws, pt[0], pt[1], pt[2], phi);
          // Written as a negation so that a NaN density is dropped too.
          if (!(t.rho[0] + t.rho[1] > s.density_floor)) continue;
          double* v = vals.data() + k * n_fields;
          v[f_x] = pt[0];
          v[f_y] = pt[1];
          v[f_z] = pt[2];
          // The factor 4 pi is left out and must be applied by whoever sums the points, as
          // inter_basin_terms does.
          v[f_w] = rule->w[j] * wg[static_cast<std::size_t>(sh)] * share;
          v[f_ra] = t.rho[0];
          v[f_rb] = t.rho[1];
          const vec3 &ga = t.grad[0], &gb = t.grad[1];
          v[f_gaa] = ga[0] * ga[0] + ga[1] * ga[1] + ga[2] * ga[2];
          v[f_gbb] = gb[0] * gb[0] + gb[1] * gb[1] + gb[2] * gb[2];
          v[f_gab] = ga[0] * gb[0] + ga[1] * gb[1] + ga[2] * gb[2];
          v[f_ta] = t.tau[0];
          v[f_tb] = t.tau[1];
          // phi is indexed by the original orbital number, orb by position in iqa.orbitals.
          for (std::size_t o = 0; o < norb; ++o) orb[k * norb + o] = phi[static_cast<std::size_t>(iqa.orbitals[o])];
          owner[k] = b;
        }
      }
    }
    failure.rethrow();

    // This pass is serial and follows the candidate order, so the order of points in a basin does
    // not depend on which thread finished first.
    for (std::size_t k = 0; k < ncand; ++k) {
      const int b = owner[k];
      if (b == 0) continue;
      basin_points& p = iqa.points[static_cast<std::size_t>(b)];
      std::vector<double>* field[n_fields] = {&p.xbas,   &p.ybas,    &p.zbas,    &p.sdbas,    &p.srbasa,  &p.srbasb,
                                              &p.sgrbasa, &p.sgrbasb, &p.sgrbasc, &p.staubasa, &p.staubasb};
      for (int f = 0; f < n_fields; ++f) field[f]->push_back(vals[k * n_fields + static_cast<std::size_t>(f)]);
      std::vector<double>& ph = phi_of[static_cast<std::size_t>(b)];
      ph.insert(ph.end(), orb.begin() + static_cast<std::ptrdiff_t>(k * norb),
                orb.begin() + static_cast<std::ptrdiff_t>((k + 1) * norb));
    }
  }
  // Orbital values point by point -> orbital by orbital.
  for (int b = 1; b <= nbas; ++b) {
    basin_points& p = iqa.points[static_cast<std::size_t>(b)];
    const std::size_t count = p.size();
    const std::vector<double>& ph = phi_of[static_cast<std::size_t>(b)];
    p.sphi.assign(norb * count, 0.0);
    // Swaps the two indices so that each orbital is one contiguous run, which lay_out copies
    // whole. With 2 orbitals and 3 points, point 1 of orbital 1 moves from ph[3] to sphi[4].
    for (std::size_t k = 0; k < count; ++k)
      for (std::size_t o = 0; o < norb; ++o) p.sphi[o * count + k] = ph[k * norb + o];
    iqa.nkbas[static_cast<std::size_t>(b)] = static_cast<int>(count);
  }
}

}  // namespace quorvin
