// Orbital derivatives at the nodes of a grid line.
#include "fieldgrid/node_derivatives.hpp"

#include <algorithm>

#include "fieldgrid/kernel_common.hpp"
#include "fieldgrid/screening.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using kernel_detail::column_sums;
using kernel_detail::compact;
using kernel_detail::tile;
using kernel_detail::vec4;

// The sums of NQ quantities for the columns c0 <= c < c1 (multiples of 4), real parts and, for a
// complex wavefunction, imaginary parts.
template <int NQ>
QUORVIN_INLINE void orbital_sums(const grid_kernels& K, const node_run* rg, int nr, const double* const* q,
                                 int c0, int c1, double* const* out) {
  // Each pass writes a full vector of four columns, so c0 and c1 must be multiples of 4 and the
  // output arrays padded to match. The imaginary parts use the same tiles shifted by ncolh, in the
  // coefficients as well as in the output.
  const double* C = K.coef.data();
  for (int c = c0; c < c1; c += tile) column_sums<vec4, NQ, 1>(rg, nr, q, C, K.ncol, c, out);
  if (!K.real)
    for (int c = c0; c < c1; c += tile) column_sums<vec4, NQ, 1>(rg, nr, q, C, K.ncol, c + K.ncolh, out);
}

// Ends the run when the kernels lack the derivative tables of `level`.
void check_level(const grid_kernels& k, derivative_level level) {
  // Laplacian and Hessian both need order 2; the mixed derivatives are products of
  // first-derivative tables and need no table of their own.
  const int need = level == derivative_level::value ? 0 : (level == derivative_level::gradient ? 1 : 2);
  if (need > k.order || (need >= 1 && k.dx.empty()) || (need >= 2 && k.d2x.empty()))
    fail(" ERROR: the derivative tables of the primitives are missing\n");
}

// A primitive is a product X Y Z, so a derivative swaps the factor of its axis for that factor's
// derivative. The xy products come from begin_line, and here each is multiplied by the z factor of
// node kk and packed without gaps: runs (0, 2) and (8, 1) put primitives 0, 1 and 8 at places 0, 1
// and 2. Each level extends the one before and returns early, so the tables of higher levels are
// not touched.
QUORVIN_NODE_CLONES
void node_sums(const grid_kernels& K, derivative_scratch& s, int kk, derivative_level level, int c0, int c1) {
  kernel_scratch& b = s.base;
  const node_run* rg = b.ranges.data();
  const int nr = s.nr;
  const std::size_t zoff = static_cast<std::size_t>(kk) * K.ngto;
  const double* Z = K.z.data() + zoff;
  compact(rg, nr, b.xy.data(), Z, b.v.data());
  if (level == derivative_level::value) {
    const double* q[1] = {b.v.data()};
    double* o[1] = {b.psi.data()};
    orbital_sums<1>(K, rg, nr, q, c0, c1, o);
    return;
  }
  const double* dZ = K.dz.data() + zoff;
  compact(rg, nr, b.dxy.data(), Z, b.vx.data());
  compact(rg, nr, b.xdy.data(), Z, b.vy.data());
  compact(rg, nr, b.xy.data(), dZ, b.vz.data());
  if (level == derivative_level::gradient) {
    const double* q[4] = {b.v.data(), b.vx.data(), b.vy.data(), b.vz.data()};
    double* o[4] = {b.psi.data(), b.gx.data(), b.gy.data(), b.gz.data()};
    orbital_sums<4>(K, rg, nr, q, c0, c1, o);
    return;
  }
  const double* d2Z = K.d2z.data() + zoff;
  compact(rg, nr, b.d2xy.data(), Z, b.vxx.data());
  compact(rg, nr, b.xd2y.data(), Z, b.vyy.data());
  compact(rg, nr, b.xy.data(), d2Z, b.vzz.data());
  if (level == derivative_level::laplacian) {
    const double* q[7] = {b.v.data(), b.vx.data(), b.vy.data(), b.vz.data(), b.vxx.data(), b.vyy.data(), b.vzz.data()};
    double* o[7] = {b.psi.data(), b.gx.data(), b.gy.data(), b.gz.data(), b.hx.data(), b.hy.data(), b.hz.data()};
    orbital_sums<7>(K, rg, nr, q, c0, c1, o);
    return;
  }
  // The mixed terms pair first derivatives: xy is dX dY Z, xz is dX Y dZ and yz is X dY dZ. The
  // last two reuse products the gradient already needed.
  compact(rg, nr, s.dxdy.data(), Z, s.vxy.data());
  compact(rg, nr, b.dxy.data(), dZ, s.vxz.data());
  compact(rg, nr, b.xdy.data(), dZ, s.vyz.data());
  const double* q[10] = {b.v.data(),   b.vx.data(),  b.vy.data(),  b.vz.data(),  b.vxx.data(),
                         b.vyy.data(), b.vzz.data(), s.vxy.data(), s.vxz.data(), s.vyz.data()};
  double* o[10] = {b.psi.data(), b.gx.data(), b.gy.data(), b.gz.data(), b.hx.data(),
                   b.hy.data(),  b.hz.data(), s.hxy.data(), s.hxz.data(), s.hyz.data()};
  orbital_sums<10>(K, rg, nr, q, c0, c1, o);
}

