// The ELF family, frontier descriptors and their gradients at a point (see elf_point.hpp).
#include "fields/elf_point.hpp"

#include <algorithm>
#include <cmath>

#include "fields/field_formulas.hpp"
#include "fields/products.hpp"
#include "fields/wfn_point.hpp"

namespace quorvin {

using namespace point_kernels;

namespace {

using cplx = std::complex<double>;

constexpr double fermi_k = 0.121300565;            // 1 / C_F^2
constexpr double low_k_d = 3.3327900346405503e-10; // 10/3 of the floor 9.998370103921651e-11 of chi^2
constexpr double sixteen_thirds = 5.333333333333333;
constexpr double edf_height = 89.79359999999998;
constexpr double edf_exponent = 49.99999999999999;

constexpr int second_index[3][3] = {{p_xx, p_xy, p_xz}, {p_xy, p_yy, p_yz}, {p_xz, p_yz, p_zz}};

// Weight of orbital q in the density of the ELF (that of rho_wfn).
inline double weight_rho(const field_context& ctx, std::size_t q) {
  return (ctx.general.okelfexc || ctx.general.okelfx) ? ctx.w[q] : ctx.occ[q];
}

enum class pauli_mode { spin, nat };

struct pauli_result {
  double t = 0.0;
  vec3 dt{};
};

// Real orbitals: sum_{p<q} a_p a_q T_pq = rho_a tau_a - |G_a|^2, G_a = sum_p a_p psi_p grad psi_p,
// and its gradient from the second derivatives (grad = true needs ps[0..10)).
template <class Weight>
pauli_result pauli_real(const field_context& ctx, const point_workspace& ws, Weight weight, bool grad) {
  double rw = 0.0, tw = 0.0;
  double G[3] = {0.0, 0.0, 0.0};
  double dtw[3] = {0.0, 0.0, 0.0};
  double dG[3][3] = {};
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  for (std::size_t q = 0; q < nm; ++q) {
    const double wq = weight(q);
    if (wq == 0.0) continue;
    const double psi = ws.ps[p_v][q];
    const double d[3] = {ws.ps[p_x][q], ws.ps[p_y][q], ws.ps[p_z][q]};
    rw += wq * psi * psi;
    tw += wq * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; ++c) G[c] += wq * psi * d[c];
    if (grad) {
      for (int b = 0; b < 3; ++b) {
        double s = 0.0;
        for (int c = 0; c < 3; ++c) {
          const double h = ws.ps[second_index[b][c]][q];
          s += d[c] * h;
          dG[b][c] += wq * (d[b] * d[c] + psi * h);
        }
        dtw[b] += wq * 2.0 * s;
      }
    }
  }
  pauli_result r;
  r.t = rw * tw - (G[0] * G[0] + G[1] * G[1] + G[2] * G[2]);
  if (grad)
    for (int b = 0; b < 3; ++b)
      r.dt[b] = 2.0 * G[b] * tw + rw * dtw[b] - 2.0 * (G[0] * dG[b][0] + G[1] * dG[b][1] + G[2] * dG[b][2]);
  return r;
}

// Pair term T_pq of complex orbitals and, with grad, its gradient.
inline double pair_term(const point_workspace& ws, std::size_t p, std::size_t q, bool grad, vec3& dT) {
  double T = 0.0;
  cplx F[3];
  for (int a = 0; a < 3; ++a) {
    F[a] = ws.pc[p_v][p] * std::conj(ws.pc[p_x + a][q]) - ws.pc[p_x + a][p] * std::conj(ws.pc[p_v][q]);
    T += F[a].real() * F[a].real() + F[a].imag() * F[a].imag();
  }
  if (grad) {
    for (int b = 0; b < 3; ++b) {
      double s = 0.0;
      for (int a = 0; a < 3; ++a) {
        const int ab = second_index[a][b];
        const cplx G = ws.pc[p_x + b][p] * std::conj(ws.pc[p_x + a][q]) + ws.pc[p_v][p] * std::conj(ws.pc[ab][q]) -
                       ws.pc[ab][p] * std::conj(ws.pc[p_v][q]) - ws.pc[p_x + a][p] * std::conj(ws.pc[p_x + b][q]);
        s += 2.0 * (std::conj(F[a]) * G).real();
      }
      dT[b] = s;
    }
  }
  return T;
}

// The Pauli term t (and its gradient) of the orbital sums in the workspace (ps/pc[0..4), or
// [0..10) with grad). td adds the current term of complex orbitals. With `split` (spin mode only)
// the alpha and beta parts of t are also returned in split[0] and split[1].
pauli_result pauli(const field_context& ctx, const point_workspace& ws, pauli_mode mode, bool td, bool grad,
                   pauli_result* split = nullptr) {
  const bool exc = ctx.general.okelfexc;
  if (ctx.real) {
    // T_pp = 0 for real orbitals: the current term vanishes.
    if (mode == pauli_mode::nat) {
      pauli_result r = pauli_real(ctx, ws, [&](std::size_t q) { return exc ? ctx.w[q] : ctx.occ[q]; }, grad);
      r.t *= 0.5;
      for (double& d : r.dt) d *= 0.5;
      return r;
    }
    const pauli_result a = pauli_real(ctx, ws, [&](std::size_t q) { return ctx.alfa[q]; }, grad);
    // A closed shell's beta weights are its alfa weights: the same sums.
    const pauli_result b = ctx.same_spin ? a : pauli_real(ctx, ws, [&](std::size_t q) { return ctx.beta[q]; }, grad);
    if (split) {
      split[0] = a;
      split[1] = b;
    }
    return {a.t + b.t, {a.dt[0] + b.dt[0], a.dt[1] + b.dt[1], a.dt[2] + b.dt[2]}};
  }
  pauli_result r;
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  vec3 dT{};
  // Adds the pair (p, q) with the spin-weight products wa, wb to the split parts.
  auto add_split = [&](double wa, double wb, double T) {
    if (!split) return;
    split[0].t += wa * T;
    split[1].t += wb * T;
    if (grad)
      for (int b = 0; b < 3; ++b) {
        split[0].dt[b] += wa * dT[b];
        split[1].dt[b] += wb * dT[b];
      }
  };
  if (split) split[0] = split[1] = pauli_result{};
  for (std::size_t p = 0; p + 1 < nm; ++p)
    for (std::size_t q = p + 1; q < nm; ++q) {
      const double wa = static_cast<double>(ctx.alfa_f[p] * ctx.alfa_f[q]);
      const double wb = static_cast<double>(ctx.beta_f[p] * ctx.beta_f[q]);
      const double W = mode == pauli_mode::nat ? 0.5 * ((exc ? ctx.w[p] : ctx.occ[p]) * (exc ? ctx.w[q] : ctx.occ[q]))
                                               : wa + wb;
      if (W == 0.0) continue;
      const double T = pair_term(ws, p, q, grad, dT);
      r.t += W * T;
      if (grad)
        for (int b = 0; b < 3; ++b) r.dt[b] += W * dT[b];
      add_split(wa, wb, T);
    }
  if (td) {
    for (std::size_t p = 0; p < nm; ++p) {
      const double wa = 0.5 * static_cast<double>(ctx.alfa_f[p] * ctx.alfa_f[p]);
      const double wb = 0.5 * static_cast<double>(ctx.beta_f[p] * ctx.beta_f[p]);
      const double W = 0.5 * (static_cast<double>(ctx.alfa_f[p] * ctx.alfa_f[p]) +
                              static_cast<double>(ctx.beta_f[p] * ctx.beta_f[p]));
      if (W == 0.0) continue;
      const double T = pair_term(ws, p, p, grad, dT);
      r.t += W * T;
      if (grad)
        for (int b = 0; b < 3; ++b) r.dt[b] += W * dT[b];
      add_split(wa, wb, T);
    }
  }
  return r;
}

// An open shell: some orbital with alfa != beta.
bool open_shell(const field_context& ctx) { return !ctx.same_spin; }

// True when the ELF of the orbitals takes the spin-polarised closing formula
// (elf_spin_closed_form): an open shell whose density and pair sum both carry the spin weights.
// With orbital weights (okelfexc, okelfx) the density is weighted by them, and with natural
// orbitals (oknat, outside the time-dependent level) the pair sum by the occupations, neither of
// which splits by spin: those keep the closed form.
bool spin_polarised(const field_context& ctx) {
  if (ctx.general.okelfexc || ctx.general.okelfx || (ctx.wfn.oknat && !ctx.wfn.oktd)) return false;
  return open_shell(ctx);
}

// Densities of the spin weights alfa (rs[0]) and beta (rs[1]) of the orbitals in the workspace,
// and with grad their gradients (ps/pc[0..4)).
void spin_densities(const field_context& ctx, const point_workspace& ws, bool grad, double rs[2], vec3 drs[2]) {
  for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
    const double wq[2] = {ctx.alfa[q], ctx.beta[q]};
    const double d = abs2(ctx, ws, p_v, q);
    for (int s = 0; s < 2; ++s) {
      if (wq[s] == 0.0) continue;
      rs[s] += wq[s] * d;
      if (grad)
        for (int b = 0; b < 3; ++b) drs[s][b] += wq[s] * 2.0 * re_conj(ctx, ws, p_v, p_x + b, q);
    }
  }
}

