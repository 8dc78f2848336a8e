// Node kernels of the grid stage.
#include "fieldgrid/node_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "fieldgrid/kernel_common.hpp"
#include "fieldgrid/screening.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using kernel_detail::compact;
using kernel_detail::tile;
using kernel_detail::vec4;
using run = node_run;

// The copy through memcpy asks for no alignment and breaks no aliasing rule. Four doubles must be
// readable at p, which is why the column arrays and weights are padded to whole tiles.
QUORVIN_INLINE void load4(vec4& v, const double* p) { std::memcpy(&v, p, sizeof v); }
QUORVIN_INLINE void store4(double* p, const vec4& v) { std::memcpy(p, &v, sizeof v); }

// o_u[col .. col + 4 TW) = sum over the node's primitives (runs of screening positions, compacted
// values q_u[m]) of q_u[m] * C[r][col .. col + 4 TW), for NQ = 1 or 3 quantities u. The
// accumulators stay in registers; the sums run over the primitives in screening order, the same
// for every node and thread.
template <int NQ, int TW>
QUORVIN_INLINE void tile_sums(const run* rg, int nr, const double* __restrict q0, const double* __restrict q1,
                              const double* __restrict q2, const double* C, int ncol, int col, double* o0,
                              double* o1, double* o2) {
  // For one quantity a1 and a2 are zeroed but never added to or stored, so o1 and o2 may be null.
  vec4 a0[TW], a1[TW], a2[TW];
#pragma GCC unroll 8
  for (int u = 0; u < TW; ++u) {
    a0[u] = vec4{};
    a1[u] = vec4{};
    a2[u] = vec4{};
  }
  // m counts through the compacted values and does not restart at a new run, while the coefficient
  // row jumps to the run's r0. With runs (r0 0, length 2) and (r0 5, length 3), m goes 0..4 while
  // the rows are 0, 1, 5, 6, 7.
  int m = 0;
  for (int b = 0; b < nr; ++b) {
    const double* c = C + static_cast<std::size_t>(rg[b].r0) * ncol + col;
    const int len = rg[b].len;
    for (int s = 0; s < len; ++s, ++m, c += ncol) {
      const double x0 = q0[m];
      // q1 and q2 are null when one quantity is summed, so the choice on NQ must come before the
      // read.
      const double x1 = NQ > 1 ? q1[m] : 0.0;
      const double x2 = NQ > 1 ? q2[m] : 0.0;
#pragma GCC unroll 8
      for (int u = 0; u < TW; ++u) {
        vec4 cv;
        load4(cv, c + 4 * u);
        a0[u] += x0 * cv;
        if constexpr (NQ > 1) {
          a1[u] += x1 * cv;
          a2[u] += x2 * cv;
        }
      }
    }
  }
#pragma GCC unroll 8
  for (int u = 0; u < TW; ++u) {
    // The results overwrite the output columns instead of adding to them. A node without runs
    // therefore stores zeros, and nothing has to be cleared between nodes.
    store4(o0 + col + 4 * u, a0[u]);
    if constexpr (NQ > 1) {
      store4(o1 + col + 4 * u, a1[u]);
      store4(o2 + col + 4 * u, a2[u]);
    }
  }
}

// Columns c0 <= c < c1 (multiples of 4) in register-sized tiles: up to 32 columns (8
// accumulators) for one quantity, 16 columns (12 accumulators) for three.
template <int NQ>
QUORVIN_INLINE void column_sums(const run* rg, int nr, const double* q0, const double* q1, const double* q2,
                                const double* C, int ncol, int c0, int c1, double* o0, double* o1, double* o2) {
  int c = c0;
  if constexpr (NQ == 1) {
    for (; c + 32 <= c1; c += 32) tile_sums<1, 8>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2);
    // Fewer than 32 columns are left here, so the quotient is 0 to 7. The tile width is a template
    // argument and needs a switch. For c0 = 0 and c1 = 44, one 32-column tile runs and case 3
    // takes the remaining 12 columns in one pass over the primitives.
    switch ((c1 - c) / 4) {
      case 7: tile_sums<1, 7>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 6: tile_sums<1, 6>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 5: tile_sums<1, 5>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 4: tile_sums<1, 4>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 3: tile_sums<1, 3>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 2: tile_sums<1, 2>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 1: tile_sums<1, 1>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      default: break;
    }
  } else {
    // Three quantities need three accumulators for four columns, so the tile is half as wide.
    // After the loop 0, 4, 8 or 12 columns remain for the switch.
    for (; c + 16 <= c1; c += 16) tile_sums<3, 4>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2);
    switch ((c1 - c) / 4) {
      case 3: tile_sums<3, 3>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 2: tile_sums<3, 2>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      case 1: tile_sums<3, 1>(rg, nr, q0, q1, q2, C, ncol, c, o0, o1, o2); break;
      default: break;
    }
  }
}

// Orbital sums of NQ (1 or 3) compacted primitive quantities for the orbitals q0 <= q < q1 (real
// parts, and imaginary parts for a complex wavefunction).
template <int NQ>
QUORVIN_INLINE void orbital_sums(const grid_kernels& K, const double* C, const run* rg, int nr,
                                 const double* const* q, int q0, int q1, double* const* out) {
  // An empty orbital range returns without writing, so the output keeps what an earlier node or
  // request left there.
  if (q1 <= q0) return;
  // The range is widened outwards to whole tiles: with a tile of 4, orbitals 5 <= q < 10 become
  // columns 4 to 11. The extra columns get valid sums too, and where they are padding their
  // coefficients are zero.
  const int c0 = q0 / tile * tile, c1 = (q1 + tile - 1) / tile * tile;
  const double* p1 = NQ > 1 ? q[1] : nullptr;
  const double* p2 = NQ > 1 ? q[2] : nullptr;
  double* r1 = NQ > 1 ? out[1] : nullptr;
  double* r2 = NQ > 1 ? out[2] : nullptr;
  column_sums<NQ>(rg, nr, q[0], p1, p2, C, K.ncol, c0, c1, out[0], r1, r2);
  // The primitives are real, so the imaginary parts come from the same compacted values. Both the
  // coefficient columns and the output columns are shifted by ncolh.
  if (!K.real) column_sums<NQ>(rg, nr, q[0], p1, p2, C, K.ncol, c0 + K.ncolh, c1 + K.ncolh, out[0], r1, r2);
}

