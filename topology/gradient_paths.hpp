#pragma once
// Off-grid steepest-ascent paths of the sorted sweep and of the boundary shares: the gradient of
// the analysed field (the point evaluator's at the grid nodes, to rounding where the node kernels
// give it, each node's computed once and kept, and tricubic between them) and the path itself,
// whose limits scale with its step.
//
// A path moves along the unit gradient by the classical fourth-order Runge-Kutta rule (a straight
// step cuts the curved lines near basin boundaries), in steps of qct.stepc that are halved (down
// to a sixteenth) while the direction turns by more than 25.8 degrees over a step (near a
// boundary the far end of a long step may lie in the other basin, whose gradient would pull the
// path across), and double again after each step up to qct.stepc. After every step the caller
// decides from the point and its nearest node whether the path has arrived. A path also ends,
// with no code, when
//   - it leaves an ordinary grid;
//   - the gradient is flat: below what the single-precision grid resolves, |grad f| <= 2^-21 |f|
//     / h (f at the path's node, h the smallest grid step); the ascent has no direction there;
//   - it stalls: over its last eight steps it advanced less than a quarter of their length (it
//     circles a critical point that is not an attractor);
//   - it has run four box diagonals.
// These limits are lengths and ratios, so a finer step gives the same paths, only more accurate.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "fieldgrid/node_derivatives.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fields/elf_point.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "numerics/sorting.hpp"
#include "numerics/vector_isa.hpp"
#include "topology/assignment.hpp"

namespace quorvin {

// Four floats in one SSE register (GCC vector extension).
using v4f = float __attribute__((vector_size(16)));

// Place of node (u, v, q) (offsets along i, j, k, 0..3) in a stencil of 4 x 4 x 4 node gradients:
// the nodes (u, v, q) and (u + 1, v, q) of an even u side by side.
constexpr int stencil_place(int u, int v, int q) { return (((u >> 1) * 4 + v) * 4 + q) * 2 + (u & 1); }

// The tricubic sum of a stencil g (32-byte aligned) with the weights w[axis][node]: along k, then
// j, then i, every lane in the same order of operations on every processor: the plain code or its
// AVX2 variant (numerics/vector_isa.hpp; the widest the processor runs without `isa`).
v4f stencil_sum(const v4f* g, const float (*w)[4]);
v4f stencil_sum(vector_isa isa, const v4f* g, const float (*w)[4]);

// Field used by the off-grid paths: 0 density (also for the Fukui functions), 1 ELF, -1 the
// analysed field's own gradient (always without a wavefunction).
inline int path_gradient_code(const general_record& fields_general) {
  if (!fields_general.okwfn) return -1;
  int code = -1;
  if (fields_general.okrho || fields_general.okfp || fields_general.okfm) code = 0;
  if (fields_general.okelf) code = 1;
  return code;
}

// Gradient of the analysed field at a point for the paths: 0 the density, 1 ELF (over the
// primitives of the hint node) with a wavefunction, otherwise the field's own gradient without
// the 1e-10 that `gradient` adds to every component (a direction where the field is flat, the
// same for every path).
inline vec3 exact_gradient(const assignment& a, point_workspace& ws, const std::array<double, 3>& p, std::int64_t hint) {
  const int calc = a.qct.codecalc;
  if (calc >= 0) return gradient_descent_wfn(a.fields, ws, p[0], p[1], p[2], calc, hint);
  vec3 g = gradient(a.fields, ws, p[0], p[1], p[2]);
  for (double& c : g) c -= 1e-10;
  return g;
}

// The gradient at the grid nodes (the point evaluator's, or to rounding its value where the node
// kernels give it: see below), each node's computed once when a path first needs it (by whichever
// thread: the value is the same), and its tricubic (Catmull-Rom) interpolation between the
// nodes. Neighbouring paths near a basin boundary cross the same cells, so most of their
// gradient evaluations become table lookups. Where asked (`near_exact`: the paths that locate a
// boundary between two nodes), within `exact_reach` grid steps of a nucleus, where the density's
// cusp bends the gradient lines faster than four nodes can follow (the direction would be off by
// up to 1.4 degrees near the O-H bond point of water, 0.0006 e on its charges), the gradient comes
// from a table of the exact gradient on a grid `fine` times finer around the nucleus (the error
// of the interpolation falls with the cube of the step: water's charges and ELF core population
// move by 1e-4 e or less against evaluating every point exactly, at a small part of the cost;
// with three times finer nodes its ELF core moved by 4e-4 e); the codes of the nodes do
// not need it.
// The gradient at the grid's own nodes of a wavefunction's density (density and Fukui-function
// runs) and ELF comes from the node kernels of the grid stage (rho_gradient_g, node_values_g:
// the per-axis primitive tables over the node's list, no exponential), with the core terms at
// the node where there are some: the field of gradient_descent_wfn, to rounding, at a fraction of
// its cost. The ELF's fine tables take the point evaluator's primitive values at their points
// and sum them as the node kernels do (the same numbers as gradient_descent_wfn); the density's
// fine tables and every other field take the point evaluator.
class gradient_table {
 public:
  static constexpr double exact_reach = 5.0;
  static constexpr int fine = 4;

