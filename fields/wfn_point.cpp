// Density, orbitals and kinetic terms at a point (see wfn_point.hpp).
#include "fields/wfn_point.hpp"

#include <algorithm>
#include <cmath>

#include "fields/products.hpp"
#include "grid/grid_model.hpp"

namespace quorvin {

using namespace point_kernels;

namespace {

using cplx = std::complex<double>;

// Evaluates the density, single orbitals, gradients, Laplacians, Hessians and kinetic terms of a
// wavefunction at one point. The common path has three stages: all_products fills ws.chi with
// primitive products, orbital_sums contracts them with the coefficients into per-orbital sums, and
// abs2 and re_conj read those sums for a weighted loop over orbitals. The count passed to the
// first two stages must cover the derivatives read later: 1 for values, 4 adds first derivatives,
// 7 the diagonal second ones, 10 the mixed ones. Each evaluation reuses the caller's workspace, so
// results left there hold only until the next one.
constexpr std::span<const std::int32_t> no_list{};

// Weight of orbital q in drho_wfn, g and laprho.
inline double weight_occ(const field_context& ctx, std::size_t q, int spin) {
  if (spin == 1) return ctx.alfa[q];
  if (spin == 2) return ctx.beta[q];
  return ctx.occ[q];
}

// Weight of orbital q in rho_wfn.
inline double weight_rho(const field_context& ctx, std::size_t q) {
  // Shared by rho_wfn and rho_wfn_d2, so that value, gradient and Hessian differentiate the same
  // density whichever weights are active.
  return (ctx.general.okelfexc || ctx.general.okelfx) ? ctx.w[q] : ctx.occ[q];
}

// The round trip through float keeps about seven decimal digits: 0.1 comes back as 0.10000000149,
// and a magnitude below about 7e-46 comes back as 0.
inline double round_single(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

double rho_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  all_products(ctx, ws, xp, yp, zp, 1);
  orbital_sums(ctx, ws, 1, true, no_list);
  double rho = 0.0;
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) rho += weight_rho(ctx, q) * abs2(ctx, ws, p_v, q);
  return rho;
}

double rhod_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin) {
  all_products(ctx, ws, xp, yp, zp, 1);
  orbital_sums(ctx, ws, 1, true, no_list);
  double rho = 0.0;
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq = spin == 1 ? ctx.alfa[q] : (spin == 2 ? ctx.beta[q] : ctx.spin_diff[q]);
    rho += wq * abs2(ctx, ws, p_v, q);
  }
  return rho;
}

void orbital_densities(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                       std::span<double> out) {
  // A negative nmol is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned count. With nmol 5 and room for 3 values, only orbitals 0 to 2 are written.
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(std::max(ctx.nmol, 0)));
  if (n == 0) return;
  all_products(ctx, ws, xp, yp, zp, 1);
  orbital_sums(ctx, ws, 1, true, no_list);
  for (std::size_t q = 0; q < n; ++q) out[q] = abs2(ctx, ws, p_v, q);
}

void orbital_values(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // On this early return the workspace keeps whatever an earlier call left in it, so the caller
  // must not read orbital values from it.
  if (ctx.nmol < 1 || ctx.ngto < 1) return;
  all_products(ctx, ws, xp, yp, zp, 1);
  orbital_sums(ctx, ws, 1, true, no_list);
}

double rho_mo_wfn(const field_context& ctx, point_workspace& ws, int q, double xp, double yp, double zp) {
  if (ctx.ngto < 1 || q < 0 || q >= ctx.nmol) return 0.0;
  all_products(ctx, ws, xp, yp, zp, 1);
  // One orbital needs only its own coefficients, so the sum is taken straight from the products.
  // orbital_sums is not run, and the per-orbital sums in the workspace are not those of this
  // point.
  const cplx* c = ctx.wfn.mos[static_cast<std::size_t>(q)].creim.data();
  cplx psi = 0.0;
  for (int mu = 0; mu < ctx.ngto; ++mu) psi += c[mu] * ws.chi[p_v][mu];
  return ctx.occ[static_cast<std::size_t>(q)] * (psi.real() * psi.real() + psi.imag() * psi.imag());
}

double mo_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int q) {
  if (ctx.ngto < 1 || q < 0 || q >= ctx.nmol) return 0.0;
  all_products(ctx, ws, xp, yp, zp, 1);
  const cplx* c = ctx.wfn.mos[static_cast<std::size_t>(q)].creim.data();
  double psi = 0.0;
  // The products are real, so Re(c * chi) equals Re(c) * chi and the imaginary parts of the
  // coefficients can be left out.
  for (int mu = 0; mu < ctx.ngto; ++mu) psi += c[mu].real() * ws.chi[p_v][mu];
  return psi;
}

