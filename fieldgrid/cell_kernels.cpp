// Orbital values at the points of a product rule in a node's cell (see cell_kernels.hpp).
#include "fieldgrid/cell_kernels.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fieldgrid/kernel_common.hpp"
#include "fieldgrid/screening.hpp"
#include "fields/products.hpp"

namespace quorvin {

namespace {

using kernel_detail::column_sums;
using kernel_detail::tile;
using kernel_detail::vec4;

// Points whose orbital sums share the loads of a coefficient tile.
constexpr int point_block = 4;

// Orbital sums of the points p0 .. p0 + point_block - 1 of the batch (primitive values v, rows of
// `stride`): eight-double vectors when `wide`, four-double vectors otherwise, every column the
// same chain of rounded products and additions.
template <bool wide>
QUORVIN_INLINE void block_sums(const grid_kernels& K, const node_run* rg, int nr, const double* v, std::size_t stride,
                               double* psi, int p0) {
  using vec8 = double __attribute__((vector_size(64)));
  // A block touches point_block whole rows of both buffers even when fewer real points remain, so
  // v and psi must have room up to the rounded-up point count.
  const double* q[point_block];
  double* o[point_block];
  for (int u = 0; u < point_block; ++u) {
    q[u] = v + static_cast<std::size_t>(p0 + u) * stride;
    o[u] = psi + static_cast<std::size_t>(p0 + u) * K.ncol;
  }
  const double* C = K.coef.data();
  // A complex wavefunction takes a second pass whose columns start at ncolh, which keeps the
  // imaginary sums in the upper half of each row, where row_density reads them.
  for (int part = 0; part < (K.real ? 1 : 2); ++part) {
    const int base = part * K.ncolh;
    int c = 0;
    if constexpr (wide) {
      // Columns are covered greedily from the widest group down. With ncolh = 60 the steps take
      // 32, 16 and 8 columns, and the last 4 go to the single four-double tile after the branch.
      for (; c + 32 <= K.ncolh; c += 32) column_sums<vec8, point_block, 4>(rg, nr, q, C, K.ncol, base + c, o);
      if (c + 16 <= K.ncolh) {
        column_sums<vec8, point_block, 2>(rg, nr, q, C, K.ncol, base + c, o);
        c += 16;
      }
      if (c + 8 <= K.ncolh) {
        column_sums<vec8, point_block, 1>(rg, nr, q, C, K.ncol, base + c, o);
        c += 8;
      }
    } else {
      // The same cover with narrower vectors: ncolh = 20 is taken as 12 + 8 with nothing left,
      // ncolh = 16 as 12 and then one last tile of 4.
      for (; c + 3 * tile <= K.ncolh; c += 3 * tile) column_sums<vec4, point_block, 3>(rg, nr, q, C, K.ncol, base + c, o);
      if (c + 2 * tile <= K.ncolh) {
        column_sums<vec4, point_block, 2>(rg, nr, q, C, K.ncol, base + c, o);
        c += 2 * tile;
      }
    }
    // One tile finishes the half row, which is enough because ncolh counts whole tiles;
    // row_density steps through it on the same assumption.
    if (c < K.ncolh) column_sums<vec4, point_block, 1>(rg, nr, q, C, K.ncol, base + c, o);
  }
}

// The variants (numerics/vector_isa.hpp): the plain code and AVX2 with four-double vectors,
// AVX-512 with eight-double vectors, the same bits (no fused multiply-adds in this file).
void plain_sums(const grid_kernels& K, const node_run* rg, int nr, const double* v, std::size_t stride, double* psi,
                int npoints) {
  for (int p0 = 0; p0 < npoints; p0 += point_block) block_sums<false>(K, rg, nr, v, stride, psi, p0);
}
QUORVIN_AVX2 void avx2_sums(const grid_kernels& K, const node_run* rg, int nr, const double* v, std::size_t stride,
                            double* psi, int npoints) {
  for (int p0 = 0; p0 < npoints; p0 += point_block) block_sums<false>(K, rg, nr, v, stride, psi, p0);
}
QUORVIN_AVX512 void avx512_sums(const grid_kernels& K, const node_run* rg, int nr, const double* v, std::size_t stride,
                                double* psi, int npoints) {
  for (int p0 = 0; p0 < npoints; p0 += point_block) block_sums<true>(K, rg, nr, v, stride, psi, p0);
}

// The orbital sums of `npoints` points (rows of v, padded to a multiple of point_block).
void point_sums(const grid_kernels& K, const node_run* rg, int nr, const double* v, std::size_t stride, double* psi,
                int npoints) {
  // An instruction set without its own case runs the plain code, so the choice changes speed and
  // not values.
  switch (K.isa) {
    case vector_isa::avx512: avx512_sums(K, rg, nr, v, stride, psi, npoints); break;
    case vector_isa::avx2: avx2_sums(K, rg, nr, v, stride, psi, npoints); break;
    default: plain_sums(K, rg, nr, v, stride, psi, npoints); break;
  }
}

// For n >= 0 this gives the next multiple of `to`: with to = 4, 9 becomes 12, 8 stays 8 and 0
// stays 0.
int round_up(int n, int to) { return (n + to - 1) / to * to; }

}  // namespace

// Copies what the batches need per primitive into screening order, so that cell_orbitals can walk
// a run of positions without going back through the primitive index. Both arguments are held by
// reference and must outlive this object.
cell_kernels::cell_kernels(const grid_kernels& kernels, const field_context& context, double widening)
    : k(kernels), ctx(context), reach(widening) {
  const wfn_record& w = ctx.wfn;
  const int ngto = k.ngto;
  order = w.keep_order;
  // Without a complete screening order the positions are simply the primitive numbers; such a list
  // is summed in full, since `screened` below asks for the same size.
  if (static_cast<int>(order.size()) != ngto) {
    order.resize(static_cast<std::size_t>(ngto));
    for (int r = 0; r < ngto; ++r) order[static_cast<std::size_t>(r)] = r;
  }
  bool radii = false;
  // One positive radius is enough to show that radii were computed. If none is positive, screening
  // by them would drop primitives that count, so the full list is used.
  for (int mu = 0; mu < ngto && !radii; ++mu) radii = w.gtos[static_cast<std::size_t>(mu)].radius > 0.0;
  screened = ctx.general.okkeepngto && radii && k.nblock > 0 &&
             w.keep_block_atom.size() == static_cast<std::size_t>(k.nblock) &&
             static_cast<int>(w.keep_order.size()) == ngto;
  bound.resize(static_cast<std::size_t>(ngto));
  shell.resize(static_cast<std::size_t>(ngto));
  px.resize(static_cast<std::size_t>(ngto));
  py.resize(static_cast<std::size_t>(ngto));
  pz.resize(static_cast<std::size_t>(ngto));
  for (int r = 0; r < ngto; ++r) {
    const auto mu = static_cast<std::size_t>(order[static_cast<std::size_t>(r)]);
    // The radius is widened before squaring, so the test against a squared distance needs no
    // square root. A radius of 3.0 with a reach of 0.5 admits nodes closer than 3.5, a squared
    // distance of about 12.25.
    bound[static_cast<std::size_t>(r)] = reach_bound(w.gtos[mu].radius + reach);
    const point_primitive& p = ctx.basis.prims[mu];
    const int o = ctx.basis.shells[static_cast<std::size_t>(p.shell)].offset;
    shell[static_cast<std::size_t>(r)] = p.shell;
    // The power is folded into the index once: a shell at offset 10 and a power of 2 give entry 12
    // of a coordinate's table row.
    px[static_cast<std::size_t>(r)] = o + p.lx;
    py[static_cast<std::size_t>(r)] = o + p.ly;
    pz[static_cast<std::size_t>(r)] = o + p.lz;
  }
  for (const atom& a : ctx.general.atoms) atom_xyz.push_back({a.xat, a.yat, a.zat});
}

cell_scratch::cell_scratch(const cell_kernels& c, int axis) : max_axis(std::max(axis, 1)) {
  const std::size_t table = static_cast<std::size_t>(std::max(c.ctx.basis.table_size, 1));
  for (auto& f : fac) f.assign(table * static_cast<std::size_t>(max_axis), 0.0);
  const std::size_t nshell = c.ctx.basis.shells.size();
  // NaN compares unequal to every coordinate, so the first batch that lists a shell cannot mistake
  // its empty tables for current ones.
  const double never = std::numeric_limits<double>::quiet_NaN();
  shell_at.assign(nshell, {{{never, never}, {never, never}, {never, never}}});
  shell_points.assign(nshell, {0, 0, 0});
  shell_stamp.assign(nshell, 0u);
  runs.assign(static_cast<std::size_t>(std::max(c.k.nblock, 1)), node_run{});
  stride = static_cast<std::size_t>(std::max(c.k.ngto, 1));
  // The y-z slab is rounded up because the sums work on whole blocks. For max_axis = 3 a slab has
  // 9 points and gets 12 rows.
  const auto slab = static_cast<std::size_t>(round_up(max_axis * max_axis, point_block));
  v.assign(slab * stride, 0.0);
  psi.assign(static_cast<std::size_t>(max_axis) * slab * static_cast<std::size_t>(std::max(c.k.ncol, tile)), 0.0);
}

// Works in three stages: pick the primitives that reach the cell, refresh the axis tables of their
// shells, then form products and orbital sums slab by slab. The scratch is modified throughout, so
// each thread needs its own.
int cell_orbitals(const cell_kernels& c, cell_scratch& s, double xn, double yn, double zn, std::span<const double> xs,
                  std::span<const double> ys, std::span<const double> zs) {
  const grid_kernels& K = c.k;
  const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size()), nz = static_cast<int>(zs.size());
  // Rows slab .. padded - 1 hold leftover values, not points. For the last slab their sums land
  // beyond the nx * slab result rows, in space the scratch constructor reserved.
  const int slab = ny * nz, padded = round_up(slab, point_block);
  s.nruns = 0;
  // An empty batch still clears its result rows, so a caller that ignores the returned count reads
  // zeros and not the orbitals of an earlier cell.
  auto none = [&] {
    std::fill(s.psi.begin(), s.psi.begin() + static_cast<std::ptrdiff_t>(nx) * slab * K.ncol, 0.0);
    return 0;
  };
  if (nx == 0 || slab == 0 || K.ngto == 0 || K.nmol == 0) return none();