// The order of the additions is fixed by the brackets. Another grouping could change the last bits
// of the result.
QUORVIN_INLINE double hsum(const vec4& a) { return (a[0] + a[1]) + (a[2] + a[3]); }

// sum over the columns c0 <= q < c1 (multiples of 4) of a_q |p_q|^2, p holding real parts at q and
// imaginary parts at ncolh + q; padded columns carry zero weights.
QUORVIN_INLINE double weighted_density(const grid_kernels& K, const double* a, const double* p, int c0, int c1) {
  // Real and imaginary contributions gather in separate vectors and are joined once at the end.
  // For a real wavefunction s1 stays zero.
  vec4 s0 = vec4{}, s1 = vec4{};
  for (int q = c0; q < c1; q += 4) {
    vec4 w, re;
    load4(w, a + q);
    load4(re, p + q);
    s0 += w * re * re;
    if (!K.real) {
      vec4 im;
      load4(im, p + K.ncolh + q);
      s1 += w * im * im;
    }
  }
  return hsum(s0 + s1);
}

// Pair sum of the ELF: sum over orbital pairs p < q of a_p a_q D_pq, with
// D_pq = sum_c |psi_p conj(d_c psi_q) - d_c psi_p conj(psi_q)|^2, through the identity
// sum_{p<q} a_p a_q D_pq = sum_c [A B_c - Re(S_c)^2 + Im(S_c)^2 - 2 T_c], where A = sum a |psi|^2,
// B_c = sum a |d_c psi|^2, S_c = sum a psi conj(d_c psi), T_c = sum a^2 Im(psi conj(d_c psi))^2
// (linear in the orbital count instead of quadratic). With `current` the self terms p = q are
// included with half weight (the time-dependent form): the T_c term drops out.
QUORVIN_INLINE double pair_sum(const grid_kernels& K, const double* a, const double* psi, const double* gx,
                               const double* gy, const double* gz, bool current) {
  const int h = K.ncolh;
  vec4 A = vec4{}, Bx = vec4{}, By = vec4{}, Bz = vec4{}, Sx = vec4{}, Sy = vec4{}, Sz = vec4{};
  // With real orbitals psi conj(d psi) has no imaginary part, so the Im(S) and T terms vanish and
  // `current` makes no difference. What remains for each axis is A B - S^2.
  if (K.real) {
    for (int q = 0; q < h; q += 4) {
      vec4 w, p, x, y, z;
      load4(w, a + q);
      load4(p, psi + q);
      load4(x, gx + q);
      load4(y, gy + q);
      load4(z, gz + q);
      const vec4 wp = w * p;
      A += wp * p;
      Sx += wp * x;
      Sy += wp * y;
      Sz += wp * z;
      Bx += w * x * x;
      By += w * y * y;
      Bz += w * z * z;
    }
    const double a0 = hsum(A), sx = hsum(Sx), sy = hsum(Sy), sz = hsum(Sz);
    // A single occupied orbital has no partner: A B = a^2 psi^2 (d psi)^2 equals S^2, and the sum
    // is zero up to rounding. The difference is taken for each axis before the three are added.
    return (a0 * hsum(Bx) - sx * sx) + (a0 * hsum(By) - sy * sy) + (a0 * hsum(Bz) - sz * sz);
  }
  const double* g[3] = {gx, gy, gz};
  double A0 = 0.0;
  for (int q = 0; q < h; ++q) A0 += a[q] * (psi[q] * psi[q] + psi[h + q] * psi[h + q]);
  double P = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double* gc = g[c];
    double B = 0.0, sre = 0.0, sim = 0.0, T = 0.0;
    for (int q = 0; q < h; ++q) {
      const double pr = psi[q], pi = psi[h + q], gr = gc[q], gi = gc[h + q];
      // These are the real and imaginary parts of psi conj(d psi): (pr + i pi)(gr - i gi) = (pr gr
      // + pi gi) + i (pi gr - pr gi).
      const double zr = pr * gr + pi * gi, zi = pi * gr - pr * gi;
      B += a[q] * (gr * gr + gi * gi);
      sre += a[q] * zr;
      sim += a[q] * zi;
      T += a[q] * a[q] * zi * zi;
    }
    // Check with one orbital of weight 1: A B is zr^2 + zi^2, so A B - zr^2 + zi^2 leaves 2 zi^2.
    // Subtracting 2 T brings it to zero, as no pair exists. With `current` the 2 zi^2 stays, which
    // is half of D_pp = |2 i zi|^2 = 4 zi^2.
    P += A0 * B - sre * sre + sim * sim - (current ? 0.0 : 2.0 * T);
  }
  return P;
}

// ELF of an open shell from the spin channels of the orbital columns: the alfa- and
// beta-weighted densities and pair sums into elf_spin_closed_form.
QUORVIN_INLINE double open_shell_elf(const grid_kernels& K, const double* psi, const double* gx, const double* gy,
                                     const double* gz, bool current) {
  // Both channels use the same orbital columns and differ in the weights alone. An orbital with
  // beta = 0 drops out of rb and Pb without any sorting of the orbitals by spin.
  const double ra = weighted_density(K, K.alfa.data(), psi, 0, K.ncolh);
  const double rb = weighted_density(K, K.beta.data(), psi, 0, K.ncolh);
  const double Pa = pair_sum(K, K.alfa.data(), psi, gx, gy, gz, current);
  const double Pb = pair_sum(K, K.beta.data(), psi, gx, gy, gz, current);
  return elf_spin_closed_form(ra, Pa, rb, Pb);
}