// Spin-polarised ELF and its gradient from the two channels: S[s] the pair sum of spin s with its
// gradient, rho[s] and drho[s] the density of the same spin weights and its gradient (the core
// density shared half and half).
value_gradient elf_spin_eval(const pauli_result S[2], const double rho[2], const vec3 drho[2], bool grad) {
  value_gradient r;
  r.f = elf_spin_closed_form(rho[0], S[0].t, rho[1], S[1].t);
  if (!grad) return r;
  // chi^2 = k (D^2 + e^2) / H^2, D = sum_s S_s / (2 rho_s), H = sum_s rho_s^(5/3):
  // d chi^2 = k (2 D dD / H^2 - 2 (D^2 + e^2) dH / H^3), f = 1 / (1 + 1e-10 + chi^2), df = -f^2 d chi^2.
  double D = 0.0, H = 0.0;
  vec3 dD{0.0, 0.0, 0.0}, dH{0.0, 0.0, 0.0};
  for (int s = 0; s < 2; ++s) {
    H += pow_five_thirds(rho[s]);
    if (!(rho[s] > 0.0)) continue;
    const double inv = 0.5 / rho[s];
    D += S[s].t * inv;
    const double r23 = std::cbrt(rho[s]) * std::cbrt(rho[s]);
    for (int b = 0; b < 3; ++b) {
      dD[b] += (S[s].dt[b] - S[s].t * drho[s][b] / rho[s]) * inv;
      dH[b] += (5.0 / 3.0) * r23 * drho[s][b];
    }
  }
  if (!(H > 0.0)) return r;
  const double h2 = H * H;
  const double n = D * D + elf_floor2;
  for (int b = 0; b < 3; ++b) {
    const double dchi2 = elf_spin_k * (2.0 * D * dD[b] / h2 - 2.0 * n * dH[b] / (h2 * H));
    r.g[b] = -r.f * r.f * dchi2;
  }
  return r;
}