  // `isa`: the processor variant of the lookups and of the node kernels (the widest the processor
  // runs; the tests take each one: the same bits).
  gradient_table(const assignment& a, bool used, vector_isa isa = widest_isa())
      : a_(a), usable_(used && a.grid.npx >= 4 && a.grid.npy >= 4 && a.grid.npz >= 4),
        main_(usable_ ? a.grid.npx : 0, usable_ ? a.grid.npy : 0, usable_ ? a.grid.npz : 0), isa_(isa) {
    if (!usable_) return;
    // Nodes within the reach of a nucleus, one bit each; the fine box of each nucleus: its
    // reach and two steps more (the interpolation's nodes), from a grid node.
    const basin_grid& g = a.grid;
    near_.assign(static_cast<std::size_t>((g.npxyz + 63) / 64), 0);
    const double reach = exact_reach * std::max({a.mgrid.dx, a.mgrid.dy, a.mgrid.dz});
    constexpr int margin = static_cast<int>(exact_reach) + 3;  // grid steps from the nucleus's cell
    for (const atom& at : a.general.atoms) {
      const std::array<double, 3> c = {at.xat, at.yat, at.zat};
      const index_box box = box_around(g, c, reach);
      for (int i = box.lo[0]; i <= box.hi[0]; ++i)
        for (int j = box.lo[1]; j <= box.hi[1]; ++j)
          for (int k = box.lo[2]; k <= box.hi[2]; ++k) {
            const auto p = g.position(i, j, k);
            const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
            if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
            const auto n = static_cast<std::uint64_t>(g.node(i, j, k));
            near_[n / 64] |= std::uint64_t{1} << (n % 64);
          }
      // (In a periodic cell a box could reach past the cell's faces: there the points keep
      // their exact gradient.)
      const auto f = g.fractional(c);
      if (g.periodic || !(std::fabs(f[0]) < 1e6 && std::fabs(f[1]) < 1e6 && std::fabs(f[2]) < 1e6)) continue;
      fine_box fb;
      for (int d = 0; d < 3; ++d) fb.lo[d] = static_cast<int>(std::floor(f[d])) - margin;
      boxes_.push_back(fb);
      const int n = (2 * margin + 1) * fine + 1;
      fine_.push_back(std::make_unique<node_store>(n, n, n));
    }
    const int code = a.qct.codecalc;
    if ((code == 0 || code == 1) && node_kernels_fit(a, code == 1)) {
      kernels_ = std::make_unique<grid_kernels>(
          prepare_kernels(a.fields.general, a.fields.wfn, a.fields.mgrid, list_source::kept, code == 0 ? 1 : 2));
      kernels_->isa = isa;
    }

  }
  gradient_table(const gradient_table&) = delete;
  gradient_table& operator=(const gradient_table&) = delete;

  // Stencils: the 4 x 4 x 4 node gradients around the cells a thread's paths used last, in a
  // small cache indexed by the cell's position (any block of side x side x side cells maps to
  // distinct slots; side 4 or 8): the stages of a Runge-Kutta step, the next steps and the paths
  // that run beside them mostly interpolate in cells already loaded. One per thread; the values
  // are the table's.
  class stencils {
   public:
    explicit stencils(int side = 4) : mask_(side == 8 ? 7 : 3), slots_(static_cast<std::size_t>((mask_ + 1) * (mask_ + 1) * (mask_ + 1))) {}