// First derivatives of a node's primitives (compacted) and of the orbitals q0 <= q < q1.
QUORVIN_INLINE void gradients(const grid_kernels& K, kernel_scratch& s, const run* rg, int nr, std::size_t zoff,
                              const double* C, int q0, int q1) {
  // A primitive is a product of one factor per axis, so each derivative replaces just one factor.
  // The line products xy, dxy and xdy must already cover the node's runs, which run_nodes sees to
  // before it evaluates a node.
  const double* Zk = K.z.data() + zoff;
  const double* dZk = K.dz.data() + zoff;
  compact(rg, nr, s.dxy.data(), Zk, s.vx.data());
  compact(rg, nr, s.xdy.data(), Zk, s.vy.data());
  compact(rg, nr, s.xy.data(), dZk, s.vz.data());
  const double* q3[3] = {s.vx.data(), s.vy.data(), s.vz.data()};
  double* g3[3] = {s.gx.data(), s.gy.data(), s.gz.data()};
  orbital_sums<3>(K, C, rg, nr, q3, q0, q1, g3);
}

// Orbital weights of one request, set once per run of nodes (zero outside the request's orbitals).
struct request_weights {
  // Points either into the kernels or at w1 of the scratch. In the second case the next
  // set_weights on the same scratch overwrites the weights, so a result must not be kept across
  // requests.
  const double* first = nullptr;   // density-like sum (rho, rh, f+, the orbital range)
  const double* second = nullptr;  // frontier sums (rhe, f-)
  int c0 = 0, c1 = 0;              // columns the request needs (multiples of 4)
};

// The range starts as all padded columns. The requests rhox, rhoii and rhoij narrow it to the
// tiles they touch, which cuts the cost of the orbital sums for every node of the run.
request_weights set_weights(const grid_kernels& K, kernel_scratch& s, const field_request& req) {
  request_weights r;
  const int n = K.nmol, h = K.ncolh;
  r.c1 = h;
  double* w1 = s.w1.data();
  double* w2 = s.w2.data();
  // The cases below fill in just the orbitals they need. Without this reset, weights of an earlier
  // request would leak into the sums.
  std::fill(w1, w1 + h, 0.0);
  std::fill(w2, w2 + h, 0.0);
  // Weight a_q w_q norm_q^2 of the partial densities: a_q = occ_q up to the HOMO, the HOMO's
  // occupation above it.
  auto partial = [&](double* dst, int b, int f) {
    // The bounds are inclusive and clamped to the existing orbitals; b > f leaves dst untouched.
    // Without a valid HOMO, homo is -1 and occ_homo is 0, so the weights written here are zero.
    b = std::max(b, 0);
    f = std::min(f, n - 1);
    for (int q = b; q <= f; ++q) dst[q] = (q <= K.homo ? K.occ[q] : K.occ_homo) * K.wgt[q] * K.norm2[q];
  };
  switch (req.kind) {
    case node_field::rho:
    case node_field::elftd:
    case node_field::elft:
    case node_field::g_grid:
    case node_field::orbitals:
      r.first = K.occ.data();
      break;
    case node_field::elf:
      r.first = K.elf_weight.data();
      break;
    case node_field::rhod:
      r.first = K.spin.data();
      break;
    case node_field::frontier_fraction: {
      r.first = K.occ.data();
      for (int q = std::max(req.begin, 0); q <= std::min(req.fin, n - 1); ++q) {
        // With the flag set an orbital counts with its own occupation. Otherwise it takes that of
        // the HOMO, so that empty orbitals contribute too.
        w2[q] = (req.flag ? K.occ[q] : K.occ_homo) * K.norm2[q] * K.wgt[q];
      }
      r.second = w2;
      break;
    }
    case node_field::elfx: {
      r.first = K.occ.data();
      for (int q = 0; q < n; ++q) {
        // With oklumo the orbitals above the HOMO are weighted as if they held the HOMO's
        // occupation, and those up to it count zero. With homo = 2 and an occupation of 2, orbital
        // 2 gets t = 0 and orbital 3 gets t = 2. Without oklumo the plain occupations are used.
        const double t = K.oklumo ? (q <= K.homo ? 0.0 : K.occ_homo) : K.occ[q];
        w2[q] = t * K.wgt[q] * K.norm2[q];
      }
      r.second = w2;
      break;
    }
    case node_field::rhox: {
      const int b = std::max(req.begin, 0), f = std::min(req.fin, n - 1);
      partial(w1, b, f);
      r.first = w1;
      r.c0 = b / tile * tile;
      // f is inclusive, so this rounds f + 1 up to a whole tile. With a tile of 4, b = 5 and f = 6
      // give columns 4 to 7, and f = 8 moves the end to 12. For f < b the range is empty and the
      // density becomes zero.
      r.c1 = f >= b ? (f + tile) / tile * tile : r.c0;
      break;
    }
    case node_field::dd:
      // Without a valid HOMO, lumo equals the number of orbitals and both ranges are empty, so
      // both weight arrays stay zero.
      partial(w1, K.lumo, n - 1);
      partial(w2, 0, K.homo);
      r.first = w1;
      r.second = w2;
      break;
    case node_field::rhoii:
      // One tile holding the orbital is enough. An index outside the orbitals gives the empty
      // range 0 to 0, and the density sum is then zero on nodes that have primitives.
      if (req.imol >= 0 && req.imol < n) {
        w1[req.imol] = K.occ[req.imol];
        r.c0 = req.imol / tile * tile;
        r.c1 = r.c0 + tile;
      } else {
        r.c1 = 0;
      }
      r.first = w1;
      break;
    case node_field::rhoij: {
      // Sorting the two indices gives one range that covers both orbitals, whichever comes first.
      // No weights are set: the request reads the orbital values directly. An invalid index makes
      // the range empty, and node_value then returns before it reads psi.
      const int a = std::min(req.imol, req.jmol), b = std::max(req.imol, req.jmol);
      r.c0 = std::max(a, 0) / tile * tile;
      r.c1 = (a >= 0 && b < n) ? (b + tile) / tile * tile : r.c0;
      break;
    }
  }
  return r;
}

