#pragma once
// Inner kernels shared by the point evaluators: per-shell one-axis factor tables, primitive
// products and orbital sums at one point, written into a point_workspace.
//
// Factor of a primitive along one axis (d = coordinate minus centre, l its power, a its exponent):
//   f   = d^l exp(-min(a d^2, 100)) + 1e-10
//   f'  = (l - 2u) d^(l-1) E + 1e-10,                          u = a d^2, E = exp(-min(u, 100))
//   f'' = ((2u - 1) 2u + l^2 - (4u + 1) l) d^(l-2) E + 1e-10
// with d moved by +1e-10 in the derivatives when |d| < 1e-10 (the primitive factors of the
// wavefunction subsystem, evaluated once per shell and power instead of once per primitive).
// Products: chi = (X Y) Z, chi_x = (X' Y) Z, chi_y = (X Y') Z, chi_z = (X Y) Z',
// chi_xx = (X'' Y) Z, ..., chi_xy = (X' Y') Z, chi_xz = (X' Y) Z', chi_yz = (X Y') Z'.
// Orbital sums run over the primitives in ascending order (or in list order).

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>

#include "fields/point_context.hpp"
#include "numerics/vector_isa.hpp"
#include "wavefunction/primitives.hpp"

namespace quorvin::point_kernels {

using cplx = std::complex<double>;

// Value, first and second derivative tables of one axis for powers 0..lmax.
// exp(-100): the Gaussian part of a factor never falls below it.
inline const double exp_floor = std::exp(-100.0);

inline void axis_table(double d, int lmax, double a, int order, double* f0, double* f1, double* f2) {
  const double u = a * d * d;
  const double e = u >= 100.0 ? exp_floor : std::exp(-u);
  double pw = 1.0;  // d^l
  for (int l = 0; l <= lmax; ++l) {
    f0[l] = pw * e + 1e-10;
    pw *= d;
  }
  if (order < 1) return;
  double dg = d, ug = u, eg = e;
  if (std::fabs(d) < 1e-10) {
    dg = d + 1e-10;
    ug = a * dg * dg;
    eg = ug >= 100.0 ? exp_floor : std::exp(-ug);
  }
  // l = 0 and 1 in closed form (no division by d); then (l - 2u) d^(l-1) E and
  // ((2u - 1) 2u + l^2 - (4u + 1) l) d^(l-2) E.
  f1[0] = -2.0 * a * dg * eg + 1e-10;
  if (lmax >= 1) f1[1] = (1.0 - 2.0 * ug) * eg + 1e-10;
  if (order >= 2) {
    f2[0] = (2.0 * ug - 1.0) * 2.0 * a * eg + 1e-10;
    if (lmax >= 1) f2[1] = a * dg * (4.0 * ug - 6.0) * eg + 1e-10;
  }
  double pm2 = 1.0, pm1 = dg;  // dg^(l-2), dg^(l-1) for l = 2
  for (int l = 2; l <= lmax; ++l) {
    const double ld = l;
    f1[l] = (ld - 2.0 * ug) * pm1 * eg + 1e-10;
    if (order >= 2) f2[l] = ((2.0 * ug - 1.0) * 2.0 * ug + ld * ld - (4.0 * ug + 1.0) * ld) * pm2 * eg + 1e-10;
    pm2 = pm1;
    pm1 *= dg;
  }
}

// Tables of one shell at the point (order 0..2).
template <class Tables>
inline void shell_table(const point_shell& s, double x, double y, double z, int order, Tables& fac) {
  const int o = s.offset;
  const double d[3] = {x - s.x, y - s.y, z - s.z};
  for (int a = 0; a < 3; ++a) {
    double* f1 = order >= 1 ? fac[1][a].data() + o : nullptr;
    double* f2 = order >= 2 ? fac[2][a].data() + o : nullptr;
    axis_table(d[a], s.lmax, s.alfa, order, fac[0][a].data() + o, f1, f2);
  }
}

// Tables of orbital shell sh at the point in ws.fac, each axis's made again only when the point's
// coordinate along it or the order differs from the last time (the same numbers either way).
inline void orbital_shell_table(const point_shell& s, std::size_t sh, double x, double y, double z, int order,
                                point_workspace& ws) {
  const double p[3] = {x, y, z}, c[3] = {s.x, s.y, s.z};
  std::array<double, 3>& at = ws.shell_at[sh];
  std::array<int, 3>& made = ws.shell_order[sh];
  const int o = s.offset;
  for (int a = 0; a < 3; ++a) {
    if (at[a] == p[a] && made[a] >= order) continue;
    double* f1 = order >= 1 ? ws.fac[1][a].data() + o : nullptr;
    double* f2 = order >= 2 ? ws.fac[2][a].data() + o : nullptr;
    axis_table(p[a] - c[a], s.lmax, s.alfa, order, ws.fac[0][a].data() + o, f1, f2);
    at[a] = p[a];
    made[a] = order;
  }
}

// Products of primitive mu from the tables; nprod = 1 (value), 4 (+ first), 7 (+ second along
// each axis) or 10 (+ mixed).
template <class Tables>
inline void primitive_products(const point_primitive& p, const point_shell& s, const Tables& fac,
                               int nprod, std::array<std::vector<double>, n_products>& chi,
                               std::size_t mu) {
  const int o = s.offset;
  const double X = fac[0][0][o + p.lx], Y = fac[0][1][o + p.ly], Z = fac[0][2][o + p.lz];
  chi[p_v][mu] = (X * Y) * Z;
  if (nprod <= 1) return;
  const double X1 = fac[1][0][o + p.lx], Y1 = fac[1][1][o + p.ly], Z1 = fac[1][2][o + p.lz];
  chi[p_x][mu] = (X1 * Y) * Z;
  chi[p_y][mu] = (X * Y1) * Z;
  chi[p_z][mu] = (X * Y) * Z1;
  if (nprod <= 4) return;
  const double X2 = fac[2][0][o + p.lx], Y2 = fac[2][1][o + p.ly], Z2 = fac[2][2][o + p.lz];
  chi[p_xx][mu] = (X2 * Y) * Z;
  chi[p_yy][mu] = (X * Y2) * Z;
  chi[p_zz][mu] = (X * Y) * Z2;
  if (nprod <= 7) return;
  chi[p_xy][mu] = (X1 * Y1) * Z;
  chi[p_xz][mu] = (X1 * Y) * Z1;
  chi[p_yz][mu] = (X * Y1) * Z1;
}

inline int order_of(int nprod) { return nprod <= 1 ? 0 : (nprod <= 4 ? 1 : 2); }

// Products of every orbital primitive at (x, y, z); with `with_e` also the wm-weighted values.
inline void all_products(const field_context& ctx, point_workspace& ws, double x, double y, double z,
                         int nprod, bool with_e = false) {
  const int order = order_of(nprod);
  for (std::size_t sh = 0; sh < ctx.basis.shells.size(); ++sh) orbital_shell_table(ctx.basis.shells[sh], sh, x, y, z, order, ws);
  const auto n = static_cast<std::size_t>(ctx.ngto);
  for (std::size_t mu = 0; mu < n; ++mu) {
    const point_primitive& p = ctx.basis.prims[mu];
    primitive_products(p, ctx.basis.shells[static_cast<std::size_t>(p.shell)], ws.fac, nprod, ws.chi, mu);
  }
  if (with_e)
    for (std::size_t mu = 0; mu < n; ++mu) ws.chie[mu] = ws.chi[p_v][mu] * ctx.basis.prims[mu].wm;
}

// Products of the listed primitives only (each shell's tables computed once per call).
inline void listed_products(const field_context& ctx, point_workspace& ws, double x, double y, double z,
                            int nprod, std::span<const std::int32_t> list) {
  const int order = order_of(nprod);
  if (++ws.stamp == 0) {  // the counter wrapped: forget every mark
    std::fill(ws.shell_stamp.begin(), ws.shell_stamp.end(), 0u);
    ws.stamp = 1;
  }
  for (const std::int32_t m : list) {
    const auto mu = static_cast<std::size_t>(m);
    const point_primitive& p = ctx.basis.prims[mu];
    const auto sh = static_cast<std::size_t>(p.shell);
    const point_shell& s = ctx.basis.shells[sh];
    if (ws.shell_stamp[sh] != ws.stamp) {
      orbital_shell_table(s, sh, x, y, z, order, ws);
      ws.shell_stamp[sh] = ws.stamp;
    }
    primitive_products(p, s, ws.fac, nprod, ws.chi, mu);
  }
}

// Dot products of one real coefficient row with the products k0 .. k0+K-1 (and the wm-weighted
// values with E), vectorised: the partial sums of the vector lanes are added at the end, so the
// result differs from the ascending sum only by rounding.
template <int K, bool E>
inline void real_row_sums(const double* __restrict c, const point_workspace& ws, int k0, std::size_t ng,
                          double* out, double& oute) {
  const double* chi[K > 0 ? K : 1];
  for (int k = 0; k < K; ++k) chi[k] = ws.chi[k0 + k].data();
  const double* che = ws.chie.data();
  double s[K > 0 ? K : 1] = {};
  double se = 0.0;
  if constexpr (K == 0) {
#pragma omp simd reduction(+ : se)
    for (std::size_t mu = 0; mu < ng; ++mu) se += c[mu] * che[mu];
  } else if constexpr (K == 1) {
    double s0 = 0.0;
#pragma omp simd reduction(+ : s0, se)
    for (std::size_t mu = 0; mu < ng; ++mu) {
      s0 += c[mu] * chi[0][mu];
      if constexpr (E) se += c[mu] * che[mu];
    }
    s[0] = s0;
  } else if constexpr (K == 3) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
#pragma omp simd reduction(+ : s0, s1, s2)
    for (std::size_t mu = 0; mu < ng; ++mu) {
      s0 += c[mu] * chi[0][mu];
      s1 += c[mu] * chi[1][mu];
      s2 += c[mu] * chi[2][mu];
    }
    s[0] = s0, s[1] = s1, s[2] = s2;
  } else if constexpr (K == 6) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0;
#pragma omp simd reduction(+ : s0, s1, s2, s3, s4, s5)
    for (std::size_t mu = 0; mu < ng; ++mu) {
      s0 += c[mu] * chi[0][mu];
      s1 += c[mu] * chi[1][mu];
      s2 += c[mu] * chi[2][mu];
      s3 += c[mu] * chi[3][mu];
      s4 += c[mu] * chi[4][mu];
      s5 += c[mu] * chi[5][mu];
    }
    s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3, s[4] = s4, s[5] = s5;
  } else {
    for (int k = 0; k < K; ++k) {
      double sk = 0.0;
      const double* ck = chi[k];
#pragma omp simd reduction(+ : sk)
      for (std::size_t mu = 0; mu < ng; ++mu) sk += c[mu] * ck[mu];
      s[k] = sk;
    }
  }
  for (int k = 0; k < K; ++k) out[k] = s[k];
  if constexpr (E) oute = se;
}