std::complex<double> phi_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                             int q) {
  if (ctx.ngto < 1 || q < 0 || q >= ctx.nmol) return 0.0;
  all_products(ctx, ws, xp, yp, zp, 1);
  const cplx* c = ctx.wfn.mos[static_cast<std::size_t>(q)].creim.data();
  cplx psi = 0.0;
  // Only the product is rounded; the coefficient and the running sum stay in double precision.
  for (int mu = 0; mu < ctx.ngto; ++mu) psi += c[mu] * round_single(ws.chi[p_v][mu]);
  return psi;
}

std::complex<double> phi_radius_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp,
                                    double zp, int q, std::int64_t n) {
  if (ctx.ngto < 1 || q < 0 || q >= ctx.nmol) return 0.0;
  const cplx* c = ctx.wfn.mos[static_cast<std::size_t>(q)].creim.data();
  cplx psi = 0.0;
  // Lists switched off: the single list, every primitive.
  const node_primitives np = ctx.general.okkeepngto ? node_list(ctx, ws, n) : node_primitives{{}, true};
  // This is also reached with the lists switched on, when node_list can form none for this node.
  if (np.all) {
    all_products(ctx, ws, xp, yp, zp, 1);
    for (int mu = 0; mu < ctx.ngto; ++mu) psi += c[mu] * round_single(ws.chi[p_v][mu]);
    return psi;
  }
  // An empty list without the all flag means that no primitive reaches the node, so the orbital is
  // 0 there; it must not be taken for the full sum above.
  if (np.list.empty()) return 0.0;
  listed_products(ctx, ws, xp, yp, zp, 1, np.list);
  // List entries are global primitive numbers, so they index the coefficients and the products
  // directly, not by position in the list.
  for (const std::int32_t mu : np.list) psi += c[mu] * round_single(ws.chi[p_v][mu]);
  return psi;
}

vec3 drho_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin) {
  vec3 gho{0.0, 0.0, 0.0};
  if (ctx.nmol < 1) return gho;
  all_products(ctx, ws, xp, yp, zp, 4);
  // The rounding has to sit between the two stages: orbital_sums reads these products, so rounding
  // after it would have no effect. The value products stay unrounded.
  for (int k = p_x; k <= p_z; ++k)
    for (int mu = 0; mu < ctx.ngto; ++mu) ws.chi[k][mu] = round_single(ws.chi[k][mu]);
  orbital_sums(ctx, ws, 4, true, no_list);
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq = weight_occ(ctx, q, spin);
    // p_x + a relies on p_x, p_y and p_z being consecutive.
    for (int a = 0; a < 3; ++a) gho[a] += wq * 2.0 * re_conj(ctx, ws, p_v, p_x + a, q);
  }
  return gho;
}

double g(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin) {
  if (ctx.nmol < 1) return 0.0;
  all_products(ctx, ws, xp, yp, zp, 4);
  orbital_sums(ctx, ws, 4, true, no_list);
  double s = 0.0;
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q)
    s += weight_occ(ctx, q, spin) * (abs2(ctx, ws, p_x, q) + abs2(ctx, ws, p_y, q) + abs2(ctx, ws, p_z, q));
  return s;
}

spin_terms spin_terms_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                          std::span<double> phi) {
  spin_terms t;
  if (ctx.nmol < 1) return t;
  all_products(ctx, ws, xp, yp, zp, 4);
  orbital_sums(ctx, ws, 4, true, no_list);
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq[2] = {ctx.alfa[q], ctx.beta[q]};
    const double d2 = abs2(ctx, ws, p_v, q);
    const double g2 = abs2(ctx, ws, p_x, q) + abs2(ctx, ws, p_y, q) + abs2(ctx, ws, p_z, q);
    const double dg[3] = {re_conj(ctx, ws, p_v, p_x, q), re_conj(ctx, ws, p_v, p_y, q), re_conj(ctx, ws, p_v, p_z, q)};
    for (int s = 0; s < 2; ++s) {
      // An orbital empty in one spin adds nothing to that spin. With alfa 1, beta 0, |psi|^2 =
      // 0.04 and |grad psi|^2 = 0.5, rho[0] grows by 0.04 and tau[0] by 0.25, while the beta terms
      // stay as they are.
      if (wq[s] == 0.0) continue;
      t.rho[s] += wq[s] * d2;
      t.tau[s] += 0.5 * wq[s] * g2;
      for (int a = 0; a < 3; ++a) t.grad[s][a] += 2.0 * wq[s] * dg[a];
    }
    // Placed outside the spin loop so that orbitals with zero weight in both spins still deliver
    // their value. A span shorter than nmol receives only the first orbitals.
    if (q < phi.size()) phi[q] = ctx.real ? ws.ps[p_v][q] : ws.pc[p_v][q].real();
  }
  return t;
}