// Value of one node from its runs (nr runs of total length L) and the line products of s.
QUORVIN_INLINE double node_value(const grid_kernels& K, kernel_scratch& s, int kk, const run* rg, int nr, int L,
                                 const field_request& req, const request_weights& rw) {
  // Nodes beyond the reach of all primitives get the small floor 1e-10 instead of zero. g_grid is
  // let through because it returns an exact zero for an empty list further down.
  if (L == 0 && req.kind != node_field::g_grid) return 1e-10;
  const std::size_t zoff = static_cast<std::size_t>(kk) * K.ngto;
  const double* Zk = K.z.data() + zoff;
  double* v = s.v.data();
  const int h = K.ncolh;
  double* psi = s.psi.data();
  const double* qv[1] = {v};
  double* pv[1] = {psi};
  const double* C = K.coef.data();
  if (req.kind != node_field::g_grid) {
    compact(rg, nr, s.xy.data(), Zk, v);
    // These two requests take the coefficients scaled by the primitives' wm. If every wm is 1 the
    // scaled table is not built, and the plain one gives the same sums.
    if (req.kind == node_field::rhox || req.kind == node_field::dd) C = K.has_wm ? K.coef_wm.data() : C;
    orbital_sums<1>(K, C, rg, nr, qv, rw.c0, rw.c1, pv);
  }
  const double* gx = s.gx.data();
  const double* gy = s.gy.data();
  const double* gz = s.gz.data();

  switch (req.kind) {
    case node_field::rho:
    case node_field::rhod:
    case node_field::rhox:
    case node_field::rhoii:
      // The range must be the one just summed: psi outside c0 to c1 still holds values of an
      // earlier node or request.
      return weighted_density(K, rw.first, psi, rw.c0, rw.c1);
    case node_field::elf:
    case node_field::elftd: {
      const double rho = weighted_density(K, rw.first, psi, 0, h);
      // Written as a negation so that a NaN density ends here too. Leaving before the gradients
      // also saves the dearest part of the work at nodes of low density.
      if (!(rho > 1e-6)) return 1e-10;
      gradients(K, s, rg, nr, zoff, C, 0, K.nmol);
      const bool td = req.kind == node_field::elftd;
      // Open shell: each spin's Pauli density from its own pair sum and density
      // (elf_spin_closed_form). Not in the ELF with orbital weights (okelfexc) or natural
      // orbitals (oknat), whose density or pair sum is weighted without a spin split; the
      // time-dependent form uses neither.
      if (!K.same_spin && (td || (!K.oknat && !K.okelfexc))) return open_shell_elf(K, psi, gx, gy, gz, td);
      double P;
      if (!td && K.oknat) {
        // The factor 0.5 puts total occupations on the scale of the spin-resolved sum. Two doubly
        // occupied orbitals give 0.5 * 2 * 2 = 2, the same as alfa 1 * 1 plus beta 1 * 1.
        P = 0.5 * pair_sum(K, K.elf_weight.data(), psi, gx, gy, gz, false);
      } else {
        P = pair_sum(K, K.alfa.data(), psi, gx, gy, gz, td);
        // When alfa and beta agree for every orbital the beta sum equals the alfa sum, so P is
        // doubled and not computed a second time.
        P += K.same_spin ? P : pair_sum(K, K.beta.data(), psi, gx, gy, gz, td);
      }
      return elf_closed_form(rho, P);
    }
    case node_field::elft: {
      const double rho = weighted_density(K, rw.first, psi, 0, h);
      if (!(rho > 1e-6)) return 1e-10;
      gradients(K, s, rg, nr, zoff, C, 0, K.nmol);
      const double* d2Zk = K.d2z.data() + zoff;
      compact(rg, nr, s.d2xy.data(), Zk, s.vxx.data());
      compact(rg, nr, s.xd2y.data(), Zk, s.vyy.data());
      compact(rg, nr, s.xy.data(), d2Zk, s.vzz.data());
      const double* q3[3] = {s.vxx.data(), s.vyy.data(), s.vzz.data()};
      double* o3[3] = {s.hx.data(), s.hy.data(), s.hz.data()};
      orbital_sums<3>(K, C, rg, nr, q3, 0, K.nmol, o3);
      const double* d1s[3] = {gx, gy, gz};
      double gc[3], lc[3];
      for (int c = 0; c < 3; ++c) {
        const double* d1 = d1s[c];
        const double* d2 = o3[c];
        vec4 gs = vec4{}, ls = vec4{};
        for (int part = 0; part < (K.real ? 1 : 2); ++part) {
          const int off = part * h;
          for (int q = 0; q < h; q += 4) {
            vec4 w, p, a1, a2;
            load4(w, rw.first + q);
            load4(p, psi + off + q);
            load4(a1, d1 + off + q);
            load4(a2, d2 + off + q);
            gs += w * (p * a1);
            // By the product rule the second derivative of psi^2 along one axis is 2 ((d psi)^2 +
            // psi d2 psi). The factor 2 is applied after the loop, and lc keeps the three axes
            // apart for the closed form.
            ls += w * (a1 * a1 + p * a2);
          }
        }
        gc[c] = 2.0 * hsum(gs);
        lc[c] = 2.0 * hsum(ls);
      }
      return elft_closed_form(rho, lc, gc);
    }
    case node_field::frontier_fraction:
    case node_field::elfx: {
      // The added 1e-10 keeps the divisions below away from a zero denominator where the density
      // vanishes.
      const double rh = 1e-10 + weighted_density(K, rw.first, psi, 0, h);
      const double* pe = psi;
      if (K.has_wm) {
        double* po[1] = {s.psie.data()};
        // The scaled orbital sums go to a separate array because psi, with the plain coefficients,
        // is still needed for the pair sum. The compacted values behind qv are reused as they are.
        orbital_sums<1>(K, K.coef_wm.data(), rg, nr, qv, 0, K.nmol, po);
        pe = s.psie.data();
      }
      const double rhe = weighted_density(K, rw.second, pe, 0, h);
      // With oklumo the frontier density is added to the denominator as well. For rh = 3 and rhe =
      // 1 the fraction is 0.25 with oklumo and 1/3 without it.
      const double x = K.oklumo ? rhe / (rh + rhe) : rhe / rh;
      if (req.kind == node_field::frontier_fraction) return x;
      // Where the frontier share is 1 percent or less the field is set to the floor, and the
      // gradients are not computed.
      if (!(x > 0.01)) return 1e-10;
      gradients(K, s, rg, nr, zoff, C, 0, K.nmol);
      double P = pair_sum(K, K.alfa.data(), psi, gx, gy, gz, false);
      P += K.same_spin ? P : pair_sum(K, K.beta.data(), psi, gx, gy, gz, false);
      return elfx_closed_form(K.oklumo ? rh + rhe : rh, P, x);
    }
    case node_field::dd: {
      if (!K.okhomo && !K.oklumo) return 1e-10;
      const double fplus = weighted_density(K, rw.first, psi, 0, h);
      const double fminus = weighted_density(K, rw.second, psi, 0, h);
      if (K.okhomo && K.oklumo) return fplus - fminus;
      return K.oklumo ? fplus : fminus;
    }
    case node_field::rhoij: {
      const int a = req.imol, b = req.jmol;
      if (a < 0 || a >= K.nmol || b < 0 || b >= K.nmol) return 0.0;
      // This is the real part of psi_a conj(psi_b), so swapping the two orbitals changes nothing.
      // The imaginary parts add their own product.
      double r = psi[a] * psi[b];
      if (!K.real) r += psi[h + a] * psi[h + b];
      return r;
    }
    case node_field::orbitals:
      // The number returned is a placeholder. The result of this request is the whole psi array,
      // which run_nodes copies into s.orbitals after this call.
      return 0.0;
    case node_field::g_grid: {
      if (L == 0) return 0.0;
      compact(rg, nr, s.xy.data(), Zk, v);
      gradients(K, s, rg, nr, zoff, C, 0, K.nmol);
      return weighted_density(K, rw.first, gx, 0, h) + weighted_density(K, rw.first, gy, 0, h) +
             weighted_density(K, rw.first, gz, 0, h);
    }
  }
  return 1e-10;
}