// Sums over a node's primitive list with real coefficients: out[r][q] = sum over the listed mu, in
// list order, of ct[mu * nm + q] * rows[r][mu] (r = 0 .. nrows - 1, q = 0 .. nm - 1), starting from
// 0, each product rounded and then added: the sums of the plain loop over the list, bit for bit,
// with each row's partial sums of four orbitals kept in registers.
void listed_row_sums(const double* ct, std::size_t nm, std::span<const std::int32_t> list, const double* const* rows,
                     int nrows, double* const* out);
// The same with the processor variant `isa` (numerics/vector_isa.hpp; the widest the processor
// runs above): eight orbitals at a time with AVX-512, four with AVX2 or the plain code, the same
// bits.
void listed_row_sums(vector_isa isa, const double* ct, std::size_t nm, std::span<const std::int32_t> list,
                     const double* const* rows, int nrows, double* const* out);

// Orbital sums psi_k[q] = sum over the primitives of c_q(mu) chi_k(mu) for k0 <= k < k1, over every
// primitive (all = true) or over the listed ones in list order. With `with_e`, also the sums over
// the wm-weighted value products.
inline void orbital_sums(const field_context& ctx, point_workspace& ws, int k0, int k1, bool all,
                         std::span<const std::int32_t> list, bool with_e = false) {
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  const auto ng = static_cast<std::size_t>(ctx.ngto);
  if (ctx.real && all) {
    double out[n_products];
    for (std::size_t q = 0; q < nm; ++q) {
      const double* c = ctx.cr.data() + q * ng;
      double e = 0.0;
      int k = k0;
      // Blocks of 3 (value and first derivatives together when k0 = 0) and 6 share the loads.
      if (with_e && k0 == 0 && k1 >= 1) {
        real_row_sums<1, true>(c, ws, 0, ng, out, e);
        ws.ps[0][q] = out[0];
        ws.pse[q] = e;
        k = 1;
      } else if (with_e) {
        real_row_sums<0, true>(c, ws, 0, ng, out, e);
        ws.pse[q] = e;
      }
      while (k < k1) {
        const int left = k1 - k;
        if (left >= 6) {
          real_row_sums<6, false>(c, ws, k, ng, out, e);
          for (int j = 0; j < 6; ++j) ws.ps[k + j][q] = out[j];
          k += 6;
        } else if (left >= 3) {
          real_row_sums<3, false>(c, ws, k, ng, out, e);
          for (int j = 0; j < 3; ++j) ws.ps[k + j][q] = out[j];
          k += 3;
        } else {
          real_row_sums<1, false>(c, ws, k, ng, out, e);
          ws.ps[k][q] = out[0];
          k += 1;
        }
      }
    }
    return;
  }
  if (ctx.real) {
    const double* rows[n_products + 1];
    double* out[n_products + 1];
    int nrows = 0;
    for (int k = k0; k < k1; ++k, ++nrows) {
      rows[nrows] = ws.chi[k].data();
      out[nrows] = ws.ps[k].data();
    }
    if (with_e) {
      rows[nrows] = ws.chie.data();
      out[nrows++] = ws.pse.data();
    }
    listed_row_sums(ctx.ct.data(), nm, list, rows, nrows, out);
    return;
  }
  for (std::size_t q = 0; q < nm; ++q) {
    const cplx* c = ctx.wfn.mos[q].creim.data();
    for (int k = k0; k < k1; ++k) {
      const double* chi = ws.chi[k].data();
      cplx s = 0.0;
      if (all) {
        for (std::size_t mu = 0; mu < ng; ++mu) s += c[mu] * chi[mu];
      } else {
        for (const std::int32_t m : list) s += c[m] * chi[m];
      }
      ws.pc[k][q] = s;
    }
    if (with_e) {
      cplx s = 0.0;
      if (all) {
        for (std::size_t mu = 0; mu < ng; ++mu) s += c[mu] * ws.chie[mu];
      } else {
        for (const std::int32_t m : list) s += c[m] * ws.chie[m];
      }
      ws.pce[q] = s;
    }
  }
}
inline void orbital_sums(const field_context& ctx, point_workspace& ws, int nprod, bool all,
                         std::span<const std::int32_t> list, bool with_e = false) {
  orbital_sums(ctx, ws, 0, nprod, all, list, with_e);
}

