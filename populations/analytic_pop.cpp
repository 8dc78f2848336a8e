// Hybrid basin integration (see analytic_pop.hpp).
#include "populations/analytic_pop.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "grid/grid_model.hpp"
#include "numerics/parallel.hpp"
#include "populations/basin_overlaps.hpp"
#include "populations/block_sums.hpp"
#include "populations/stage_common.hpp"
#include "wavefunction/box_overlap.hpp"

namespace quorvin {

namespace {

// Reach of a pair's product Gaussian: exp(-70) ~ 4e-31 leaves room for the polynomial factors.
constexpr double gaussian_reach = 70.0;

// Slab integrals of one axis inside the pair's reach: f[a] for a in [lo, hi] (hi < lo: none).
struct axis_window {
  // These defaults form an empty window, which slab_factors returns for an axis without nodes or
  // without a positive spacing.
  int lo = 0, hi = -1;
};

// Writes f only inside the returned window; entries outside it keep whatever an earlier pair left
// there, so callers must stay between lo and hi. The nodes must be evenly spaced by h, since the
// window is computed from the first node alone.
axis_window slab_factors(const wfn_record& w, int axis, int mu, int nu, int lmu, int lnu, const std::vector<double>& nodes,
                         double h, double* f) {
  axis_window win;
  const int n = static_cast<int>(nodes.size());
  // Written as a negated comparison so that a NaN spacing is rejected too.
  if (n == 0 || !(h > 0.0)) return win;
  const double p = w.ap(mu, nu);
  const double centre = w.xxp(axis, mu, nu);
  // exp(-p r^2) falls to exp(-70) at r = sqrt(70 / p). Half a step is added because a slab is
  // wider than its node: with p = 70 and h = 0.5 the reach is 1 + 0.25 = 1.25.
  const double reach = std::sqrt(gaussian_reach / p) + 0.5 * h;
  const double x0 = nodes.front();
  // Rounding up here and down below keeps only nodes within reach, and the clamps keep the indices
  // on the grid. With centre 0, reach 1.25, x0 = -4 and h = 0.5, the bounds 5.5 and 10.5 become
  // nodes 6 to 10, at -1 to 1. A pair too far off the grid gives lo > hi, an empty window.
  win.lo = std::max(0, static_cast<int>(std::ceil((centre - reach - x0) / h)));
  win.hi = std::min(n - 1, static_cast<int>(std::floor((centre + reach - x0) / h)));
  for (int a = win.lo; a <= win.hi; ++a) f[a] = poverlap(w, axis, mu, nu, lmu, lnu, 0, nodes[static_cast<std::size_t>(a)], 0.0, h, 0.0);
  return win;
}


// The split boundary voxels of every grid line: shares [first[l], first[l + 1]) of mgrid.shares
// lie on line l (the shares are in node order).
struct node_share_lines {
  std::vector<std::size_t> first;
  // One forward sweep over the shares serves all lines, which works only because they are sorted
  // by node. Line l owns the nodes from l * npz up to, but not including, (l + 1) * npz.
  explicit node_share_lines(const mgrid_record& m) {
    const std::int64_t nlines = static_cast<std::int64_t>(m.npx) * m.npy;
    // Without shares every entry is 0, so the spans of all lines are empty.
    first.assign(static_cast<std::size_t>(nlines) + 1, m.shares.size());
    if (m.shares.empty()) return;
    std::size_t at = 0;
    // Runs one past the last line, because of() reads the end of line l from entry l + 1.
    for (std::int64_t l = 0; l <= nlines; ++l) {
      const std::int64_t begin = l * m.npz;
      while (at < m.shares.size() && m.shares[at].node < begin) ++at;
      first[static_cast<std::size_t>(l)] = at;
    }
  }
  // m must be the record the table was built from, as only offsets into its shares are kept here.
  std::span<const node_share> of(const mgrid_record& m, std::int64_t l) const {
    const std::size_t a = first[static_cast<std::size_t>(l)], b = first[static_cast<std::size_t>(l) + 1];
    return {m.shares.data() + a, b - a};
  }
};

// The basin class of node n when its voxel (or a share of it) goes to `code`; -1 when that basin
// is not integrated.
int share_class(const mgrid_record& m, const hybrid_partition& part, std::int64_t n, int code) {
  if (code < 0 || code > part.nbas || !part.kept[static_cast<std::size_t>(code)]) return -1;
  if (part.atom_columns == 1) return code;
  const int coder = m.gr[static_cast<std::size_t>(n)].coder;
  // An atom code outside the columns falls into column 0. With 4 columns, basin 2 and atom 3 give
  // class 2 * 4 + 3 = 11.
  return code * part.atom_columns + ((coder >= 0 && coder < part.atom_columns) ? coder : 0);
}

}  // namespace

// Only the diagonal step components are used, so the axes describe a grid whose steps lie along x,
// y and z.
voxel_axes make_voxel_axes(const general_record& g, const mgrid_record& m) {
  voxel_axes ax;
  ax.x = axis_nodes(g.xorigin, m.sx[0], m.npx);
  ax.y = axis_nodes(g.yorigin, m.sy[1], m.npy);
  ax.z = axis_nodes(g.zorigin, m.sz[2], m.npz);
  ax.hx = m.sx[0];
  ax.hy = m.sy[1];
  ax.hz = m.sz[2];
  return ax;
}

// Works in two passes over the grid lines: the first classifies the nodes and counts runs and
// shares, the second writes them into arrays of exactly that size. Each line writes only its own
// nodes and slots, so the lines can run in parallel without locks.
hybrid_partition partition_nodes(const general_record& g, const mgrid_record& m, const qct_record& qct,
                                 const partition_settings& s) {
  hybrid_partition part;
  part.nbas = covered_basins(m.nbas, qct);
  // With atoms, each basin gets one column per atom plus column 0 for nodes without a usable atom
  // code.
  part.atom_columns = s.atoms ? std::max(0, g.natoms) + 1 : 1;
  part.nclass = (part.nbas + 1) * part.atom_columns;
  part.kept.resize(static_cast<std::size_t>(part.nbas) + 1);
  for (int b = 0; b <= part.nbas; ++b) part.kept[static_cast<std::size_t>(b)] = qct.bas[static_cast<std::size_t>(b)].keep ? 1 : 0;
  const std::int64_t npxyz = m.npxyz;
  const std::int64_t nlines = static_cast<std::int64_t>(m.npx) * m.npy;
  part.kind.assign(static_cast<std::size_t>(npxyz), voxel_kind::excluded);
  part.cls.assign(static_cast<std::size_t>(npxyz), 0);
  part.run_begin.assign(static_cast<std::size_t>(nlines) + 1, 0);
  part.share_begin.assign(static_cast<std::size_t>(nlines) + 1, 0);
  // The separate density array is used only when it has one value per node; otherwise the density
  // is read from grf.
  const bool use_grho = static_cast<std::int64_t>(m.grho.size()) == npxyz;
  const bool marks = static_cast<std::int64_t>(qct.gr_beta.size()) == npxyz;
  const int npz = m.npz;
  const double r2_limit = s.ro_limit * s.ro_limit;
  const node_share_lines share_lines(m);
  // The split boundary voxels of line l (those of sub-voxel nodes excepted: grid_part splits them).
  auto line_shares = [&](std::int64_t l, auto&& emit) {
    // Both passes go through this function, so the shares counted in the first are the ones
    // written in the second. It reads kind and cls, which must already be set for the whole line.
    for (const node_share& sh : share_lines.of(m, l)) {
      const auto n = static_cast<std::size_t>(sh.node);
      if (part.kind[n] == voxel_kind::sub_voxel) continue;
      const int to = share_class(m, part, sh.node, sh.basin);
      // A node that is not exact has no run that counted its voxel, so there is nothing to take
      // away from it.
      const int from = part.kind[n] == voxel_kind::exact ? part.cls[n] : -1;
      // A share with neither a source nor a target class would change no sum and is dropped. The
      // stored k is the position within the line, as in the runs.
      if (to >= 0 || from >= 0) emit(voxel_share{static_cast<int>(sh.node - l * npz), from, to, static_cast<double>(sh.weight)});
    }
  };

  // Pass 1: kinds and classes of every node, runs counted per line.
#pragma omp parallel for num_threads(std::max(1, s.nthreads)) schedule(dynamic, 16)
  for (std::int64_t l = 0; l < nlines; ++l) {
    std::int64_t nruns = 0;
    int last = -1;
    for (int k = 0; k < npz; ++k) {
      const std::int64_t n = l * npz + k;
      const int code = m.gr[static_cast<std::size_t>(n)].code;
      voxel_kind kind = voxel_kind::excluded;
      int cls = 0;
      // The range test must come first, as the code is then used as an index. Nodes that fail stay
      // excluded, with class 0 as a mere filler.
      if (code >= 0 && code <= part.nbas && qct.bas[static_cast<std::size_t>(code)].keep) {
        if (s.atoms) {
          const int coder = m.gr[static_cast<std::size_t>(n)].coder;
          cls = code * part.atom_columns + ((coder >= 0 && coder < part.atom_columns) ? coder : 0);
        } else {
          cls = code;
        }
        // A marked node is exact whatever its density or its distance from the basin's point.
        if (marks && qct.gr_beta[static_cast<std::size_t>(n)] != 0) {
          kind = voxel_kind::exact;
        } else {
          const double rho = use_grho ? static_cast<double>(m.grho[static_cast<std::size_t>(n)])
                                      : static_cast<double>(m.grf[static_cast<std::size_t>(n)]);
          const basin& b = qct.bas[static_cast<std::size_t>(code)];
          const double dx = static_cast<double>(grx(g, m, n)) - b.xbas;
          const double dy = static_cast<double>(gry(g, m, n)) - b.ybas;
          const double dz = static_cast<double>(grz(g, m, n)) - b.zbas;
          // Sub-voxel nodes need both a density of at least step_int and a place within ro_limit
          // of the basin's point. A limit of zero or less turns them off, which the first test
          // ensures since r2_limit is a square.
          kind = s.ro_limit > 0.0 && rho >= s.step_int && dx * dx + dy * dy + dz * dz <= r2_limit ? voxel_kind::sub_voxel
                                                                                                 : voxel_kind::exact;
        }
      }
      part.kind[static_cast<std::size_t>(n)] = kind;
      part.cls[static_cast<std::size_t>(n)] = cls;
      // Nodes that are not exact get key -1, which breaks a run. Classes 2 2 5, an excluded node,
      // then 5 give three runs: [0, 2) of class 2, and [2, 3) and [4, 5) of class 5.
      const int key = kind == voxel_kind::exact ? cls : -1;
      if (key >= 0 && key != last) ++nruns;
      last = key;
    }
    // Stored one entry ahead, so that the running sum below turns the counts into start positions.
    part.run_begin[static_cast<std::size_t>(l) + 1] = nruns;
    std::int64_t nshares = 0;
    // Comes after the loop over k because a share needs the final kind of its node.
    line_shares(l, [&](const voxel_share&) { ++nshares; });
    part.share_begin[static_cast<std::size_t>(l) + 1] = nshares;
  }
  // Counts 2, 0, 3 become the starts 0, 2, 2, 5: line l owns entries from run_begin[l] up to
  // run_begin[l + 1], and the last value is the total. Each step needs the one before it, so this
  // loop is serial.
  for (std::int64_t l = 0; l < nlines; ++l) {
    part.run_begin[static_cast<std::size_t>(l) + 1] += part.run_begin[static_cast<std::size_t>(l)];
    part.share_begin[static_cast<std::size_t>(l) + 1] += part.share_begin[static_cast<std::size_t>(l)];
  }
  part.runs.resize(static_cast<std::size_t>(part.run_begin.back()));
  part.shares.resize(static_cast<std::size_t>(part.share_begin.back()));

  // Pass 2: the runs of every line.
#pragma omp parallel for num_threads(std::max(1, s.nthreads)) schedule(dynamic, 16)
  for (std::int64_t l = 0; l < nlines; ++l) {
    std::int64_t r = part.run_begin[static_cast<std::size_t>(l)];
    int last = -1;
    for (int k = 0; k < npz; ++k) {
      const std::size_t n = static_cast<std::size_t>(l * npz + k);
      // Must follow the same rule as the key of the first pass, or the runs would not fit the
      // slots counted for the line.
      const int key = part.kind[n] == voxel_kind::exact ? part.cls[n] : -1;
      if (key >= 0) {
        // A changed key opens a run one node long; the same key moves the end of the current run
        // forward.
        if (key != last) part.runs[static_cast<std::size_t>(r++)] = {k, k + 1, key};
        else part.runs[static_cast<std::size_t>(r - 1)].k1 = k + 1;
      }
      last = key;
    }
    std::int64_t at = part.share_begin[static_cast<std::size_t>(l)];
    line_shares(l, [&](const voxel_share& v) { part.shares[static_cast<std::size_t>(at++)] = v; });
  }
  for (voxel_kind k : part.kind) ++part.count[static_cast<int>(k)];
  return part;
}

// Adds the pair's integral over each class to s and does not clear it, so the caller must pass
// zeros for a fresh result. The integral over a voxel is a product of three axis factors, so a
// whole run along z costs one difference of prefix sums. An early return leaves s as it was.
void pair_class_integrals(const wfn_record& w, const voxel_axes& ax, const mgrid_record& m, const hybrid_partition& part,
                          int mu, int nu, std::vector<double>& work, double* s) {
  // One more than the longest axis, because the prefix sums of npz factors need npz + 1 entries.
  const std::size_t nmax = static_cast<std::size_t>(std::max({m.npx, m.npy, m.npz})) + 1;
  if (work.size() < 3 * nmax) work.assign(3 * nmax, 0.0);
  double* X = work.data();
  double* Y = X + nmax;
  double* Zc = Y + nmax;  // prefix sums of the z factors: Zc[k] = sum of Z over kz.lo .. k-1
  // itype counts from 1, the table from 0. The three entries of a row are passed on for x, y and z
  // in turn.
  const auto& lm = w.ptype[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(mu)].itype - 1)];
  const auto& ln = w.ptype[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(nu)].itype - 1)];
  const axis_window wx = slab_factors(w, 0, mu, nu, lm[0], ln[0], ax.x, ax.hx, X);
  if (wx.hi < wx.lo) return;
  const axis_window wy = slab_factors(w, 1, mu, nu, lm[1], ln[1], ax.y, ax.hy, Y);
  if (wy.hi < wy.lo) return;
  // The factors go in one place higher, so that Zc[k + 1] holds the factor of node k and the sums
  // can be formed without a second array.
  const axis_window wz = slab_factors(w, 2, mu, nu, lm[2], ln[2], ax.z, ax.hz, Zc + 1);
  if (wz.hi < wz.lo) return;
  // In place: Zc[k + 1] held Z[k]; turn it into the prefix sum starting at Zc[lo] = 0.
  Zc[wz.lo] = 0.0;
  // Factors 2, 3, 4 from node 0 give Zc = 0, 2, 5, 9; the run [1, 3) then yields 9 - 2 = 7, which
  // is 3 + 4.
  for (int k = wz.lo; k <= wz.hi; ++k) Zc[k + 1] += Zc[k];
  const int zlo = wz.lo, zend = wz.hi + 1;
  for (int i = wx.lo; i <= wx.hi; ++i) {
    const double xi = X[i];
    for (int j = wy.lo; j <= wy.hi; ++j) {
      const double xy = xi * Y[j];
      // Must match the line numbering of the partition: y varies fastest among the lines, and z
      // within a line.
      const std::size_t l = static_cast<std::size_t>(i) * static_cast<std::size_t>(m.npy) + static_cast<std::size_t>(j);
      const voxel_run* r = part.runs.data() + part.run_begin[l];
      const voxel_run* rend = part.runs.data() + part.run_begin[l + 1];
      for (; r != rend; ++r) {
        // The run is clipped to the window because Zc outside it holds values of other pairs. What
        // is cut off lies beyond the pair's reach.
        const int a = std::max(r->k0, zlo), b = std::min(r->k1, zend);
        if (a < b) s[r->cls] += xy * (Zc[b] - Zc[a]);
      }
      const voxel_share* v = part.shares.data() + part.share_begin[l];
      const voxel_share* vend = part.shares.data() + part.share_begin[l + 1];
      for (; v != vend; ++v) {
        if (v->k < zlo || v->k >= zend) continue;
        // The difference is the z factor of this one voxel. Its run has already given the whole
        // voxel to the node's class, so the share is added to one class and subtracted from the
        // other: of an integral of 0.8, a weight of 0.25 moves 0.2.
        const double moved = v->weight * xy * (Zc[v->k + 1] - Zc[v->k]);
        if (v->to >= 0) s[v->to] += moved;
        if (v->from >= 0) s[v->from] -= moved;
      }
    }
  }
}