bool needs_first(node_field f) {
  return f == node_field::elf || f == node_field::elftd || f == node_field::elft || f == node_field::elfx ||
         f == node_field::g_grid;
}

// Values at the nodes kk0 <= kk < kk1 of line (i, j); counts holds each node's prefix lengths
// (stride bytes apart; stride 0 repeats one set for every node).
QUORVIN_NODE_CLONES
void run_nodes(const grid_kernels& K, kernel_scratch& s, int i, int j, int kk0, int kk1,
               const std::uint8_t* counts, std::size_t stride, const field_request& req, double* out) {
  const int nb = K.nblock;
  const int ngto = K.ngto;
  // Screening positions any node of the run reaches: the longest prefix of each block.
  int* reach = s.reach.data();
  // Lists are prefixes of the screening blocks, so the longest prefix in a block covers every node
  // of the run. If two nodes need 3 and 5 primitives of a block starting at 10, the products are
  // formed once for positions 10 to 14.
  for (int b = 0; b < nb; ++b) reach[b] = 0;
  for (int kk = kk0; kk < kk1; ++kk) {
    const std::uint8_t* c = counts + (kk - kk0) * stride;
    for (int b = 0; b < nb; ++b) reach[b] = std::max<int>(reach[b], c[b]);
  }
  // x-y products of the tables at (i, j) over the reached positions.
  const bool d1 = needs_first(req.kind);
  const bool d2 = req.kind == node_field::elft;
  const double* X = K.x.data() + static_cast<std::size_t>(i) * ngto;
  const double* Y = K.y.data() + static_cast<std::size_t>(j) * ngto;
  // The derivative tables may be empty when the kernels were prepared for a lower order. The
  // pointers stay null then and are used under the same conditions d1 and d2.
  const double* dX = d1 ? K.dx.data() + static_cast<std::size_t>(i) * ngto : nullptr;
  const double* dY = d1 ? K.dy.data() + static_cast<std::size_t>(j) * ngto : nullptr;
  const double* d2X = d2 ? K.d2x.data() + static_cast<std::size_t>(i) * ngto : nullptr;
  const double* d2Y = d2 ? K.d2y.data() + static_cast<std::size_t>(j) * ngto : nullptr;
  for (int b = 0; b < nb; ++b) {
    const int r0 = K.block_begin[b], r1 = r0 + reach[b];
#pragma omp simd
    for (int r = r0; r < r1; ++r) s.xy[r] = X[r] * Y[r];
    if (d1) {
#pragma omp simd
      for (int r = r0; r < r1; ++r) {
        s.dxy[r] = dX[r] * Y[r];
        s.xdy[r] = X[r] * dY[r];
      }
    }
    if (d2) {
#pragma omp simd
      for (int r = r0; r < r1; ++r) {
        s.d2xy[r] = d2X[r] * Y[r];
        s.xd2y[r] = X[r] * d2Y[r];
      }
    }
  }
  run* rg = s.ranges.data();
  const request_weights rw = set_weights(K, s, req);
  for (int kk = kk0; kk < kk1; ++kk) {
    const std::uint8_t* c = counts + (kk - kk0) * stride;
    int nr = 0;
    const int L = kernel_detail::node_list_runs(K, c, rg, nr);
    out[kk - kk0] = node_value(K, s, kk, rg, nr, L, req, rw);
    if (req.kind == node_field::orbitals) {
      double* row = s.orbitals.data() + static_cast<std::size_t>(kk - kk0) * K.ncol;
      // For an empty list node_value returns before the orbital sums, and psi still belongs to an
      // earlier node. The row must be zeroed, not copied.
      if (L == 0)
        std::fill(row, row + K.ncol, 0.0);
      else
        std::copy(s.psi.data(), s.psi.data() + K.ncol, row);
    }
  }
}