// ELF of the orbital sums of `sums` (values first, the derivatives where the density exceeds
// 1e-6), with its gradient when grad is set. The density includes the core density when
// ncore != 0.
value_gradient elf_of_sums(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, bool grad,
                           const orbital_sums_source& sums) {
  value_gradient r;
  const int nprod = grad ? 10 : 4;
  sums.fill(sums.self, ws, 0, 1);
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  double rho = 0.0;
  for (std::size_t q = 0; q < nm; ++q) rho += weight_rho(ctx, q) * abs2(ctx, ws, p_v, q);
  vec3 dcore{0.0, 0.0, 0.0};
  const bool core = ctx.general.ncore != 0 && !ctx.core.prims.empty();
  const double rho_core = core ? core_density(ctx, ws, xp, yp, zp, grad ? 1 : 0, grad ? &dcore : nullptr) : 0.0;
  if (core) rho += rho_core;
  if (!(rho > 1e-6)) return r;  // also a density that is not a number
  sums.fill(sums.self, ws, 1, nprod);
  if (spin_polarised(ctx)) {
    pauli_result S[2];
    pauli(ctx, ws, pauli_mode::spin, ctx.wfn.oktd, grad, S);
    double rs[2] = {0.0, 0.0};
    vec3 drs[2] = {};
    spin_densities(ctx, ws, grad, rs, drs);
    if (core)
      for (int s = 0; s < 2; ++s) {
        rs[s] += 0.5 * rho_core;
        for (int b = 0; b < 3; ++b) drs[s][b] += 0.5 * dcore[b];
      }
    return elf_spin_eval(S, rs, drs, grad);
  }
  const pauli_result P =
      pauli(ctx, ws, ctx.wfn.oknat ? pauli_mode::nat : pauli_mode::spin, ctx.wfn.oktd, grad);
  r.f = elf_closed_form(rho, P.t);
  if (grad) {
    const double cr = std::cbrt(rho);
    const double r3 = rho * rho * rho * cr;  // rho^(10/3)
    const double r5 = rho * rho * r3;        // rho^(16/3)
    vec3 drho{0.0, 0.0, 0.0};
    for (std::size_t q = 0; q < nm; ++q) {
      const double wq = weight_rho(ctx, q);
      for (int b = 0; b < 3; ++b) drho[b] += wq * 2.0 * re_conj(ctx, ws, p_v, p_x + b, q);
    }
    if (core)
      for (int b = 0; b < 3; ++b) drho[b] += dcore[b];
    const double r19 = r5 * rho;  // rho^(19/3)
    const double r13 = r3 * rho;  // rho^(13/3)
    for (int b = 0; b < 3; ++b) {
      const double dratio = fermi_k * (2.0 * P.t * P.dt[b] / r5 - sixteen_thirds * P.t * P.t * drho[b] / r19) -
                            low_k_d * drho[b] / r13;
      r.g[b] = -r.f * r.f * dratio;
    }
  }
  return r;
}