// Re(conj(a_q) b_q) of column arrays.
inline double re_conj(const grid_kernels& K, const double* a, const double* b, int q) {
  // The real parts lie at q and the imaginary parts at ncolh + q. For a = 1 + 2i and b = 3 + 4i
  // the result is 3 + 8 = 11.
  double r = a[q] * b[q];
  if (!K.real) r += a[K.ncolh + q] * b[K.ncolh + q];
  return r;
}

}  // namespace

derivative_scratch::derivative_scratch(const grid_kernels& k) : base(k) {
  // The lower limits keep the arrays non-empty without primitives and leave room for one full tile
  // of columns.
  const auto ng = static_cast<std::size_t>(std::max(k.ngto, 1));
  const auto nc = static_cast<std::size_t>(std::max(k.ncol, tile));
  dxdy.assign(ng, 0.0);
  for (aligned_doubles* a : {&vxy, &vxz, &vyz}) a->assign(ng, 0.0);
  for (aligned_doubles* a : {&hxy, &hxz, &hyz}) a->assign(nc, 0.0);
}

// Must run before take_node and node_orbitals for each new line, at a level no lower than the one
// node_orbitals will use. It leaves `s` pointing at the line's block counts and fills the xy
// products that all nodes of the line share.
void begin_line(const grid_kernels& k, derivative_scratch& s, int i, int j, derivative_level level) {
  check_level(k, level);
  kernel_scratch& b = s.base;
  const int nb = k.nblock;
  s.counts = k.full.data();
  // A stride of 0 makes every node read the same full counts; the other two sources hold one row
  // of nb counts per node.
  s.stride = 0;
  if (k.lists == list_source::kept) {
    // Offset of node (i, j, 0). With npy = 10, npz = 20 and nb = 3, line (1, 2) starts at 12 * 20
    // * 3 = 720.
    s.counts = k.w->keep_count.data() + (static_cast<std::size_t>(i) * k.npy + j) * static_cast<std::size_t>(k.npz) * nb;
    s.stride = static_cast<std::size_t>(nb);
  } else if (k.lists == list_source::on_the_fly) {
    line_counts(*k.g, *k.w, *k.m, i, j, b.counts.data());
    s.counts = b.counts.data();
    s.stride = static_cast<std::size_t>(nb);
  }
  // Screening positions any node of the line reaches: the longest prefix of each block.
  int* reach = b.reach.data();
  for (int bl = 0; bl < nb; ++bl) reach[bl] = 0;
  for (int kk = 0; kk < k.npz; ++kk) {
    const std::uint8_t* c = s.counts + static_cast<std::size_t>(kk) * s.stride;
    // Counts of 3, 5 and 0 for a block along the line give a reach of 5. As no node's count
    // exceeds it, products past the reach are never read and may keep values from an earlier line.
    for (int bl = 0; bl < nb; ++bl) reach[bl] = std::max<int>(reach[bl], c[bl]);
  }
  const int ngto = k.ngto;
  const double* X = k.x.data() + static_cast<std::size_t>(i) * ngto;
  const double* Y = k.y.data() + static_cast<std::size_t>(j) * ngto;
  const bool d1 = level != derivative_level::value;
  const bool d2 = level == derivative_level::laplacian || level == derivative_level::hessian;
  const bool mixed = level == derivative_level::hessian;
  for (int bl = 0; bl < nb; ++bl) {
    const int r0 = k.block_begin[bl], r1 = r0 + reach[bl];
    for (int r = r0; r < r1; ++r) b.xy[r] = X[r] * Y[r];
    // The derivative tables are addressed only at levels that need them, since a lower preparation
    // order may leave them empty.
    if (d1) {
      const double* dX = k.dx.data() + static_cast<std::size_t>(i) * ngto;
      const double* dY = k.dy.data() + static_cast<std::size_t>(j) * ngto;
      for (int r = r0; r < r1; ++r) {
        b.dxy[r] = dX[r] * Y[r];
        b.xdy[r] = X[r] * dY[r];
      }
      if (mixed)
        for (int r = r0; r < r1; ++r) s.dxdy[r] = dX[r] * dY[r];
    }
    if (d2) {
      const double* d2X = k.d2x.data() + static_cast<std::size_t>(i) * ngto;
      const double* d2Y = k.d2y.data() + static_cast<std::size_t>(j) * ngto;
      for (int r = r0; r < r1; ++r) {
        b.d2xy[r] = d2X[r] * Y[r];
        b.xd2y[r] = X[r] * d2Y[r];
      }
    }
  }
}