   private:
    friend class gradient_table;
    int mask_;
    std::unique_ptr<derivative_scratch> nodes_;  // the node kernels' storage, made at the thread's first node
    struct alignas(64) slot {
      v4f g[64];              // (gx, gy, gz, 1) of node (u, v, q) at stencil_place(u, v, q)
      std::int64_t key = -1;  // the table (bits 48 and up) and the number of the stencil's first node
    };
    std::vector<slot> slots_;
  };

  // The gradient at point p: `hint` names the node whose primitives an exact evaluation takes;
  // `near_exact` asks for the finer tables near the nuclei.
  vec3 at(stencils& cache, point_workspace& ws, const std::array<double, 3>& p, std::int64_t hint, bool near_exact = false) {
    if (isa_ == vector_isa::plain) return at_plain(cache, ws, p, hint, near_exact);
    return at_avx2(cache, ws, p, hint, near_exact);
  }

 private:
  // `at` as the plain code and as its AVX2 variant (the same arithmetic), and their common body.
  vec3 at_plain(stencils& cache, point_workspace& ws, const std::array<double, 3>& p, std::int64_t hint, bool near_exact);
  vec3 at_avx2(stencils& cache, point_workspace& ws, const std::array<double, 3>& p, std::int64_t hint, bool near_exact);
  [[gnu::always_inline]] inline vec3 at_body(stencils& cache, point_workspace& ws, const std::array<double, 3>& p,
                                             std::int64_t hint, bool near_exact);

  // One node's gradient and its state, 16 bytes; a ready entry reads as the four floats
  // (gx, gy, gz, 1).
  struct entry {
    float g[3];
    std::uint32_t ready;
  };
  static constexpr std::uint32_t empty = 0, claimed = 1, ready = 0x3f800000;  // ready: the bits of 1.0f
  static constexpr int side = 8;

  // The entries of a grid of nodes, in blocks of 8 x 8 x 8 nodes (k fastest inside a block)
  // created when a path first enters them.
  class node_store {
   public:
    node_store(int n0, int n1, int n2)
        : n_{n0, n1, n2}, nb_{(n0 + side - 1) / side, (n1 + side - 1) / side, (n2 + side - 1) / side},
          blocks_(static_cast<std::size_t>(nb_[0]) * nb_[1] * nb_[2]) {}
    ~node_store() {
      for (auto& b : blocks_) std::free(b.load(std::memory_order_relaxed));
    }
    node_store(const node_store&) = delete;
    node_store& operator=(const node_store&) = delete;

    int size(int d) const { return n_[d]; }
    // The block that holds node (i, j, k); its entries in the order ((i % side) * side + j % side) * side + k % side.
    entry* block_at(int i, int j, int k) {
      return block((static_cast<std::size_t>(i / side) * nb_[1] + static_cast<std::size_t>(j / side)) * nb_[2] +
                   static_cast<std::size_t>(k / side));
    }

   private:
    entry* block(std::size_t index) {
      entry* b = blocks_[index].load(std::memory_order_acquire);
      return b ? b : create(index);
    }
    [[gnu::noinline]] entry* create(std::size_t index) {
      std::atomic<entry*>& slot = blocks_[index];
      entry* b = slot.load(std::memory_order_acquire);
      if (b) return b;
      auto* fresh = static_cast<entry*>(std::calloc(side * side * side, sizeof(entry)));
      if (!fresh) throw std::bad_alloc();
      if (slot.compare_exchange_strong(b, fresh, std::memory_order_acq_rel)) return fresh;
      std::free(fresh);
      return b;
    }
    int n_[3];
    int nb_[3];
    std::vector<std::atomic<entry*>> blocks_;
  };

  // The box of a nucleus's fine table: fine node (a, b, c) lies at grid indices lo + (a, b, c) / fine.
  struct fine_box {
    int lo[3];
  };

  // Catmull-Rom weights of the four nodes around the offset t[d] (0..1) from the second, for the
  // three axes at once (each lane the arithmetic of one axis).
  static void weights(const double* t, float (*w)[4]) {
    using v4d = double __attribute__((vector_size(32)));
    const v4d x = {t[0], t[1], t[2], 0.0};
    const v4d w0 = ((-0.5 * x + 1.0) * x - 0.5) * x;
    const v4d w1 = (1.5 * x - 2.5) * x * x + 1.0;
    const v4d w2 = ((-1.5 * x + 2.0) * x + 0.5) * x;
    const v4d w3 = (0.5 * x - 0.5) * x * x;
    for (int d = 0; d < 3; ++d) {
      w[d][0] = static_cast<float>(w0[d]);
      w[d][1] = static_cast<float>(w1[d]);
      w[d][2] = static_cast<float>(w2[d]);
      w[d][3] = static_cast<float>(w3[d]);
    }
  }