  // The widened list of the node, as runs of screening positions.
  node_run* rg = s.runs.data();
  int nr = 0, len = 0;
  if (c.screened) {
    const wfn_record& w = c.ctx.wfn;
    // Consecutive blocks of one atom share the squared distance; -1 matches no atom and forces the
    // first computation.
    int atom = -1;
    double d2 = 0.0;
    for (int b = 0; b < K.nblock; ++b) {
      const int a = w.keep_block_atom[static_cast<std::size_t>(b)];
      if (a != atom) {
        atom = a;
        const auto& at = c.atom_xyz[static_cast<std::size_t>(a)];
        const double dx = xn - at[0], dy = yn - at[1], dz = zn - at[2];
        d2 = dx * dx + dy * dy + dz * dz;
      }
      const int r0 = K.block_begin[static_cast<std::size_t>(b)], r1 = K.block_begin[static_cast<std::size_t>(b) + 1];
      // The scan stops at the first position that fails, so it relies on bounds not increasing
      // within a block. With bounds 16, 9, 4 and d2 = 8 the run keeps two positions; a bound equal
      // to d2 is left out.
      int r = r0;
      while (r < r1 && c.bound[static_cast<std::size_t>(r)] > d2) ++r;
      if (r == r0) continue;
      rg[nr++] = {r0, r - r0};
      len += r - r0;
    }
  } else {
    rg[nr++] = {0, K.ngto};
    len = K.ngto;
  }
  s.nruns = nr;
  if (len == 0) return none();