double v(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // Both calls evaluate the point anew in the same workspace, which works because each returns a
  // plain number. The 1e-10 offset of laprho enters here as 2.5e-11.
  return laprho(ctx, ws, xp, yp, zp, 0) / 4.0 - g(ctx, ws, xp, yp, zp, 0);
}

double laprho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin) {
  // Equals the offset added at the end, so a wavefunction without orbitals gives the same result
  // as a zero sum.
  if (ctx.nmol < 1) return 1e-10;
  all_products(ctx, ws, xp, yp, zp, 7);
  orbital_sums(ctx, ws, 7, true, no_list);
  double lap = 0.0;
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq = weight_occ(ctx, q, spin);
    for (int a = 0; a < 3; ++a)
      lap += 2.0 * wq * (abs2(ctx, ws, p_x + a, q) + re_conj(ctx, ws, p_v, p_xx + a, q));
  }
  return lap + 1e-10;
}

double rho_edf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  if (ctx.core.prims.empty()) return 0.0;
  return std::max(0.0, core_density(ctx, ws, xp, yp, zp, 0, nullptr));
}

vec3 drho_edf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  if (ctx.core.prims.empty()) return {0.0, 0.0, 0.0};
  vec3 d;
  // Order 1 asks for the gradient, delivered through the pointer; the returned density is not
  // needed here.
  core_density(ctx, ws, xp, yp, zp, 1, &d);
  return d;
}

namespace {
// Second-derivative index of the pair (a, b).
constexpr int second_index[3][3] = {{p_xx, p_xy, p_xz}, {p_xy, p_yy, p_yz}, {p_xz, p_yz, p_zz}};

// Evaluates nothing itself: the workspace must already hold the orbital sums of a 10-product
// evaluation at the wanted point. rho_weights selects the rho_wfn weights instead of occ.
mat3 density_hessian(const field_context& ctx, const point_workspace& ws, bool rho_weights) {
  mat3 aa{};
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq = rho_weights ? weight_rho(ctx, q) : ctx.occ[q];
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b) {
        const double v =
            wq * 2.0 * (re_conj(ctx, ws, p_x + a, p_x + b, q) + re_conj(ctx, ws, p_v, second_index[a][b], q));
        aa[a][b] += v;
        // Since b starts at a, only six elements are computed and the other three are mirrored.
        // Without the test, each diagonal term would be added twice.
        if (b != a) aa[b][a] += v;
      }
  }
  return aa;
}
}  // namespace

mat3 drho2_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  if (ctx.nmol < 1) return mat3{};
  all_products(ctx, ws, xp, yp, zp, 10);
  orbital_sums(ctx, ws, 10, true, no_list);
  return density_hessian(ctx, ws, false);
}

density_derivatives rho_wfn_d2(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  density_derivatives r;
  if (ctx.nmol < 1) return r;
  all_products(ctx, ws, xp, yp, zp, 10);
  orbital_sums(ctx, ws, 10, true, no_list);
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq = weight_rho(ctx, q);
    r.rho += wq * abs2(ctx, ws, p_v, q);
    for (int a = 0; a < 3; ++a) r.grad[a] += wq * 2.0 * re_conj(ctx, ws, p_v, p_x + a, q);
  }
  // Reads the sums formed above, so no other evaluation may use this workspace in between.
  r.hess = density_hessian(ctx, ws, true);
  return r;
}

double gradient_norm_rho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const vec3 gho = drho_wfn(ctx, ws, xp, yp, zp, 0);
  // A gradient of (3, 4, 0) gives 25, not 5.
  return gho[0] * gho[0] + gho[1] * gho[1] + gho[2] * gho[2];
}

double laprhoc(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int comp) {
  if (ctx.nmol < 1 || comp < 0 || comp > 2) return 1e-10;
  all_products(ctx, ws, xp, yp, zp, 7);
  // comp 1 selects p_y and p_yy; the second-derivative indices must follow the same axis order as
  // the first.
  const int k1 = p_x + comp, k2 = p_xx + comp;
  for (int mu = 0; mu < ctx.ngto; ++mu) {
    ws.chi[p_v][mu] = round_single(ws.chi[p_v][mu]);
    ws.chi[k1][mu] = round_single(ws.chi[k1][mu]);
    ws.chi[k2][mu] = round_single(ws.chi[k2][mu]);
  }
  orbital_sums(ctx, ws, 7, true, no_list);
  double lap = 0.0;
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q)
    lap += 2.0 * ctx.occ[q] * (abs2(ctx, ws, k1, q) + re_conj(ctx, ws, p_v, k2, q));
  // Each component carries its own offset, so adding all three gives 3e-10 where laprho has 1e-10.
  return lap + 1e-10;
}