  // Whether the node kernels can give the field's gradient at the grid's nodes: the per-axis
  // tables with their first derivatives (and, for the ELF, `second`, their second derivatives) on
  // this grid, the stored node lists (the lists the point evaluator takes for a node, in the same
  // order) and the point evaluator's orbitals.
  static bool node_kernels_fit(const assignment& a, bool second) {
    const general_record& g = a.fields.general;
    const wfn_record& w = a.fields.wfn;
    const mgrid_record& m = a.fields.mgrid;
    const int ngto = std::max(0, std::min(w.ngto, static_cast<int>(w.gtos.size())));
    const int nmol = std::max(0, std::min(w.nmol, static_cast<int>(w.mos.size())));
    const basin_grid& grid = a.grid;
    const auto nb = static_cast<std::size_t>(std::max(w.keep_nblock, 0));
    auto fits = [&](const axis_table& t, int nodes) { return t.nprim == ngto && t.nnode == nodes; };
    return g.okwfn && !grid.periodic && ngto > 0 && nmol > 0 && ngto == a.fields.ngto && nmol == a.fields.nmol &&
           m.npx == grid.npx && m.npy == grid.npy && m.npz == grid.npz && m.npxyz == grid.npxyz &&
           fits(w.gpmux, m.npx) && fits(w.gpmuy, m.npy) && fits(w.gpmuz, m.npz) && fits(w.gdpmux, m.npx) &&
           fits(w.gdpmuy, m.npy) && fits(w.gdpmuz, m.npz) &&
           (!second || (fits(w.gd2pmux, m.npx) && fits(w.gd2pmuy, m.npy) && fits(w.gd2pmuz, m.npz))) &&
           g.okkeepngto && w.begin_keep_ngto.empty() && nb > 0 &&
           w.keep_count.size() == static_cast<std::size_t>(m.npxyz) * nb &&
           static_cast<int>(w.keep_order.size()) == ngto && w.keep_block_begin.size() == nb + 1;
  }

  // Near a nucleus: the fine table of the first nucleus whose box holds the point's stencil, or
  // the exact gradient.
  [[gnu::noinline]] vec3 near_nucleus(stencils& cache, point_workspace& ws, const std::array<double, 3>& p,
                                      const std::array<double, 3>& f, std::int64_t hint) {
    for (std::size_t b = 0; b < boxes_.size(); ++b) {
      const node_store& store = *fine_[b];
      int first[3];
      double t[3];
      bool inside = true;
      for (int d = 0; d < 3 && inside; ++d) {
        const double u = (f[d] - boxes_[b].lo[d]) * fine;
        const double fl = std::floor(u);
        inside = fl >= 1.0 && fl <= store.size(d) - 3;
        if (!inside) break;
        first[d] = static_cast<int>(fl) - 1;
        t[d] = u - fl;
      }
      if (inside) {
        float w[3][4];
        weights(t, w);
        return interpolate(cache, ws, *fine_[b], static_cast<int>(b), first, w);
      }
    }
    return exact_gradient(a_, ws, p, hint);
  }

  // The node gradients of the stencil of nodes first[d] .. first[d] + 3 of a table (box -1: the
  // grid's own): the cache's slot for it, loaded unless it already holds that stencil.
  [[gnu::always_inline]] inline const v4f* stencil_of(stencils& cache, point_workspace& ws, node_store& store, int box,
                                                     const int* first) {
    const std::int64_t key = (static_cast<std::int64_t>(box + 1) << 48) +
                             (static_cast<std::int64_t>(first[0]) * store.size(1) + first[1]) * store.size(2) + first[2];
    const int m = cache.mask_;
    auto& s = cache.slots_[static_cast<std::size_t>(((first[0] & m) * (m + 1) + (first[1] & m)) * (m + 1) + (first[2] & m))];
    if (s.key != key) {
      load(cache, ws, store, box, s.g, first);
      s.key = key;
    }
    return s.g;
  }