// |psi_k[q]|^2 and Re(conj(psi_i[q]) psi_j[q]) on either path.
inline double abs2(const field_context& ctx, const point_workspace& ws, int k, std::size_t q) {
  if (ctx.real) return ws.ps[k][q] * ws.ps[k][q];
  const cplx v = ws.pc[k][q];
  return v.real() * v.real() + v.imag() * v.imag();
}
inline double re_conj(const field_context& ctx, const point_workspace& ws, int i, int j, std::size_t q) {
  if (ctx.real) return ws.ps[i][q] * ws.ps[j][q];
  const cplx a = ws.pc[i][q], b = ws.pc[j][q];
  return a.real() * b.real() + a.imag() * b.imag();
}
inline double abs2_e(const field_context& ctx, const point_workspace& ws, std::size_t q) {
  if (ctx.real) return ws.pse[q] * ws.pse[q];
  const cplx v = ws.pce[q];
  return v.real() * v.real() + v.imag() * v.imag();
}

// Core density sum_mu c_mu E_mu and (order 1) its gradient at the point. The core functions
// describe the density itself (their coefficients integrate to the core electrons), and are taken
// without the 1e-10 offset of the factor tables: with coefficients of up to 1e7 that offset would
// put a spurious density of 1e-4 on the lines through the nucleus far from it.
inline double core_density(const field_context& ctx, point_workspace& ws, double x, double y, double z,
                           int order, vec3* grad) {
  double rho = 0.0;
  vec3 g{0.0, 0.0, 0.0};
  for (const point_shell& s : ctx.core.shells) shell_table(s, x, y, z, order, ws.core_fac);
  constexpr double offset = 1e-10;
  for (std::size_t mu = 0; mu < ctx.core.prims.size(); ++mu) {
    const point_primitive& p = ctx.core.prims[mu];
    const int o = ctx.core.shells[static_cast<std::size_t>(p.shell)].offset;
    const auto& f = ws.core_fac;
    const double X = f[0][0][o + p.lx] - offset, Y = f[0][1][o + p.ly] - offset, Z = f[0][2][o + p.lz] - offset;
    const double c = ctx.core_coef[mu];
    rho += c * (X * Y * Z);
    if (order >= 1) {
      const double X1 = f[1][0][o + p.lx] - offset, Y1 = f[1][1][o + p.ly] - offset, Z1 = f[1][2][o + p.lz] - offset;
      g[0] += c * (X1 * Y * Z);
      g[1] += c * (X * Y1 * Z);
      g[2] += c * (X * Y * Z1);
    }
  }
  if (grad) *grad = g;
  return rho;
}

}  // namespace quorvin::point_kernels
