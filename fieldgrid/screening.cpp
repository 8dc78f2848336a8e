// Primitive screening radii and per-node primitive lists.
#include "fieldgrid/screening.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>

#include "grid/memory_log.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "wavefunction/box_overlap.hpp"
#include "wavefunction/primitives.hpp"

namespace quorvin {

namespace {

constexpr double half_diagonal = 0.8660249710083008;  // single-precision value of 0.866025
// Part of the normalised |phi|^2 the screening cube must hold. With 99.999 % the primitives left
// out of a node's list change the density by a few 1e-6 of its value where it exceeds 1e-4 (by
// less than 5e-5 down to 1e-6); a 99.9 % cube leaves errors of 1e-4 of the value near the nuclei,
// visible in the five digits of a cube file.
constexpr double capture_fraction = 0.99999;

// Integral of t^(2l) exp(-2 alfa t^2) over [-e/2, e/2]: the slab overlap of a primitive's axis
// factor with itself about its nucleus (pair exponent 2 alfa + 1e-10, as the pair tables hold it).
double self_slab_overlap(double alfa, int l, double e) {
  slab_moments f;
  const double p = 2.0 * alfa + 1e-10;
  const double darg = std::sqrt(p);
  const double xm = -0.5 * e, xp = 0.5 * e;
  const double a = std::min(p * xm * xm, 100.0);
  const double b = std::min(p * xp * xp, 100.0);
  pboys(f.data(), std::max(2 * l, 1), p, darg, a, b, xp * darg, xm * darg, xm, xp);
  return f[static_cast<std::size_t>(2 * l)];
}

// Distance from a point to the farthest corner of the grid (bohr); 1000 without a grid.
double farthest_node_distance(const general_record& g, const mgrid_record& m, double x, double y, double z) {
  if (m.npx <= 0 || m.npy <= 0 || m.npz <= 0) return 1000.0;
  double far = 0.0;
  for (int c = 0; c < 8; ++c) {
    const double fi = (c & 1) ? m.npx - 1 : 0, fj = (c & 2) ? m.npy - 1 : 0, fk = (c & 4) ? m.npz - 1 : 0;
    const double px = g.xorigin + fi * m.sx[0] + fj * m.sy[0] + fk * m.sz[0];
    const double py = g.yorigin + fi * m.sx[1] + fj * m.sy[1] + fk * m.sz[1];
    const double pz = g.zorigin + fi * m.sx[2] + fj * m.sy[2] + fk * m.sz[2];
    far = std::max(far, std::sqrt((px - x) * (px - x) + (py - y) * (py - y) + (pz - z) * (pz - z)));
  }
  return far;
}

// Prefix length of block b at squared distance d2: the number of its primitives whose radius
// exceeds the distance (bounds in decreasing order), searched from the previous length c.
inline int block_count(const wfn_record& w, int b, double d2, int c) {
  const int begin = w.keep_block_begin[b];
  const int len = w.keep_block_begin[b + 1] - begin;
  const double* bound = w.keep_bound.data() + begin;
  while (c < len && bound[c] > d2) ++c;
  while (c > 0 && !(bound[c - 1] > d2)) --c;
  return c;
}

// Squared distance (double precision) from a node position to atom a, summed as (x^2 + y^2) + z^2.
inline double node_distance2(const general_record& g, const node_point& q, int a) {
  const atom& at = g.atoms[static_cast<std::size_t>(a)];
  const double dx = static_cast<double>(q.x) - at.xat;
  const double dy = static_cast<double>(q.y) - at.yat;
  const double dz = static_cast<double>(q.z) - at.zat;
  return dx * dx + dy * dy + dz * dz;
}

std::string megabytes(double bytes) { return std::string(trim(fmt_f(bytes / 1048576.0, 15, 1))); }

}  // namespace

double reach_bound(double r) {
  if (!(r > 0.0)) return 0.0;
  double s = r * r;
  while (s > 0.0 && std::sqrt(s) >= r) s = std::nextafter(s, 0.0);
  while (!(std::sqrt(s) >= r)) s = std::nextafter(s, std::numeric_limits<double>::infinity());
  return s;
}

int screening_blocks(const general_record& g, const wfn_record& w) {
  const int natoms = std::max(0, std::min(g.natoms, static_cast<int>(g.atoms.size())));
  std::vector<int> per_atom(static_cast<std::size_t>(natoms), 0);
  const int ngto = std::max(0, std::min(w.ngto, static_cast<int>(w.gtos.size())));
  for (int mu = 0; mu < ngto; ++mu) {
    const int c = w.gtos[static_cast<std::size_t>(mu)].icent;
    if (c >= 0 && c < natoms) ++per_atom[static_cast<std::size_t>(c)];
  }
  int blocks = 0;
  for (int count : per_atom) blocks += screening_block_count(count);
  return blocks;
}

long long keep_lists_budget(const wfn_record& w) {
  if (w.keep_memory_budget > 0) return w.keep_memory_budget;
  const std::uint64_t machine = machine_memory_bytes();
  return (machine == 0 ? 4LL << 30 : static_cast<long long>(machine)) / 4;
}

double screening_radius(double alfa, int lx, int ly, int lz, double max_radius) {
  double e = 0.3;
  if (alfa > 0.0) {
    const double n2 = gto_normalized_factor(lx, ly, lz, alfa);
    while (true) {
      const double f = n2 * self_slab_overlap(alfa, lx, e) * self_slab_overlap(alfa, ly, e) *
                       self_slab_overlap(alfa, lz, e);
      if (f > capture_fraction || e * half_diagonal > max_radius) break;
      e += 0.01;
    }
  } else {
    while (!(e * half_diagonal > max_radius)) e += 0.01;
  }
  return e * half_diagonal;
}

void init_needed_gto(const general_record& g, wfn_record& w, const mgrid_record& m, console& screen) {
  screen.say(" OPTIMIZED THRESH GTO RADIUS.\n");
  const int ngto = std::max(0, std::min(w.ngto, static_cast<int>(w.gtos.size())));
  const int natoms = std::max(0, std::min(g.natoms, static_cast<int>(g.atoms.size())));
  for (int mu = 0; mu < ngto; ++mu) {
    const int c = w.gtos[mu].icent;
    const int t = w.gtos[mu].itype;
    if (c < 0 || c >= natoms || t < 1 || t > 56) {
      fail(" ERROR: primitive " + std::string(trim(fmt_i(mu + 1, 11))) + " has no valid centre or type\n");
    }
  }
  std::vector<double> far(static_cast<std::size_t>(natoms));
  for (int a = 0; a < natoms; ++a) {
    far[a] = farthest_node_distance(g, m, g.atoms[a].xat, g.atoms[a].yat, g.atoms[a].zat) + 0.01;
  }
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic)
  for (int mu = 0; mu < ngto; ++mu) {
    cgto& p = w.gtos[mu];
    const auto& pw = w.ptype[static_cast<std::size_t>(p.itype - 1)];
    p.radius = screening_radius(p.alfa, pw[0], pw[1], pw[2], far[static_cast<std::size_t>(p.icent)]);
  }