  // The interpolation from the stencil of nodes first[d] .. first[d] + 3 of a table (box -1: the
  // grid's own), the three components at once (stencil_sum).
  vec3 interpolate(stencils& cache, point_workspace& ws, node_store& store, int box, const int* first, const float (*w)[4]) {
    const v4f sum = stencil_sum(isa_, stencil_of(cache, ws, store, box, first), w);
    return {sum[0], sum[1], sum[2]};
  }

  // The 4 x 4 x 4 nodes first[d] .. first[d] + 3 (all inside the table) into a stencil; along each
  // axis they lie in one or two blocks, whose addresses are looked up once. A row of four entries
  // that lies in one block and is ready is copied whole.
  [[gnu::noinline]] void load(stencils& cache, point_workspace& ws, node_store& store, int box, v4f* g,
                              const int* first) {
    const int k0 = first[2] % side;
    const bool split = k0 > side - 4;
    entry* corner[2][2][2];  // blocks of the nodes first + (0 or 3) along each axis
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c) corner[a][b][c] = store.block_at(first[0] + 3 * a, first[1] + 3 * b, first[2] + 3 * c);
    entry* rows[16];
    for (int u = 0; u < 4; ++u) {
      const int i = first[0] + u, a = i / side != first[0] / side;
      for (int v = 0; v < 4; ++v) {
        const int j = first[1] + v, b = j / side != first[1] / side;
        entry* const r = corner[a][b][0] + ((i % side) * side + j % side) * side + k0;
        rows[u * 4 + v] = r;
        __builtin_prefetch(r);
        __builtin_prefetch(split ? corner[a][b][1] + ((i % side) * side + j % side) * side : r + 3);
      }
    }
    for (int u = 0; u < 4; ++u)
      for (int v = 0; v < 4; ++v) {
        entry* const r = rows[u * 4 + v];
        const int i = first[0] + u, j = first[1] + v;
        if (!split) {
          bool all = true;
          for (int q = 0; q < 4; ++q)
            all = all && std::atomic_ref<std::uint32_t>(r[q].ready).load(std::memory_order_acquire) == ready;
          if (all) {
            for (int q = 0; q < 4; ++q) std::memcpy(&g[stencil_place(u, v, q)], &r[q], sizeof(entry));  // nobody writes a ready entry
            continue;
          }
        }
        // The row's entries in the next block along k.
        entry* const upper =
            corner[i / side != first[0] / side][j / side != first[1] / side][1] + ((i % side) * side + j % side) * side;
        for (int q = 0; q < 4; ++q) {
          entry& e = k0 + q < side ? r[q] : upper[k0 + q - side];
          if (std::atomic_ref<std::uint32_t>(e.ready).load(std::memory_order_acquire) == ready)
            std::memcpy(&g[stencil_place(u, v, q)], &e, sizeof(entry));
          else
            g[stencil_place(u, v, q)] = fill(cache, ws, box, e, i, j, first[2] + q);
        }
      }
  }