// ELF of the orbitals over every primitive (all) or over the listed ones, with its gradient when
// grad is set.
value_gradient elf_eval(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, bool all,
                        std::span<const std::int32_t> list, bool grad) {
  if (all) {
    all_products(ctx, ws, xp, yp, zp, grad ? 10 : 4);
  } else {
    listed_products(ctx, ws, xp, yp, zp, grad ? 10 : 4, list);
  }
  const auto point_sums = [&](point_workspace& w, int k0, int k1) { orbital_sums(ctx, w, k0, k1, all, list); };
  return elf_of_sums(ctx, ws, xp, yp, zp, grad, sums_source(point_sums));
}

// The ELF part of gradient_descent_wfn: the gradient of elf_of_sums and the core-region term.
vec3 descent_gradient(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                      const orbital_sums_source& sums) {
  vec3 g = elf_of_sums(ctx, ws, xp, yp, zp, true, sums).g;
  if (ctx.general.ncore != 0 && !ctx.core.prims.empty()) {
    const vec3 de = delf_edf_wfn(ctx, xp, yp, zp);
    for (int b = 0; b < 3; ++b) g[b] += de[b];
  }
  return g;
}

}  // namespace

double elf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  return elf_eval(ctx, ws, xp, yp, zp, true, {}, false).f;
}

value_gradient elf_wfn_gradient(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  return elf_eval(ctx, ws, xp, yp, zp, true, {}, true);
}

vec3 delf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  return elf_eval(ctx, ws, xp, yp, zp, true, {}, true).g;
}

double elf_edf_wfn(const field_context& ctx, double xp, double yp, double zp) {
  const wfn_record& w = ctx.wfn;
  const int n = std::min(w.ngto_edf, static_cast<int>(w.gto_edf.size()));
  double s = 0.0;
  for (int mu = 0; mu < n; ++mu) {
    const int ia = w.gto_edf[static_cast<std::size_t>(mu)].icent;
    if (ia < 0 || static_cast<std::size_t>(ia) >= ctx.general.atoms.size()) continue;
    const atom& a = ctx.general.atoms[static_cast<std::size_t>(ia)];
    const double r2 = (xp - a.xat) * (xp - a.xat) + (yp - a.yat) * (yp - a.yat) + (zp - a.zat) * (zp - a.zat);
    s += edf_height * std::exp(-edf_exponent * r2);
  }
  return s;
}