// Handles the pairs in chunks. For each chunk it first fills one row of class integrals and one
// row of channel weights per pair, in parallel over the pairs, then folds the rows into the
// channel sums and, if blocks is given, into the primitive blocks. Those steps run in parallel
// over classes and basin codes, so no two threads add to the same number.
channel_sums exact_part(const general_record& g, const wfn_record& w, const mgrid_record& m, const hybrid_partition& part,
                        const pop_channels& ch, primitive_blocks* blocks) {
  channel_sums out;
  out.nclass = part.nclass;
  const int width = ch.width();
  const std::size_t nclass = static_cast<std::size_t>(part.nclass);
  out.v.assign(static_cast<std::size_t>(width) * nclass, 0.0);
  // The smaller of the two counts keeps the loops inside the pair list.
  const std::int64_t npair = std::min<std::int64_t>(w.keep_number_n, static_cast<std::int64_t>(w.keepmu.size()));
  // Done before the early return, so the caller gets blocks of the right size even when there is
  // nothing to integrate.
  if (blocks) blocks->resize(part.nbas, w.ngto);
  if (npair <= 0 || nclass == 0 || (part.runs.empty() && part.shares.empty())) return out;
  const voxel_axes ax = make_voxel_axes(g, m);
  const int nthreads = std::max(1, g.nbproc);
  // The chunk bounds the memory of the two tables and does not depend on the number of threads.
  const std::int64_t chunk = std::max<std::int64_t>(std::max(w.dkeep_number_n, 1), 2048);
  std::vector<double> table(static_cast<std::size_t>(chunk) * nclass);
  std::vector<double> weight(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(width));

  for (std::int64_t p0 = 0; p0 < npair; p0 += chunk) {
    const std::int64_t np = std::min(chunk, npair - p0);
    // Integrals and channel weights of every pair of the chunk, one row per pair.
    parallel_failure failure;
#pragma omp parallel num_threads(nthreads)
    {
      std::vector<double> work, sums(nclass);
#pragma omp for schedule(dynamic, 1)
      for (std::int64_t t = 0; t < np; ++t) {
        // An exception must not leave the body of an OpenMP loop, so the work runs through
        // failure, and rethrow follows once the parallel region has ended.
        failure.run([&] {
          const std::size_t p = static_cast<std::size_t>(p0 + t);
          const int mu = w.keepmu[p], nu = w.keepnu[p];
          // An off-diagonal pair is listed once but stands for both orders. In a Hermitian matrix
          // these two elements are complex conjugates, so their sum is twice the real part.
          const double f = mu == nu ? 1.0 : 2.0;
          double* wt = weight.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(width);
          wt[0] = f * (*ch.density)(mu, nu).real();
          if (ch.spin) wt[ch.spin_channel()] = f * (*ch.spin)(mu, nu).real();
          if (ch.orbitals) {
            for (int q = 0; q < ch.nmol; ++q) {
              const mo& o = w.mos[static_cast<std::size_t>(q)];
              wt[ch.orbital_channel(q)] = f * static_cast<double>(o.occ) *
                                          (std::conj(o.creim[static_cast<std::size_t>(mu)]) * o.creim[static_cast<std::size_t>(nu)]).real();
            }
          }
          // Summed in the thread's own row first: the rows of neighbouring pairs share cache lines.
          std::fill(sums.begin(), sums.end(), 0.0);
          pair_class_integrals(w, ax, m, part, mu, nu, work, sums.data());
          std::copy(sums.begin(), sums.end(), table.begin() + t * static_cast<std::int64_t>(nclass));
        });
      }
    }
    failure.rethrow();
    // Weighted sums in pair order, one class per iteration.
#pragma omp parallel for num_threads(nthreads) schedule(static)
    for (std::size_t c = 0; c < nclass; ++c) {
      // Pairs are added in list order for every class, so the rounding does not change with the
      // number of threads.
      for (std::int64_t t = 0; t < np; ++t) {
        const double s = table[static_cast<std::size_t>(t) * nclass + c];
        // Zero is common here: a pair far from a class leaves its entry untouched.
        if (s == 0.0) continue;
        const double* wt = weight.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(width);
        for (int q = 0; q < width; ++q) out.v[static_cast<std::size_t>(q) * nclass + c] += wt[q] * s;
      }
    }
    if (!blocks) continue;
    // Primitive blocks of the basin codes, one code per iteration, in pair order.
    const int ncode = part.nbas + 1, ngto = blocks->ngto;
#pragma omp parallel for num_threads(nthreads) schedule(dynamic, 1)
    for (int code = 0; code < ncode; ++code) {
      double* M = blocks->block(code);
      for (std::int64_t t = 0; t < np; ++t) {
        // The classes of one basin code are adjacent in a row, one per atom column, so their sum
        // below is the integral over the whole basin.
        const double* row = table.data() + static_cast<std::size_t>(t) * nclass + static_cast<std::size_t>(code) * part.atom_columns;
        double s = 0.0;
        for (int a = 0; a < part.atom_columns; ++a) s += row[a];
        if (s == 0.0) continue;
        const std::size_t p = static_cast<std::size_t>(p0 + t);
        const int mu = w.keepmu[p], nu = w.keepnu[p];
        // The plain integral goes in, without the factor 2 or a channel weight. Both orders of an
        // off-diagonal pair are written, while a diagonal one must be added only once.
        M[static_cast<std::size_t>(mu) * ngto + nu] += s;
        if (mu != nu) M[static_cast<std::size_t>(nu) * ngto + mu] += s;
      }
    }
  }
  return out;
}