  // The gradient of node (i, j, k) of a table (the node kernels' on the grid's own nodes where they
  // serve, otherwise the point evaluator's), with 1 in the fourth place: stored by the thread that
  // claims the entry first; the others compute it for themselves meanwhile (the value is the same).
  [[gnu::noinline]] v4f fill(stencils& cache, point_workspace& ws, int box, entry& e, int i, int j, int k) {
    std::array<double, 3> x;
    std::int64_t n = 0;
    int near[3] = {i, j, k};  // the node whose list the point takes
    vec3 v;
    if (box < 0) {
      x = a_.grid.position(i, j, k);
      n = a_.grid.node(i, j, k);
    } else {
      const fine_box& b = boxes_[static_cast<std::size_t>(box)];
      const double at[3] = {b.lo[0] + static_cast<double>(i) / fine, b.lo[1] + static_cast<double>(j) / fine,
                            b.lo[2] + static_cast<double>(k) / fine};
      x = a_.grid.position(at[0], at[1], at[2]);
      const int count[3] = {a_.grid.npx, a_.grid.npy, a_.grid.npz};
      for (int d = 0; d < 3; ++d) near[d] = std::clamp(static_cast<int>(std::lround(at[d])), 0, count[d] - 1);
      n = a_.grid.node(near[0], near[1], near[2]);
    }
    if (kernels_ && !cache.nodes_) cache.nodes_ = std::make_unique<derivative_scratch>(*kernels_);
    if (box < 0 && kernels_) {
      v = a_.qct.codecalc == 0 ? node_density_gradient(*cache.nodes_, ws, i, j, k, x)
                               : node_elf_gradient(*cache.nodes_, ws, i, j, k, x, nullptr);
    } else if (kernels_ && a_.qct.codecalc == 1) {
      // A point of a fine table: the products at the point over the list of its node, summed as
      // the node kernels sum a node's.
      v = node_elf_gradient(*cache.nodes_, ws, near[0], near[1], near[2], x, &x);
    } else {
      v = exact_gradient(a_, ws, x, n);
    }
    const v4f out = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), 1.0f};
    std::uint32_t state = empty;
    if (std::atomic_ref<std::uint32_t>(e.ready).compare_exchange_strong(state, claimed, std::memory_order_acquire)) {
      for (int d = 0; d < 3; ++d) e.g[d] = out[d];
      std::atomic_ref<std::uint32_t>(e.ready).store(ready, std::memory_order_release);
    }
    return out;
  }

  // The density's gradient at node (i, j, k) (position x) from the node kernels, the core
  // density's added. As gradient_descent_wfn: an empty list gives no gradient, not even the core's.
  vec3 node_density_gradient(derivative_scratch& s, point_workspace& ws, int i, int j, int k,
                             const std::array<double, 3>& x) const {
    double d[3];
    if (rho_gradient_g(*kernels_, s.base, i, j, k, d) == 0) return {0.0, 0.0, 0.0};
    vec3 v = {d[0], d[1], d[2]};
    if (a_.fields.general.ncore != 0 && !a_.fields.core.prims.empty()) {
      const vec3 dc = drho_edf_wfn(a_.fields, ws, x[0], x[1], x[2]);
      for (int c = 0; c < 3; ++c) v[c] += dc[c];
    }
    return v;
  }

  // The ELF's gradient at node (i, j, k) (position x), or with `point` at that point over the
  // node's list: the point evaluator's closing formula of gradient_descent_wfn on the orbital
  // sums of the node kernels, copied into the workspace.
  vec3 node_elf_gradient(derivative_scratch& s, point_workspace& ws, int i, int j, int k, const std::array<double, 3>& x,
                         const std::array<double, 3>* point) const {
    const grid_kernels& K = *kernels_;
    const int len = point ? point_values_g(K, a_.fields, ws, s, x[0], x[1], x[2], i, j, k) : node_values_g(K, s, i, j, k);
    if (len == 0) return {0.0, 0.0, 0.0};
    kernel_scratch& b = s.base;
    const double* cols[n_products] = {b.psi.data(), b.gx.data(), b.gy.data(), b.gz.data(), b.hx.data(),
                                      b.hy.data(),  b.hz.data(), s.hxy.data(), s.hxz.data(), s.hyz.data()};
    const auto node_sums = [&](point_workspace& w, int k0, int k1) {
      if (k0 >= 1) {
        if (point)
          point_derivatives_g(K, s);
        else
          node_derivatives_g(K, s, k);
      }
      const auto nm = static_cast<std::size_t>(a_.fields.nmol);
      for (int p = k0; p < k1; ++p) {
        const double* c = cols[p];
        if (a_.fields.real) {
          std::copy(c, c + nm, w.ps[static_cast<std::size_t>(p)].begin());
        } else {
          for (std::size_t q = 0; q < nm; ++q) w.pc[static_cast<std::size_t>(p)][q] = {c[q], c[static_cast<std::size_t>(K.ncolh) + q]};
        }
      }
    };
    return elf_descent_gradient(a_.fields, ws, x[0], x[1], x[2], sums_source(node_sums));
  }

  const assignment& a_;
  bool usable_;
  node_store main_;
  vector_isa isa_;
  std::vector<std::uint64_t> near_;  // one bit per node: within the reach of a nucleus
  std::vector<fine_box> boxes_;      // one per nucleus
  std::vector<std::unique_ptr<node_store>> fine_;
  std::unique_ptr<grid_kernels> kernels_;  // the node kernels of the field's gradient, when they fit
};

// What a thread's paths need: its field workspace and its cache of stencils.
struct path_scratch {
  explicit path_scratch(const field_context& fields, int stencil_side = 4) : ws(fields), cache(stencil_side) {}
  point_workspace ws;
  gradient_table::stencils cache;
  vec3 gradient(gradient_table& table, const std::array<double, 3>& p, std::int64_t hint, bool near_exact = false) {
    return table.at(cache, ws, p, hint, near_exact);
  }
};