vec3 delf_edf_wfn(const field_context& ctx, double xp, double yp, double zp) {
  const wfn_record& w = ctx.wfn;
  const int n = std::min(w.ngto_edf, static_cast<int>(w.gto_edf.size()));
  vec3 g{0.0, 0.0, 0.0};
  for (int mu = 0; mu < n; ++mu) {
    const int ia = w.gto_edf[static_cast<std::size_t>(mu)].icent;
    if (ia < 0 || static_cast<std::size_t>(ia) >= ctx.general.atoms.size()) continue;
    const atom& a = ctx.general.atoms[static_cast<std::size_t>(ia)];
    const double d[3] = {xp - a.xat, yp - a.yat, zp - a.zat};
    const double e = edf_height * std::exp(-edf_exponent * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    for (int b = 0; b < 3; ++b) g[b] += -2.0 * edf_exponent * d[b] * e;
  }
  return g;
}

double elfx_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const general_record& gen = ctx.general;
  const bool lumo_side = gen.oklumo;
  if (!gen.okhomo && !gen.oklumo) return 0.0;
  all_products(ctx, ws, xp, yp, zp, 4, true);
  orbital_sums(ctx, ws, 0, 1, true, {}, true);
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  const int homo = ctx.wfn.homo;
  const double hocc = (homo >= 0 && homo < ctx.nmol) ? ctx.occ[static_cast<std::size_t>(homo)] : 0.0;
  double rho_o = 1e-10, rho_e = 0.0;
  for (std::size_t q = 0; q < nm; ++q) {
    rho_o += ctx.occ[q] * abs2(ctx, ws, p_v, q);
    const double c = lumo_side ? (static_cast<int>(q) > homo ? hocc : 0.0) : ctx.occ[q];
    rho_e += c * ctx.w[q] * ctx.norm2[q] * abs2_e(ctx, ws, q);
  }
  const double x = lumo_side ? rho_e / (rho_e + rho_o) : rho_e / rho_o;
  if (!(x > 0.01)) return 0.0;
  orbital_sums(ctx, ws, 1, 4, true, {});
  const double t = pauli(ctx, ws, pauli_mode::spin, false, false).t;
  return elfx_closed_form(lumo_side ? rho_o + rho_e : rho_o, t, x);
}

double dd_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const general_record& gen = ctx.general;
  if (!gen.okhomo && !gen.oklumo) return 0.0;
  all_products(ctx, ws, xp, yp, zp, 1, true);
  orbital_sums(ctx, ws, 0, 0, true, {}, true);
  const int homo = ctx.wfn.homo, lumo = ctx.wfn.lumo;
  const double h = (homo >= 0 && homo < ctx.nmol) ? ctx.occ[static_cast<std::size_t>(homo)] : 0.0;
  double rhl = 0.0, rhh = 0.0;
  for (int q = std::max(lumo, 0); lumo >= 0 && q < ctx.nmol; ++q) {
    const auto qq = static_cast<std::size_t>(q);
    rhl += h * ctx.w[qq] * ctx.norm2[qq] * abs2_e(ctx, ws, qq);
  }
  for (int q = 0; q <= homo && q < ctx.nmol; ++q) {
    const auto qq = static_cast<std::size_t>(q);
    rhh += ctx.occ[qq] * ctx.w[qq] * ctx.norm2[qq] * abs2_e(ctx, ws, qq);
  }
  if (gen.okhomo && gen.oklumo) return rhl - rhh;
  return gen.oklumo ? rhl : rhh;
}

double erd_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  all_products(ctx, ws, xp, yp, zp, 4);
  orbital_sums(ctx, ws, 0, 1, true, {});
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  double rho = 0.0;
  for (std::size_t q = 0; q < nm; ++q) rho += ctx.occ[q] * abs2(ctx, ws, p_v, q);
  if (!(rho > 1e-10)) return 0.0;
  orbital_sums(ctx, ws, 1, 4, true, {});
  double gr[3] = {0.0, 0.0, 0.0};
  double ts = 0.0;
  for (std::size_t q = 0; q < nm; ++q) {
    for (int a = 0; a < 3; ++a) gr[a] += ctx.occ[q] * 2.0 * re_conj(ctx, ws, p_v, p_x + a, q);
    ts += abs2(ctx, ws, p_x, q) + abs2(ctx, ws, p_y, q) + abs2(ctx, ws, p_z, q);
  }
  const double g2 = gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2];
  const double s = 1.0 / (1.0 + std::exp(-120.0 * (rho - 0.05)));
  const double tw = 0.125 * g2 / (rho + 1e-10);
  const double chi = (ts + 0.01948430877336 - tw) / (2.871234 * std::pow(rho, 1.66667));
  return (1.0 - s) / (1.0 + 0.01 * g2 / std::pow(rho, 2.667)) + s / (1.0 + chi * chi);
}