  // The per-axis tables of the listed shells at the rule's coordinates.
  if (++s.stamp == 0) {
    // When the 32-bit counter wraps to 0, old stamps could match new batches and leave stale
    // tables in use. Clearing them and restarting at 1 keeps 0 as the mark of an unchecked shell.
    std::fill(s.shell_stamp.begin(), s.shell_stamp.end(), 0u);
    s.stamp = 1;
  }
  const std::span<const double> axis[3] = {xs, ys, zs};
  const std::size_t table = static_cast<std::size_t>(c.ctx.basis.table_size);
  for (int b = 0; b < nr; ++b)
    for (int r = rg[b].r0; r < rg[b].r0 + rg[b].len; ++r) {
      const auto sh = static_cast<std::size_t>(c.shell[static_cast<std::size_t>(r)]);
      // Several primitives share a shell, so its tables are checked at the first one met and
      // skipped for the rest of the batch.
      if (s.shell_stamp[sh] == s.stamp) continue;
      s.shell_stamp[sh] = s.stamp;
      const point_shell& ps = c.ctx.basis.shells[sh];
      const double centre[3] = {ps.x, ps.y, ps.z};
      for (int a = 0; a < 3; ++a) {
        const std::span<const double> t = axis[a];
        const int n = static_cast<int>(t.size());
        // The count and the first and last coordinates identify the rule's coordinates in a cell.
        if (s.shell_points[sh][a] == n && s.shell_at[sh][a][0] == t[0] && s.shell_at[sh][a][1] == t[n - 1]) continue;
        // Each coordinate has its own row of `table` entries in which the shell fills the part
        // from its offset on. The null pointers stand where the derivative tables would go, as
        // only values are summed here.
        for (int i = 0; i < n; ++i)
          point_kernels::axis_table(t[static_cast<std::size_t>(i)] - centre[a], ps.lmax, ps.alfa, 0,
                                    s.fac[a].data() + static_cast<std::size_t>(i) * table + ps.offset, nullptr, nullptr);
        // The key is stored per shell and axis once the table is filled. A shell left out of some
        // cells keeps its old key and is compared again when it is next listed.
        s.shell_at[sh][a] = {t[0], t[n - 1]};
        s.shell_points[sh][a] = n;
      }
    }