namespace {

// A class and the share of a voxel that it takes.
struct class_part {
  int cls = 0;
  double weight = 1.0;
};

// Per-thread scratch of the sub-voxel part.
struct node_scratch {
  cell_sample cs;
  std::vector<double> orb_mean;
  std::vector<class_part> parts;
  node_scratch(const cell_sampler& cells, int order, int nmol)
      : cs(cells, order), orb_mean(static_cast<std::size_t>(nmol)) {
    parts.reserve(8);
  }
};

}  // namespace

// Integrates the voxels that exact_part leaves out, by sampling the orbitals at points inside each
// one. The result has the same layout as that of exact_part, channel by channel with one entry per
// class.
channel_sums grid_part(const cell_sampler& cells, const hybrid_partition& part, const pop_channels& ch, const gl_rule& rule,
                       int nthreads) {
  const field_context& ctx = cells.ctx;
  const grid_kernels& kern = cells.cells.k;
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  const std::size_t nclass = static_cast<std::size_t>(part.nclass);
  const int width = ch.width();
  // Limits the loops to orbitals that both the channels and the field context have.
  const int nmol = std::min(ch.nmol, ctx.nmol);
  // The spin density is built from the orbital means too, so they are needed even when no orbital
  // channel is asked for.
  const bool orbital_values = ch.spin || (ch.orbitals && nmol > 0);
  const std::int64_t nlines = static_cast<std::int64_t>(m.npx) * m.npy;
  const int npz = m.npz;
  const double dv = m.dv;
  const node_share_lines share_lines(m);
  channel_sums out;
  out.nclass = part.nclass;
  out.v = ordered_block_sums(
      nlines, static_cast<std::size_t>(width) * nclass, nthreads, [&] { return node_scratch(cells, rule.n, nmol); },
      [&](node_scratch& s, std::int64_t l, double* acc) {
        const std::span<const node_share> line_shares = share_lines.of(m, l);
        // Moves only forward as k rises, since both the nodes and the shares are in order; it must
        // restart for each line.
        std::size_t next_share = 0;
        for (int k = 0; k < npz; ++k) {
          const std::int64_t n = l * npz + k;
          if (part.kind[static_cast<std::size_t>(n)] != voxel_kind::sub_voxel) continue;
          // The node's class, and the classes of the parts of its voxel in other basins.
          s.parts.clear();
          // The node's own class stays in front, starting with the whole voxel and losing each
          // share below.
          s.parts.push_back({part.cls[static_cast<std::size_t>(n)], 1.0});
          while (next_share < line_shares.size() && line_shares[next_share].node < n) ++next_share;
          for (; next_share < line_shares.size() && line_shares[next_share].node == n; ++next_share) {
            const double f = static_cast<double>(line_shares[next_share].weight);
            // Taken away even when the other basin is not integrated; that part of the voxel then
            // goes nowhere. Shares of 0.25 to a kept basin and 0.1 to a dropped one leave weights
            // 0.65 and 0.25.
            s.parts.front().weight -= f;
            const int to = share_class(m, part, n, line_shares[next_share].basin);
            if (to >= 0) s.parts.push_back({to, f});
          }
          const double x = grx(g, m, n), y = gry(g, m, n), z = grz(g, m, n);
          // The density, spin density and orbital densities at the same points, from one orbital
          // evaluation each.
          double mean = 0.0;
          // The scratch is reused from node to node, so the means of the previous voxel must be
          // cleared.
          std::fill(s.orb_mean.begin(), s.orb_mean.end(), 0.0);
          cell_values(cells, s.cs, rule, x, y, z, [&](const double* row, double wt, double, double, double) {
            const double v = row_density(kern, row, cells.rho_weight.data());
            // A density below zero at a point counts as zero.
            mean += wt * (v <= 0.0 ? 0.0 : v);
            if (!orbital_values) return;
            for (int q = 0; q < nmol; ++q) {
              double d = row[q] * row[q];
              // Complex orbitals have their imaginary parts ncolh places after the real ones; both
              // squares make up the squared modulus.
              if (!kern.real) d += row[kern.ncolh + q] * row[kern.ncolh + q];
              s.orb_mean[static_cast<std::size_t>(q)] += wt * d;
            }
          });
          const double rho = dv * (0.125 * mean);
          // The density is channel 0, so the class alone is the index. Spin and orbital channels
          // start at their channel number times nclass.
          for (const class_part& c : s.parts) acc[static_cast<std::size_t>(c.cls)] += c.weight * rho;
          if (!orbital_values) continue;
          for (const class_part& c : s.parts) {
            const std::size_t cls = static_cast<std::size_t>(c.cls);
            if (ch.spin) {
              double spin = 0.0;
              // The spin density follows from the orbital means by its own weights, so the points
              // need not be evaluated again.
              for (int q = 0; q < nmol; ++q) spin += ctx.spin_diff[static_cast<std::size_t>(q)] * s.orb_mean[static_cast<std::size_t>(q)];
              acc[static_cast<std::size_t>(ch.spin_channel()) * nclass + cls] += c.weight * 0.125 * dv * spin;
            }
            if (ch.orbitals)
              for (int q = 0; q < nmol; ++q)
                acc[static_cast<std::size_t>(ch.orbital_channel(q)) * nclass + cls] +=
                    c.weight * 0.125 * dv * ctx.occ[static_cast<std::size_t>(q)] * s.orb_mean[static_cast<std::size_t>(q)];
          }
        }
      });
  return out;
}

}  // namespace quorvin