// The limits of one assignment's paths.
struct path_limits {
  double step = 0.0;        // qct.stepc (bohr): the step
  double min_step = 0.0;    // the shortest step: a sixteenth of it
  int max_steps = 0;        // four box diagonals in full steps
  double flat_ratio = 0.0;  // |grad f| / |f| at or below which the field is flat (bohr^-1)
  static constexpr double min_cosine = 0.9;         // largest turn of the direction over one step: 25.8 degrees
  static constexpr int window = 8;             // steps between two stall tests
  static constexpr double min_advance = 0.25;  // share of its length a path must advance over a window
};

inline path_limits make_path_limits(const assignment& a) {
  path_limits l;
  const basin_grid& g = a.grid;
  l.step = a.qct.stepc;
  l.min_step = l.step / 16.0;
  const double diagonal = g.offset_length(g.npx, g.npy, g.npz);
  const double steps = l.step > 0.0 ? 4.0 * diagonal / l.step : 0.0;
  l.max_steps = steps > 1e6 ? 1000000 : std::max(64, static_cast<int>(steps));
  const double h = std::min({a.mgrid.dx, a.mgrid.dy, a.mgrid.dz});
  l.flat_ratio = h > 0.0 ? std::ldexp(1.0, -21) / h : 0.0;
  return l;
}

// A steepest-ascent path (see `ascend`) taken one gradient at a time: point() is where the next
// gradient is needed, feed(g) takes it and moves on, done() tells when the path has ended with
// result(). Two walkers fed in turn keep two independent chains of arithmetic in flight (a path is
// one long chain of dependent steps).
template <class Arrived>
class path_walker {
 public:
  path_walker(const assignment& a, const path_limits& lim, const std::array<double, 3>& x, std::int64_t hint,
              Arrived& arrived)
      : a_(a), lim_(lim), arrived_(arrived), x_(x), y_(x), anchor_(x), h_(lim.step), hint_(hint) {
    if (lim.max_steps < 1) done_ = true;
  }
  bool done() const { return done_; }
  int result() const { return result_; }
  const std::array<double, 3>& point() const { return stage_ == 1 ? x_ : y_; }
  std::int64_t hint() const { return hint_; }

  void feed(const vec3& g) {
    switch (stage_) {
      case 1: {
        const double norm = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const std::vector<float>& f = a_.mgrid.grf;
        const double level =
            hint_ >= 0 && hint_ < static_cast<std::int64_t>(f.size()) ? std::fabs(f[static_cast<std::size_t>(hint_)]) : 0.0;
        if (!(norm > lim_.flat_ratio * level)) return end(0);
        k1_ = {g[0] / norm, g[1] / norm, g[2] / norm};
        to_midpoint();
        return;
      }
      case 2:
        k2_ = unit(g);
        // A turn of more than the limit at the midpoint already halves the step.
        if (dot(k1_, k2_) < path_limits::min_cosine && h_ > lim_.min_step) {
          h_ *= 0.5;
          to_midpoint();
          return;
        }
        for (int c = 0; c < 3; ++c) y_[c] = x_[c] + 0.5 * h_ * k2_[c];
        stage_ = 3;
        return;
      case 3:
        k3_ = unit(g);
        for (int c = 0; c < 3; ++c) y_[c] = x_[c] + h_ * k3_[c];
        stage_ = 4;
        return;
      default:
        break;
    }
    const std::array<double, 3> k4 = unit(g);
    const double turn = std::min(dot(k1_, k2_), dot(k1_, k4));
    if (!(turn >= path_limits::min_cosine || h_ <= lim_.min_step)) {
      h_ *= 0.5;
      to_midpoint();
      return;
    }
    for (int c = 0; c < 3; ++c) x_[c] += h_ / 6.0 * (k1_[c] + 2.0 * k2_[c] + 2.0 * k3_[c] + k4[c]);
    travelled_ += h_;
    h_ = std::min(lim_.step, 2.0 * h_);
    a_.grid.wrap(x_);
    node_index at;
    if (!a_.grid.nearest(x_, at)) return end(0);
    hint_ = a_.grid.node(at.i, at.j, at.k);
    const int c = arrived_(x_, at, hint_);
    if (c > 0) return end(c);
    if (step_ % path_limits::window == 0) {
      const double dx = x_[0] - anchor_[0], dy = x_[1] - anchor_[1], dz = x_[2] - anchor_[2];
      // A wrapped path jumps by a cell vector: it has advanced.
      if (dx * dx + dy * dy + dz * dz < path_limits::min_advance * path_limits::min_advance * travelled_ * travelled_)
        return end(0);
      anchor_ = x_;
      travelled_ = 0.0;
    }
    if (++step_ > lim_.max_steps) return end(0);
    stage_ = 1;
  }