  // One slab of points (fixed x) at a time: the products, then the orbital sums.
  const double* fx = s.fac[0].data();
  const double* fy = s.fac[1].data();
  const double* fz = s.fac[2].data();
  for (int i = 0; i < nx; ++i) {
    // m counts listed primitives, not screening positions, so the values are packed without gaps:
    // for runs {0, 2} and {5, 3}, position 5 goes to column 2.
    int m = 0;
    for (int b = 0; b < nr; ++b)
      for (int r = rg[b].r0; r < rg[b].r0 + rg[b].len; ++r, ++m) {
        const auto rr = static_cast<std::size_t>(r);
        const double X = fx[static_cast<std::size_t>(i) * table + static_cast<std::size_t>(c.px[rr])];
        // Writing goes down a column: each step of `stride` moves to the next point, with z
        // running fastest, which gives row j * nz + kk.
        double* out = s.v.data() + m;
        for (int j = 0; j < ny; ++j) {
          const double XY = X * fy[static_cast<std::size_t>(j) * table + static_cast<std::size_t>(c.py[rr])];
          for (int kk = 0; kk < nz; ++kk, out += s.stride)
            *out = XY * fz[static_cast<std::size_t>(kk) * table + static_cast<std::size_t>(c.pz[rr])];
        }
      }
    // The padding rows of slab i fall on the first rows of slab i + 1, written after them.
    point_sums(K, rg, nr, s.v.data(), s.stride, s.psi.data() + static_cast<std::size_t>(i) * slab * K.ncol, padded);
  }
  return len;
}

// Squares of the real and imaginary halves are added up in separate vectors; for a real
// wavefunction the second stays zero.
double row_density(const grid_kernels& k, const double* row, const double* w) {
  vec4 s0 = vec4{}, s1 = vec4{};
  // Whole tiles are read, so both the row and the weights must extend to ncolh; the zero weights
  // cancel the padding columns.
  for (int q = 0; q < k.ncolh; q += tile) {
    vec4 wq, re;
    std::memcpy(&wq, w + q, sizeof wq);
    std::memcpy(&re, row + q, sizeof re);
    s0 += wq * re * re;
    if (!k.real) {
      vec4 im;
      std::memcpy(&im, row + k.ncolh + q, sizeof im);
      s1 += wq * im * im;
    }
  }
  const vec4 t = s0 + s1;
  // The lanes are added in a fixed pairing, so the rounding does not depend on how the vector type
  // is implemented.
  return (t[0] + t[1]) + (t[2] + t[3]);
}

}  // namespace quorvin