// Copies record tables into screening order, dst[a*ngto + r] = t(a, perm[r]) for every pair
// (t, dst), all rows of all tables one parallel loop.
void permute_tables(const std::vector<std::pair<const axis_table*, aligned_doubles*>>& tables,
                    const std::vector<int>& perm, int nthreads) {
  const int n = static_cast<int>(perm.size());
  std::vector<std::pair<std::size_t, int>> rows;  // (table, row)
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const axis_table& src = *tables[t].first;
    aligned_doubles& dst = *tables[t].second;
    dst.clear();
    // A missing source table leaves its destination empty, and check_request relies on that to
    // detect it.
    if (src.empty()) continue;
    // All destinations get their full size here, before the parallel loop. The threads then write
    // separate rows and no array is moved under them.
    dst.assign(static_cast<std::size_t>(src.nnode) * n, 0.0);
    for (int a = 0; a < src.nnode; ++a) rows.emplace_back(t, a);
  }
  const std::int64_t nrows = static_cast<std::int64_t>(rows.size());
  // Copies of less than a million values (a millisecond) are made on one thread: waking the team
  // would cost more.
  const bool parallel = static_cast<double>(nrows) * n >= 1.0e6;
#pragma omp parallel for num_threads(nthreads) schedule(dynamic, 8) if (parallel)
  for (std::int64_t i = 0; i < nrows; ++i) {
    const auto [t, a] = rows[static_cast<std::size_t>(i)];
    const double* row = tables[t].first->row(a);
    double* d = tables[t].second->data() + static_cast<std::size_t>(a) * n;
    for (int r = 0; r < n; ++r) d[r] = row[perm[r]];
  }
}

}  // namespace

// Gives callers outside this file the pair sum used by the node values. The weights need ncolh
// entries with zeros in the padding, and the orbital arrays the column layout of the kernels,
// imaginary parts at ncolh + q.
QUORVIN_NODE_CLONES
double elf_pair_sum_columns(const grid_kernels& k, const double* a, const double* psi, const double* gx,
                            const double* gy, const double* gz, bool current) {
  return pair_sum(k, a, psi, gx, gy, gz, current);
}

QUORVIN_NODE_CLONES
double elf_open_shell_columns(const grid_kernels& k, const double* psi, const double* gx, const double* gy,
                              const double* gz) {
  return open_shell_elf(k, psi, gx, gy, gz, false);
}