// The returned list is a view, not a copy: it points into the wavefunction's flat list or into
// ws.node_list. In the latter case the next call that rebuilds ws.node_list invalidates it.
node_primitives node_list(const field_context& ctx, point_workspace& ws, std::int64_t n) {
  const wfn_record& w = ctx.wfn;
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  node_primitives r;
  if (g.okkeepngto && n >= 0 && n < static_cast<std::int64_t>(w.begin_keep_ngto.size()) &&
      n < static_cast<std::int64_t>(w.end_keep_ngto.size())) {
    const std::int64_t b = w.begin_keep_ngto[static_cast<std::size_t>(n)];
    // The end index is inclusive and is clamped to the last stored entry. Begin 4 and end 6 give
    // three primitives; an end below the begin gives an empty list with all left false.
    const std::int64_t e = std::min<std::int64_t>(w.end_keep_ngto[static_cast<std::size_t>(n)],
                                                  static_cast<std::int64_t>(w.mu_keep_ngto.size()) - 1);
    if (b >= 0 && e >= b) r.list = {w.mu_keep_ngto.data() + b, static_cast<std::size_t>(e - b + 1)};
    return r;
  }
  // The lists the field grid stored for its nodes: per screening block, a prefix of the block
  // (fieldgrid/screening.hpp), copied in screening order.
  const int nb = w.keep_nblock;
  // The compact lists are used only if their sizes fit this grid, block count and primitive count;
  // otherwise control falls through to the screening rule.
  if (g.okkeepngto && nb > 0 && n >= 0 && n < m.npxyz &&
      w.keep_count.size() == static_cast<std::size_t>(m.npxyz) * static_cast<std::size_t>(nb) &&
      static_cast<int>(w.keep_order.size()) == ctx.ngto &&
      w.keep_block_begin.size() == static_cast<std::size_t>(nb) + 1) {
    ws.node_list.clear();
    const std::uint8_t* count = w.keep_count.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(nb);
    for (int b = 0; b < nb; ++b) {
      // Counts are stored node by node, nb per node. With nb 2, node 3 starts at count 6; if its
      // first count is 3 and that block begins at 10, entries 10, 11 and 12 of keep_order are
      // copied.
      const int* first = w.keep_order.data() + w.keep_block_begin[static_cast<std::size_t>(b)];
      ws.node_list.insert(ws.node_list.end(), first, first + count[b]);
    }
    r.list = ws.node_list;
    return r;
  }
  // Lists switched off: build node n's list by the screening rule, when the node and the radii
  // exist; otherwise every primitive.
  bool radii = false;
  // One positive radius is enough to apply the rule; primitives with radius 0 are then never
  // listed.
  for (int mu = 0; mu < ctx.ngto && !radii; ++mu) radii = w.gtos[static_cast<std::size_t>(mu)].radius > 0.0;
  if (!radii || n < 0 || n >= static_cast<std::int64_t>(m.ix.size()) ||
      n >= static_cast<std::int64_t>(m.iy.size()) || n >= static_cast<std::int64_t>(m.iz.size())) {
    r.all = true;
    return r;
  }
  const double x = grx(g, m, n), y = gry(g, m, n), z = grz(g, m, n);
  ws.node_list.clear();
  for (int mu = 0; mu < ctx.ngto; ++mu) {
    const cgto& p = w.gtos[static_cast<std::size_t>(mu)];
    // A primitive without a valid atom has no distance to test and is left out of the list.
    if (p.icent < 0 || static_cast<std::size_t>(p.icent) >= g.atoms.size()) continue;
    const atom& a = g.atoms[static_cast<std::size_t>(p.icent)];
    const double d = std::sqrt((x - a.xat) * (x - a.xat) + (y - a.yat) * (y - a.yat) + (z - a.zat) * (z - a.zat));
    // The comparison is strict: a radius of 4.0 includes a node at distance 3.5 but not one at
    // exactly 4.0.
    if (p.radius > d) ws.node_list.push_back(mu);
  }
  r.list = ws.node_list;
  return r;
}

}  // namespace quorvin