  // Screening order: by nucleus, larger radius first (ties by index), blocks of at most
  // screening_block_capacity.
  w.keep_order.clear();
  w.keep_block_begin.assign(1, 0);
  w.keep_block_atom.clear();
  std::vector<std::vector<int>> by_atom(static_cast<std::size_t>(natoms));
  for (int mu = 0; mu < ngto; ++mu) by_atom[w.gtos[mu].icent].push_back(mu);
  for (int a = 0; a < natoms; ++a) {
    auto& list = by_atom[a];
    std::stable_sort(list.begin(), list.end(),
                     [&](int x, int y) { return w.gtos[x].radius > w.gtos[y].radius; });
    for (std::size_t s = 0; s < list.size(); s += screening_block_capacity) {
      const std::size_t e = std::min(list.size(), s + screening_block_capacity);
      w.keep_order.insert(w.keep_order.end(), list.begin() + s, list.begin() + e);
      w.keep_block_begin.push_back(static_cast<int>(w.keep_order.size()));
      w.keep_block_atom.push_back(a);
    }
  }
  w.keep_nblock = static_cast<int>(w.keep_block_atom.size());
  w.keep_bound.resize(w.keep_order.size());
  for (std::size_t r = 0; r < w.keep_order.size(); ++r) w.keep_bound[r] = reach_bound(w.gtos[w.keep_order[r]].radius);
  free_storage(w.keep_count);
  screen.say(" DONE.\n");
}