// Copies tables, coefficients and weights into screening order but keeps pointers to the three
// records. They must outlive the kernels and stay unchanged, since the stored lists and the
// on-the-fly screening are read through these pointers later.
grid_kernels prepare_kernels(const general_record& g, const wfn_record& w, const mgrid_record& m,
                             list_source lists, int order) {
  grid_kernels K;
  K.g = &g;
  K.w = &w;
  K.m = &m;
  K.ngto = std::max(0, std::min(w.ngto, static_cast<int>(w.gtos.size())));
  K.nmol = std::max(0, std::min(w.nmol, static_cast<int>(w.mos.size())));
  K.npx = m.npx;
  K.npy = m.npy;
  K.npz = m.npz;
  // The node loops index the copied tables by node and primitive without bounds checks, so a
  // mismatch has to stop here.
  if (w.gpmux.nprim != K.ngto || w.gpmux.nnode != m.npx || w.gpmuy.nnode != m.npy || w.gpmuz.nnode != m.npz) {
    fail(" ERROR: the primitive tables do not match the grid\n");
  }
  if (static_cast<int>(w.keep_order.size()) != K.ngto || w.keep_nblock < (K.ngto > 0 ? 1 : 0)) {
    fail(" ERROR: the primitive screening is not set up\n");
  }
  // Stored lists are used only if they were requested to be kept and have one count per node and
  // block. Otherwise every node falls back to the single full list, which costs more time but
  // leaves out no primitive.
  if (lists == list_source::kept &&
      (!g.okkeepngto || w.keep_count.size() != static_cast<std::size_t>(m.npxyz) * w.keep_nblock)) {
    lists = list_source::single;
  }
  K.lists = lists;
  K.nblock = w.keep_nblock;
  K.block_begin = w.keep_block_begin;
  K.full.resize(static_cast<std::size_t>(K.nblock));
  // The full list is written as prefix lengths that span whole blocks, so the same run-building
  // code serves screened and unscreened nodes. A length must fit in one byte, which limits a block
  // to 255 primitives.
  for (int b = 0; b < K.nblock; ++b) K.full[b] = static_cast<std::uint8_t>(K.block_begin[b + 1] - K.block_begin[b]);

  const std::vector<int>& perm = w.keep_order;
  std::vector<std::pair<const axis_table*, aligned_doubles*>> tables = {
      {&w.gpmux, &K.x}, {&w.gpmuy, &K.y}, {&w.gpmuz, &K.z}};
  K.order = order;
  if (order >= 1) tables.insert(tables.end(), {{&w.gdpmux, &K.dx}, {&w.gdpmuy, &K.dy}, {&w.gdpmuz, &K.dz}});
  if (order >= 2) tables.insert(tables.end(), {{&w.gd2pmux, &K.d2x}, {&w.gd2pmuy, &K.d2y}, {&w.gd2pmuz, &K.d2z}});
  permute_tables(tables, perm, std::max(1, g.nbproc));

  const int n = K.nmol;
  // Rounds the orbital count up to whole tiles, with one tile as the minimum even without
  // orbitals. With a tile of 4, five orbitals take 8 columns.
  K.ncolh = std::max(tile, (n + tile - 1) / tile * tile);
  for (int q = 0; q < n; ++q) {
    const auto& c = w.mos[q].creim;
    for (int r = 0; r < K.ngto; ++r) {
      // One non-zero imaginary part makes the whole wavefunction complex. This must be settled
      // before ncol is set, because it doubles the row length of the coefficient tables.
      if (static_cast<std::size_t>(perm[r]) < c.size() && c[perm[r]].imag() != 0.0) K.real = false;
    }
  }
  for (int mu = 0; mu < K.ngto; ++mu) K.has_wm = K.has_wm || w.gtos[mu].wm != 1;
  K.ncol = K.real ? K.ncolh : 2 * K.ncolh;
  K.coef.assign(static_cast<std::size_t>(K.ngto) * K.ncol, 0.0);
  if (K.has_wm) K.coef_wm.assign(K.coef.size(), 0.0);
  for (int q = 0; q < n; ++q) {
    const auto& c = w.mos[q].creim;
    for (int r = 0; r < K.ngto; ++r) {
      const std::size_t mu = static_cast<std::size_t>(perm[r]);
      const cplx v = mu < c.size() ? c[mu] : cplx{};
      // Rows are primitives in screening order and columns are orbitals. With ncolh = 8 and a
      // complex wavefunction (ncol = 16), orbital 3 of position 2 has its real part at 35 and its
      // imaginary part at 43.
      const std::size_t at = static_cast<std::size_t>(r) * K.ncol + q;
      K.coef[at] = v.real();
      if (!K.real) K.coef[at + K.ncolh] = v.imag();
      if (K.has_wm) {
        const double wm = static_cast<double>(w.gtos[mu].wm);
        K.coef_wm[at] = v.real() * wm;
        if (!K.real) K.coef_wm[at + K.ncolh] = v.imag() * wm;
      }
    }
  }

  // The zero padding lets the vector loops run over whole tiles: columns beyond the last orbital
  // are loaded but add nothing.
  auto pad = [&](std::vector<double>& v) { v.assign(static_cast<std::size_t>(K.ncolh), 0.0); };
  pad(K.occ), pad(K.alfa), pad(K.beta), pad(K.wgt), pad(K.norm2), pad(K.spin), pad(K.elf_weight);
  for (int q = 0; q < n; ++q) {
    const mo& o = w.mos[q];
    K.occ[q] = static_cast<double>(o.occ);
    K.alfa[q] = static_cast<double>(o.alfa);
    K.beta[q] = static_cast<double>(o.beta);
    K.wgt[q] = o.w;
    K.norm2[q] = o.norm * o.norm;
    K.spin[q] = static_cast<double>(o.alfa - o.beta);
    K.elf_weight[q] = g.okelfexc ? o.w : static_cast<double>(o.occ);
    K.same_spin = K.same_spin && o.alfa == o.beta;
  }
  // An index outside the orbitals counts as no HOMO. lumo then lies past the last orbital and
  // occ_homo is zero, so loops over the empty orbitals find nothing to do.
  K.homo = (w.homo >= 0 && w.homo < n) ? w.homo : -1;
  K.lumo = K.homo >= 0 ? K.homo + 1 : n;
  K.occ_homo = K.homo >= 0 ? K.occ[K.homo] : 0.0;
  K.okelfexc = g.okelfexc;
  K.oknat = w.oknat;
  K.okhomo = g.okhomo;
  K.oklumo = g.oklumo;
  K.isa = widest_isa();
  return K;
}

kernel_scratch::kernel_scratch(const grid_kernels& k) {
  // Minimum sizes keep every array non-empty, even for a grid or wavefunction without entries. The
  // sizes come from k, so a scratch must not be used with kernels of larger dimensions.
  const auto ng = static_cast<std::size_t>(std::max(k.ngto, 1));
  const auto nc = static_cast<std::size_t>(std::max(k.ncol, tile));
  counts.assign(static_cast<std::size_t>(std::max(k.npz, 1)) * std::max(k.nblock, 1), 0);
  reach.assign(static_cast<std::size_t>(std::max(k.nblock, 1)), 0);
  ranges.assign(static_cast<std::size_t>(std::max(k.nblock, 1)), node_run{});
  for (aligned_doubles* a : {&xy, &dxy, &xdy, &d2xy, &xd2y, &v, &vx, &vy, &vz, &vxx, &vyy, &vzz}) a->assign(ng, 0.0);
  for (aligned_doubles* a : {&psi, &psie, &gx, &gy, &gz, &hx, &hy, &hz}) a->assign(nc, 0.0);
  line.assign(static_cast<std::size_t>(std::max(k.npz, 1)), 0.0);
  orbitals.assign(static_cast<std::size_t>(std::max(k.npz, 1)) * nc, 0.0);
  w1.assign(static_cast<std::size_t>(std::max(k.ncolh, tile)), 0.0);
  w2.assign(w1.size(), 0.0);
}