// Replaces the runs of the previous node in `s`, so it must precede node_orbitals for the same kk.
// Counts 2, 0, 3 with blocks starting at 0, 8, 16 give runs (0, 2) and (16, 3) and return 5; 0
// means nothing to sum.
int take_node(const grid_kernels& k, derivative_scratch& s, int kk) {
  const std::uint8_t* c = s.counts + static_cast<std::size_t>(kk) * s.stride;
  s.len = kernel_detail::node_list_runs(k, c, s.base.ranges.data(), s.nr);
  return s.len;
}

void node_orbitals(const grid_kernels& k, derivative_scratch& s, int kk, derivative_level level, int q0, int q1) {
  q0 = std::max(q0, 0);
  q1 = std::min(q1, k.nmol);
  if (q1 <= q0) return;
  // Rounds outwards to whole tiles: orbitals 0 to 9 use columns 0 to 11. Neighbours sharing a tile
  // are overwritten as well, while columns outside the range stay as they were.
  const int c0 = q0 / tile * tile, c1 = (q1 + tile - 1) / tile * tile;
  node_sums(k, s, kk, level, c0, c1);
}

// Needs node_orbitals at level hessian over all orbitals for this node. With weight 2 occ, the
// gradient adds Re(conj(psi) d_a psi), and the Hessian adds Re(conj(psi) d_a d_c psi) +
// Re(conj(d_a psi) d_c psi).
void node_density_derivatives(const grid_kernels& k, const derivative_scratch& s, double grad[3], double hess[9]) {
  const kernel_scratch& b = s.base;
  const double* g[3] = {b.gx.data(), b.gy.data(), b.gz.data()};
  const double* h[3][3] = {{b.hx.data(), s.hxy.data(), s.hxz.data()},
                           {s.hxy.data(), b.hy.data(), s.hyz.data()},
                           {s.hxz.data(), s.hyz.data(), b.hz.data()}};
  for (int a = 0; a < 3; ++a) grad[a] = 0.0;
  for (int a = 0; a < 9; ++a) hess[a] = 0.0;
  const double* psi = b.psi.data();
  for (int q = 0; q < k.nmol; ++q) {
    const double w2 = 2.0 * k.occ[q];
    if (w2 == 0.0) continue;
    for (int a = 0; a < 3; ++a) grad[a] += w2 * re_conj(k, psi, g[a], q);
    for (int a = 0; a < 3; ++a)
      for (int c = a; c < 3; ++c) hess[3 * a + c] += w2 * (re_conj(k, psi, h[a][c], q) + re_conj(k, g[a], g[c], q));
  }
  // Only entries 0, 1, 2, 4, 5 and 8 were summed; the symmetric ones are copied, for example
  // hess[3] from hess[1].
  for (int a = 0; a < 3; ++a)
    for (int c = 0; c < a; ++c) hess[3 * a + c] = hess[3 * c + a];
}

// The trace of the density Hessian, without its mixed terms, so level laplacian is enough. Each
// axis has its own sum, and the three are added at the end.
double density_laplacian(const grid_kernels& k, const derivative_scratch& s) {
  const kernel_scratch& b = s.base;
  const double* psi = b.psi.data();
  double lx = 0.0, ly = 0.0, lz = 0.0;
  for (int q = 0; q < k.nmol; ++q) {
    const double w2 = 2.0 * k.occ[q];
    lx += w2 * (re_conj(k, b.gx.data(), b.gx.data(), q) + re_conj(k, psi, b.hx.data(), q));
    ly += w2 * (re_conj(k, b.gy.data(), b.gy.data(), q) + re_conj(k, psi, b.hy.data(), q));
    lz += w2 * (re_conj(k, b.gz.data(), b.gz.data(), q) + re_conj(k, psi, b.hz.data(), q));
  }
  return lx + ly + lz;
}

// Needs values and gradients of all orbitals. With equal spins the alpha sum is counted twice
// instead of being computed again with the beta weights.
double elf_pair_sum(const grid_kernels& k, const derivative_scratch& s) {
  const kernel_scratch& b = s.base;
  const double* psi = b.psi.data();
  const double pa = elf_pair_sum_columns(k, k.alfa.data(), psi, b.gx.data(), b.gy.data(), b.gz.data(), false);
  return pa + (k.same_spin ? pa : elf_pair_sum_columns(k, k.beta.data(), psi, b.gx.data(), b.gy.data(), b.gz.data(), false));
}

}  // namespace quorvin