node_point node_position(const general_record& g, const mgrid_record& m, int i, int j, int k) {
  const auto fi = static_cast<float>(i), fj = static_cast<float>(j), fk = static_cast<float>(k);
  node_point q;
  q.x = (fk * static_cast<float>(m.sz[0]) + static_cast<float>(g.xorigin)) +
        (fi * static_cast<float>(m.sx[0]) + fj * static_cast<float>(m.sy[0]));
  q.y = (fk * static_cast<float>(m.sz[1]) + static_cast<float>(g.yorigin)) +
        (fi * static_cast<float>(m.sx[1]) + fj * static_cast<float>(m.sy[1]));
  q.z = (fk * static_cast<float>(m.sz[2]) + static_cast<float>(g.zorigin)) +
        (fi * static_cast<float>(m.sx[2]) + fj * static_cast<float>(m.sy[2]));
  return q;
}

void node_counts(const general_record& g, const wfn_record& w, const mgrid_record& m, int i, int j, int k,
                 std::uint8_t* counts) {
  const node_point q = node_position(g, m, i, j, k);
  int atom = -1;
  double d = 0.0;
  for (int b = 0; b < w.keep_nblock; ++b) {
    if (w.keep_block_atom[b] != atom) {
      atom = w.keep_block_atom[b];
      d = node_distance2(g, q, atom);
    }
    counts[b] = static_cast<std::uint8_t>(block_count(w, b, d, 0));
  }
}

void line_counts(const general_record& g, const wfn_record& w, const mgrid_record& m, int i, int j,
                 std::uint8_t* counts) {
  const int nb = w.keep_nblock;
  const int npz = m.npz;
  std::fill(counts, counts + static_cast<std::size_t>(npz) * nb, std::uint8_t{0});
  if (nb == 0 || npz <= 0) return;
  if (m.sz[0] != 0.0 || m.sz[1] != 0.0 || !(m.sz[2] > 0.0)) {
    // x and y change along the line: the rule node by node.
    for (int k = 0; k < npz; ++k) node_counts(g, w, m, i, j, k, counts + static_cast<std::size_t>(k) * nb);
    return;
  }
  // x and y are the same for every node of the line (k * 0 adds nothing to them). The z of node
  // k is formed where it is needed (no work storage: this runs inside the parallel line loops).
  const node_point q0 = node_position(g, m, i, j, 0);
  const double zstart = static_cast<double>(q0.z);
  // z of node k exactly as node_position forms it: the k part plus the part of (i, j).
  const float sz2 = static_cast<float>(m.sz[2]), zo = static_cast<float>(g.zorigin);
  const float zij = static_cast<float>(i) * static_cast<float>(m.sx[2]) + static_cast<float>(j) * static_cast<float>(m.sy[2]);
  auto node_z = [&](int k) { return static_cast<double>((static_cast<float>(k) * sz2 + zo) + zij); };
  const double dz = m.sz[2];
  int b = 0;
  while (b < nb) {
    const int a = w.keep_block_atom[b];
    int bend = b;
    while (bend < nb && w.keep_block_atom[bend] == a) ++bend;
    const atom& at = g.atoms[static_cast<std::size_t>(a)];
    const double dx = static_cast<double>(q0.x) - at.xat;
    const double dy = static_cast<double>(q0.y) - at.yat;
    const double dxy2 = dx * dx + dy * dy;
    const double reach = w.keep_bound[w.keep_block_begin[b]];  // the atom's largest bound
    if (dxy2 < reach) {
      // Nodes farther along z than the largest radius hold none of the atom's primitives: the
      // rule is applied inside that window (widened by two nodes) only.
      const double half = std::sqrt(reach - dxy2);
      const double lo = std::floor((at.zat - half - zstart) / dz) - 2.0;
      const double hi = std::ceil((at.zat + half - zstart) / dz) + 2.0;
      const int k0 = static_cast<int>(std::max(0.0, lo));
      const int k1 = static_cast<int>(std::min(static_cast<double>(npz - 1), hi));
      for (int k = k0; k <= k1; ++k) {
        const double ddz = node_z(k) - at.zat;
        const double d2 = dxy2 + ddz * ddz;
        std::uint8_t* c = counts + static_cast<std::size_t>(k) * nb;
        const std::uint8_t* prev = k > k0 ? c - nb : nullptr;
        for (int bb = b; bb < bend; ++bb) c[bb] = static_cast<std::uint8_t>(block_count(w, bb, d2, prev ? prev[bb] : 0));
      }
    }
    b = bend;
  }
}