namespace {

// Derivative order a request needs.
int order_of(node_field f) { return f == node_field::elft ? 2 : (needs_first(f) ? 1 : 0); }

}  // namespace

void check_request(const grid_kernels& k, const field_request& req) {
  // The order alone is not enough: kernels may have been prepared for second derivatives from
  // records whose derivative tables were empty, and the copies are then empty too.
  if (order_of(req.kind) > k.order || (order_of(req.kind) >= 1 && k.dx.empty()) ||
      (order_of(req.kind) >= 2 && k.d2x.empty())) {
    fail(" ERROR: the derivative tables of the primitives are missing\n");
  }
}

void eval_line(const grid_kernels& k, kernel_scratch& s, int i, int j, const field_request& req, double* out) {
  if (k.npz <= 0) return;
  check_request(k, req);
  // The default is the full list with stride 0, so every node reads the same counts. g_grid keeps
  // it whatever lists were prepared, so its kinetic sums run unscreened.
  const std::uint8_t* counts = k.full.data();
  std::size_t stride = 0;
  if (req.kind != node_field::g_grid) {
    if (k.lists == list_source::kept) {
      // The stored counts are ordered by i, j, node and block. With npy = 10, npz = 20 and 3
      // blocks, line (1, 2) is number 12 and starts at 12 * 60 = 720.
      counts = k.w->keep_count.data() +
               (static_cast<std::size_t>(i) * k.npy + j) * static_cast<std::size_t>(k.npz) * k.nblock;
      stride = static_cast<std::size_t>(k.nblock);
    } else if (k.lists == list_source::on_the_fly) {
      line_counts(*k.g, *k.w, *k.m, i, j, s.counts.data());
      counts = s.counts.data();
      stride = static_cast<std::size_t>(k.nblock);
    }
  }
  run_nodes(k, s, i, j, 0, k.npz, counts, stride, req, out);
}

double eval_node(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, const field_request& req) {
  check_request(k, req);
  // One node is evaluated as a run of length one, through the same code as a whole line. The
  // stride can be 0 because counts already points at this node. For an orbitals request the values
  // land in row 0 of s.orbitals.
  const std::uint8_t* counts = req.kind != node_field::g_grid ? kernel_detail::node_list_counts(k, s, i, j, kk) : k.full.data();
  double value = 0.0;
  run_nodes(k, s, i, j, kk, kk + 1, counts, 0, req, &value);
  return value;
}

double rho_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk) {
  return eval_node(k, s, i, j, kk, {node_field::rho});
}
double rhox_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, int begin, int fin) {
  // begin and fin are both inclusive and are clamped later in set_weights, so a range reaching
  // past the orbitals is cut and not refused.
  field_request r{node_field::rhox};
  r.begin = begin;
  r.fin = fin;
  return eval_node(k, s, i, j, kk, r);
}
double dd_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk) {
  return eval_node(k, s, i, j, kk, {node_field::dd});
}
double rhoii(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, int imol) {
  field_request r{node_field::rhoii};
  r.imol = imol;
  return eval_node(k, s, i, j, kk, r);
}
double rhod(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk) {
  return eval_node(k, s, i, j, kk, {node_field::rhod});
}
double rhoij(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, int imol, int jmol) {
  field_request r{node_field::rhoij};
  r.imol = imol;
  r.jmol = jmol;
  return eval_node(k, s, i, j, kk, r);
}
double g_grid(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk) {
  return eval_node(k, s, i, j, kk, {node_field::g_grid});
}

double rho_edf_g(const wfn_record& w, int i, int j, int k) {
  const int nedf = std::min(w.ngto_edf, w.gpmu_edf_x.nprim);
  if (nedf < 1) return 0.0;
  const double* X = w.gpmu_edf_x.row(i);
  const double* Y = w.gpmu_edf_y.row(j);
  const double* Z = w.gpmu_edf_z.row(k);
  const auto& c = w.mo_edf.creim;
  // The tables hold each factor + 1e-10; the core density takes the bare factors (see
  // core_density of the point evaluators).
  constexpr double offset = 1e-10;
  double s = 0.0;
  // The loop also stops at the end of the coefficients, so primitives without one count as zero.
  for (int mu = 0; mu < nedf && static_cast<std::size_t>(mu) < c.size(); ++mu)
    s += c[mu].real() * ((X[mu] - offset) * (Y[mu] - offset) * (Z[mu] - offset));
  // Rounding or negative coefficients can push the sum below zero, and a density must not be
  // negative.
  return std::max(0.0, s);
}

std::complex<float> phi_ijk(const wfn_record& w, int i, int j, int k, int imol) {
  float re = 0.0f, im = 0.0f;
  if (imol < 0 || imol >= static_cast<int>(w.mos.size())) return {re, im};
  const auto& c = w.mos[imol].creim;
  // This function reads the record's tables in their original order and sums all primitives
  // without screening, so it needs neither kernels nor scratch. The smallest of the three lengths
  // bounds the loop.
  const int ngto = std::min({w.ngto, w.gpmux.nprim, static_cast<int>(c.size())});
  for (int mu = 0; mu < ngto; ++mu) {
    const auto s = static_cast<float>(w.gpmux(i, mu) * w.gpmuy(j, mu) * w.gpmuz(k, mu));
    // The product and the running sum are rounded to single precision at every step. Summing in
    // double and rounding once at the end would give slightly different values.
    re = static_cast<float>(static_cast<double>(re) + c[mu].real() * static_cast<double>(s));
    im = static_cast<float>(static_cast<double>(im) + c[mu].imag() * static_cast<double>(s));
  }
  return {re, im};
}

}  // namespace quorvin