double elft_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  all_products(ctx, ws, xp, yp, zp, 7);
  orbital_sums(ctx, ws, 0, 1, true, {});
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  double rho = 0.0;
  for (std::size_t q = 0; q < nm; ++q) rho += ctx.occ[q] * abs2(ctx, ws, p_v, q);
  if (!(rho > 1e-6)) return 1e-10;
  orbital_sums(ctx, ws, 1, 7, true, {});
  double gc[3] = {0.0, 0.0, 0.0}, lc[3] = {0.0, 0.0, 0.0};
  for (std::size_t q = 0; q < nm; ++q)
    for (int c = 0; c < 3; ++c) {
      gc[c] += ctx.occ[q] * 2.0 * re_conj(ctx, ws, p_v, p_x + c, q);
      lc[c] += ctx.occ[q] * 2.0 * (abs2(ctx, ws, p_x + c, q) + re_conj(ctx, ws, p_v, p_xx + c, q));
    }
  return elft_closed_form(rho, lc, gc);
}

double anci_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  all_products(ctx, ws, xp, yp, zp, 4);
  orbital_sums(ctx, ws, 0, 4, true, {});
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  double rho = 0.0;
  vec3 grad{0.0, 0.0, 0.0};
  for (std::size_t q = 0; q < nm; ++q) {
    rho += ctx.occ[q] * abs2(ctx, ws, p_v, q);
    for (int a = 0; a < 3; ++a) grad[a] += ctx.occ[q] * 2.0 * re_conj(ctx, ws, p_v, p_x + a, q);
  }
  double value = 0.0;
  if (rho > 1e-6) {
    if (open_shell(ctx)) {
      pauli_result S[2];
      pauli(ctx, ws, pauli_mode::spin, false, false, S);
      double rs[2] = {0.0, 0.0};
      vec3 drs[2] = {};
      spin_densities(ctx, ws, false, rs, drs);
      value = elf_spin_eval(S, rs, drs, false).f;
    } else {
      value = elf_closed_form(rho, pauli(ctx, ws, pauli_mode::spin, false, false).t);
    }
  }
  const general_record& g = ctx.general;
  const double upper = std::max({g.maxthresh_nci, std::fabs(g.nci_min), std::fabs(g.nci_max)});
  if (g.minthresh_nci < rho && rho < upper && value < 0.5) {
    const double s = nci_reduced_gradient(std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]), rho);
    value = 1.0 / (1.0 + s * s);
  }
  return value;
}

vec3 gradient_descent_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int code,
                          std::int64_t n) {
  vec3 g{0.0, 0.0, 0.0};
  if (ctx.nmol < 1) return g;
  const node_primitives np = node_list(ctx, ws, n);
  if (!np.all && np.list.empty()) return g;
  const bool core = ctx.general.ncore != 0 && !ctx.core.prims.empty();
  if (code == 0) {
    if (np.all) {
      all_products(ctx, ws, xp, yp, zp, 4);
    } else {
      listed_products(ctx, ws, xp, yp, zp, 4, np.list);
    }
    orbital_sums(ctx, ws, 0, 4, np.all, np.list);
    const bool exc = ctx.general.okelfexc;
    for (std::size_t q = 0; q < static_cast<std::size_t>(ctx.nmol); ++q) {
      const double c = exc ? ctx.w[q] : ctx.occ[q];
      for (int b = 0; b < 3; ++b) g[b] += c * 2.0 * re_conj(ctx, ws, p_v, p_x + b, q);
    }
    if (core) {
      const vec3 dc = drho_edf_wfn(ctx, ws, xp, yp, zp);
      for (int b = 0; b < 3; ++b) g[b] += dc[b];
    }
    return g;
  }
  if (np.all) {
    all_products(ctx, ws, xp, yp, zp, 10);
  } else {
    listed_products(ctx, ws, xp, yp, zp, 10, np.list);
  }
  const auto point_sums = [&](point_workspace& w, int k0, int k1) { orbital_sums(ctx, w, k0, k1, np.all, np.list); };
  return descent_gradient(ctx, ws, xp, yp, zp, sums_source(point_sums));
}

vec3 elf_descent_gradient(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                          const orbital_sums_source& sums) {
  if (ctx.nmol < 1) return {0.0, 0.0, 0.0};
  return descent_gradient(ctx, ws, xp, yp, zp, sums);
}

}  // namespace quorvin