void allocate_init_grid(general_record& g, wfn_record& w, const mgrid_record& m, console& screen,
                        memory_log& memory) {
  if (!g.okkeepngto) {
    free_storage(w.keep_count);
    w.ngto_max = w.ngto;
    return;
  }
  const double bytes = static_cast<double>(m.npxyz) * w.keep_nblock;
  const long long budget = keep_lists_budget(w);
  bool kept = bytes <= static_cast<double>(budget);
  if (kept && static_cast<double>(w.keep_count.size()) != bytes) {
    // A new grid gets new storage; a repeated call on the same grid reuses it.
    free_storage(w.keep_count);
    try {
      w.keep_count.reserve(static_cast<std::size_t>(bytes));
      advise_huge_pages(w.keep_count.data(), static_cast<std::size_t>(bytes));
      w.keep_count.resize(static_cast<std::size_t>(bytes));  // not cleared: filled below
    } catch (const std::bad_alloc&) {
      kept = false;
    } catch (const std::length_error&) {
      kept = false;
    }
    if (kept) eh_allocate(memory, "keep_count", 0, 1, static_cast<std::int64_t>(bytes));
  }
  if (!kept) {
    free_storage(w.keep_count);
    g.okkeepngto = false;
    w.ngto_max = w.ngto;
    screen.say(" Per-node primitive lists need " + megabytes(bytes) + " MB, beyond the memory budget of " +
               megabytes(static_cast<double>(budget)) + " MB: every node uses the single list of all primitives.\n");
  }
  if (kept) {
    const int nb = w.keep_nblock;
    const std::int64_t nlines = static_cast<std::int64_t>(m.npx) * m.npy;
    std::vector<int> longest(static_cast<std::size_t>(std::max<std::int64_t>(nlines, 0)), 0);
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic, 8)
    for (std::int64_t line = 0; line < nlines; ++line) {
      const int i = static_cast<int>(line / m.npy), j = static_cast<int>(line % m.npy);
      std::uint8_t* c = w.keep_count.data() + static_cast<std::size_t>(line) * m.npz * nb;
      line_counts(g, w, m, i, j, c);
      int best = 0;
      for (int k = 0; k < m.npz; ++k) {
        int len = 0;
        for (int b = 0; b < nb; ++b) len += c[static_cast<std::size_t>(k) * nb + b];
        best = std::max(best, len);
      }
      longest[static_cast<std::size_t>(line)] = best;
    }
    w.ngto_max = 1;
    for (int v : longest) w.ngto_max = std::max(w.ngto_max, v);
  }
  screen.say(fmt_list_line({"NGTO MAX GRID:", w.ngto_max}));
}

void release_node_lists(wfn_record& w, memory_log& memory) { release_logged(memory, w.keep_count, "keep_count", 1); }

void keep_list(const general_record& g, const wfn_record& w, std::int64_t n, std::vector<int>& list) {
  list.clear();
  const int nb = w.keep_nblock;
  const bool kept = g.okkeepngto && nb > 0 && n >= 0 &&
                    static_cast<std::size_t>(n + 1) * nb <= w.keep_count.size();
  if (kept) {
    const std::uint8_t* c = w.keep_count.data() + static_cast<std::size_t>(n) * nb;
    for (int b = 0; b < nb; ++b) {
      const int* mu = w.keep_order.data() + w.keep_block_begin[b];
      list.insert(list.end(), mu, mu + c[b]);
    }
    return;
  }
  if (static_cast<int>(w.keep_order.size()) == w.ngto) {
    list = w.keep_order;
  } else {
    list.resize(static_cast<std::size_t>(std::max(w.ngto, 0)));
    std::iota(list.begin(), list.end(), 0);
  }
}

int keep_function2(const general_record& g, const wfn_record& w, const mgrid_record& m, std::int64_t n,
                   std::vector<int>& list) {
  list.clear();
  const int nb = w.keep_nblock;
  if (nb <= 0 || n < 0 || n >= m.npxyz) return 0;
  const std::int64_t plane = static_cast<std::int64_t>(m.npy) * m.npz;
  const int i = static_cast<int>(n / plane);
  const int j = static_cast<int>((n % plane) / m.npz);
  const int k = static_cast<int>(n % m.npz);
  std::vector<std::uint8_t> c(static_cast<std::size_t>(nb));
  node_counts(g, w, m, i, j, k, c.data());
  for (int b = 0; b < nb; ++b) {
    const int* mu = w.keep_order.data() + w.keep_block_begin[b];
    list.insert(list.end(), mu, mu + c[b]);
  }
  return static_cast<int>(list.size());
}

}  // namespace quorvin