 private:
  static std::array<double, 3> unit(const vec3& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return n > 0.0 ? std::array<double, 3>{v[0] / n, v[1] / n, v[2] / n} : std::array<double, 3>{0.0, 0.0, 0.0};
  }
  static double dot(const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  }
  void to_midpoint() {
    for (int c = 0; c < 3; ++c) y_[c] = x_[c] + 0.5 * h_ * k1_[c];
    stage_ = 2;
  }
  void end(int c) {
    result_ = c;
    done_ = true;
  }

  const assignment& a_;
  const path_limits& lim_;
  Arrived& arrived_;
  std::array<double, 3> x_, y_, anchor_, k1_{}, k2_{}, k3_{};
  double h_;
  double travelled_ = 0.0;  // path length since the last stall test
  std::int64_t hint_;
  int stage_ = 1;  // the gradient fed next: 1 at x, 2 the midpoint along k1, 3 along k2, 4 the end along k3
  int step_ = 1;
  int result_ = 0;
  bool done_ = false;
};

// Steepest-ascent path from the point x (hint: the node whose primitives the gradient takes,
// normally the node nearest to x). grad(p, hint) gives the gradient; arrived(x, at, n) is called
// with every point x the path reaches and its nearest node (indices at, number n) and returns the
// code the path ends with (> 0), or 0 to go on. Returns 0 when the path ends without a code (see the file comment).
template <class Gradient, class Arrived>
int ascend(const assignment& a, const path_limits& lim, const std::array<double, 3>& x, std::int64_t hint, Gradient&& grad,
           Arrived&& arrived) {
  path_walker<std::remove_reference_t<Arrived>> w(a, lim, x, hint, arrived);
  while (!w.done()) w.feed(grad(w.point(), w.hint()));
  return w.result();
}

// Two paths of `ascend` (same results), fed in turn.
template <class Gradient, class Arrived>
std::array<int, 2> ascend_pair(const assignment& a, const path_limits& lim, const std::array<double, 3>& x0,
                               std::int64_t hint0, const std::array<double, 3>& x1, std::int64_t hint1, Gradient&& grad,
                               Arrived&& arrived) {
  path_walker<std::remove_reference_t<Arrived>> w0(a, lim, x0, hint0, arrived), w1(a, lim, x1, hint1, arrived);
  while (!w0.done() && !w1.done()) {
    const vec3 g0 = grad(w0.point(), w0.hint());
    const vec3 g1 = grad(w1.point(), w1.hint());
    w0.feed(g0);
    w1.feed(g1);
  }
  while (!w0.done()) w0.feed(grad(w0.point(), w0.hint()));
  while (!w1.done()) w1.feed(grad(w1.point(), w1.hint()));
  return {w0.result(), w1.result()};
}

// Boundary cells of the sorted sweep, split between the basins that meet in them, into
// mgrid.shares (replaced). For two listed nodes that are neighbours along an axis and carry
// different basins, gradient paths from points of the edge between them find where the basin
// boundary crosses it (to about a tenth of a step; where the density is below 1e-3, only whether
// it lies in the middle of the edge or near one of its nodes);
// from there, part of one of the two cells goes to the other basin, weighted by how squarely the
// boundary (the plane through the neighbouring crossings) faces the edge's axis. The codes stay as
// they are: a node's code is the basin of the node itself, its cell is what the shares split.
// Whole cells shift a boundary that lies along a layer of nodes by up to half a step (benzene's
// carbons on the default grid differed by 0.07 e; a mirror plane through a layer of nodes gives
// the whole layer to one side); split cells follow the boundary to a small fraction of a step.
// Edges between two attractors that are merged into one basin (a.merged) are left whole.
// Deterministic for any thread count.
void boundary_shares(assignment& a, gradient_table& gradients, const path_limits& limits,
                     const std::vector<value_node>& list);

}  // namespace quorvin
