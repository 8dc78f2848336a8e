// Per-axis primitive tables.
#include "fieldgrid/axis_tables.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "grid/grid_model.hpp"
#include "grid/memory_log.hpp"
#include "state/errors.hpp"
#include "wavefunction/primitives.hpp"

namespace quorvin {

namespace {

// Sizes one table for nnode axis nodes and nprim primitives; returns the allocation status.
int allocate_table(axis_table& t, int nnode, int nprim) {
  // The old storage is given up before the new is requested, so that both need not fit in memory
  // at once.
  free_storage(t.v);
  t.nnode = nnode;
  t.nprim = nprim;
  try {
    // Both factors are widened before the product, which could overflow an int; a negative
    // primitive count gives an empty table.
    t.v.assign(static_cast<std::size_t>(nnode) * static_cast<std::size_t>(std::max(nprim, 0)), 0.0);
  } catch (const std::bad_alloc&) {
    return 1;
  } catch (const std::length_error&) {
    // A size beyond what the vector can ever hold raises length_error instead of bad_alloc; both
    // become status 1, so the caller handles one kind of failure.
    return 1;
  }
  return 0;
}

// The tables of one axis: the value table and, when given, the derivative tables.
struct axis_fill {
  std::vector<double> coord;
  // Must point to a table already sized to coord.size() nodes by the number of primitives:
  // fill_axes writes through it without a check.
  axis_table* val;
  // This pointer and d2 may be null, as for the core-density functions, where only values are
  // tabulated.
  axis_table* d1;
  axis_table* d2;
};

// Fills the tables of the three axes for the primitives `p`, every node of every axis one task of
// one parallel loop.
void fill_axes(const general_record& g, const wfn_record& w, const std::vector<cgto>& p,
               const std::array<axis_fill, 3>& axes, int nthreads) {
  const int nprim = static_cast<int>(p.size());
  const int n0 = static_cast<int>(axes[0].coord.size());
  const int n1 = static_cast<int>(axes[1].coord.size());
  // A Cartesian Gaussian is a product of one factor per axis, so tabulating the axes separately
  // takes the sum of the node counts, not their product: for 100 nodes per axis, 300 evaluations
  // per primitive instead of 1,000,000.
  const int total = n0 + n1 + static_cast<int>(axes[2].coord.size());
#pragma omp parallel for num_threads(nthreads) schedule(dynamic)
  // Each task fills the entries of one node of one axis, so no two threads write the same element
  // and no locking is needed.
  for (int t = 0; t < total; ++t) {
    // Maps the running task number to an axis and a node on it. With n0 = 3 and n1 = 4, t = 5 is
    // node 2 of the second axis and t = 7 is node 0 of the third.
    const int axis = t < n0 ? 0 : (t < n0 + n1 ? 1 : 2);
    const int a = t - (axis == 0 ? 0 : (axis == 1 ? n0 : n0 + n1));
    const axis_fill& f = axes[static_cast<std::size_t>(axis)];
    for (int mu = 0; mu < nprim; ++mu) {
      const cgto& q = p[static_cast<std::size_t>(mu)];
      const double d = f.coord[static_cast<std::size_t>(a)] - detail::centre(g, q, axis);
      const int l = detail::power(w, q, axis);
      (*f.val)(a, mu) = gto_factor(d, l, q.alfa);
      if (f.d1) (*f.d1)(a, mu) = dgto_factor1(d, l, q.alfa);
      if (f.d2) (*f.d2)(a, mu) = dgto_factor2(d, l, q.alfa);
    }
  }
}

void check_axes(const mgrid_record& m) {
  if (m.sx[1] != 0.0 || m.sx[2] != 0.0 || m.sy[0] != 0.0 || m.sy[2] != 0.0 || m.sz[0] != 0.0 ||
      m.sz[1] != 0.0) {
    fail(" ERROR: the grid axes must lie along x, y and z to compute a field from the wavefunction\n");
  }
}

}  // namespace

void rho_derivative(const general_record& g, wfn_record& w, const mgrid_record& m, memory_log& memory) {
  check_axes(m);
  const int ngto = std::max(0, std::min(w.ngto, static_cast<int>(w.gtos.size())));
  // The order is values, first derivatives, second derivatives, each as x, y, z. The names below
  // and the index 3 * set + a rely on it: set 1 with a = 2 is entry 5, gdpmuz.
  axis_table* tables[9] = {&w.gpmux, &w.gpmuy, &w.gpmuz, &w.gdpmux, &w.gdpmuy,
                           &w.gdpmuz, &w.gd2pmux, &w.gd2pmuy, &w.gd2pmuz};
  static constexpr const char* names[9] = {"gpmux",  "gpmuy",  "gpmuz",   "gdpmux",  "gdpmuy",
                                           "gdpmuz", "gd2pmux", "gd2pmuy", "gd2pmuz"};
  const int counts[3] = {m.npx, m.npy, m.npz};
  for (int set = 0; set < 3; ++set) {
    for (int a = 0; a < 3; ++a) {
      axis_table& t = *tables[3 * set + a];
      // The size alone does not identify a table: 10 nodes by 6 primitives and 12 by 5 both hold
      // 60 values. The reuse test below therefore compares nprim too, which also fixes the node
      // count.
      const std::int64_t size = static_cast<std::int64_t>(counts[a]) * static_cast<std::int64_t>(ngto);
      // A second call on the same grid (the density grid after the field grid) refills the
      // tables in place; a table of another size is released (logged) and allocated anew.
      if (!t.v.empty() && static_cast<std::int64_t>(t.v.size()) == size && t.nprim == ngto) continue;
      if (!t.v.empty()) release_logged(memory, t.v, names[3 * set + a], 8);
      eh_allocate(memory, names[3 * set + a], allocate_table(t, counts[a], ngto), 8, size);
    }
  }
  const std::vector<cgto> prims(w.gtos.begin(), w.gtos.begin() + ngto);
  const int nthreads = std::max(1, g.nbproc);
  const double start[3] = {g.xorigin, g.yorigin, g.zorigin};
  const double step[3] = {m.sx[0], m.sy[1], m.sz[2]};
  std::array<axis_fill, 3> axes;
  for (int a = 0; a < 3; ++a) {
    axes[static_cast<std::size_t>(a)] = {axis_nodes(start[a], step[a], counts[a]), tables[a], tables[3 + a],
                                         tables[6 + a]};
  }
  // Runs for reused tables as well, since the origin or the steps may have changed while the sizes
  // stayed the same.
  fill_axes(g, w, prims, axes, nthreads);
  if (g.ncore != 0) rho_edf_derivative(g, w, m);
}

// Repeats the axis check because it can also be called on its own. Unlike the nine tables above,
// these three are allocated anew on each call.
void rho_edf_derivative(const general_record& g, wfn_record& w, const mgrid_record& m) {
  check_axes(m);
  const int nedf = std::max(0, std::min(w.ngto_edf, static_cast<int>(w.gto_edf.size())));
  axis_table* tables[3] = {&w.gpmu_edf_x, &w.gpmu_edf_y, &w.gpmu_edf_z};
  const int counts[3] = {m.npx, m.npy, m.npz};
  const double start[3] = {g.xorigin, g.yorigin, g.zorigin};
  const double step[3] = {m.sx[0], m.sy[1], m.sz[2]};
  const std::vector<cgto> prims(w.gto_edf.begin(), w.gto_edf.begin() + nedf);
  std::array<axis_fill, 3> axes;
  for (int a = 0; a < 3; ++a) {
    if (allocate_table(*tables[a], counts[a], nedf) != 0) {
      fail(" ERROR: not enough memory for the core-density tables\n");
    }
    axes[static_cast<std::size_t>(a)] = {axis_nodes(start[a], step[a], counts[a]), tables[a], nullptr, nullptr};
  }
  fill_axes(g, w, prims, axes, std::max(1, g.nbproc));
}

void release_axis_tables(wfn_record& w, memory_log& memory) {
  axis_table* tables[9] = {&w.gpmux, &w.gpmuy, &w.gpmuz, &w.gdpmux, &w.gdpmuy,
                           &w.gdpmuz, &w.gd2pmux, &w.gd2pmuy, &w.gd2pmuz};
  static constexpr const char* names[9] = {"gpmux",  "gpmuy",  "gpmuz",   "gdpmux",  "gdpmuy",
                                           "gdpmuz", "gd2pmux", "gd2pmuy", "gd2pmuz"};
  for (int t = 0; t < 9; ++t) {
    // An empty table is skipped, so a repeated call does nothing and logs no second release.
    if (tables[t]->v.empty()) continue;
    // The names must stay the same as in rho_derivative, so that a release is logged under the
    // name of its allocation.
    release_logged(memory, tables[t]->v, names[t], 8);
    tables[t]->nnode = 0;
  }
}

}  // namespace quorvin
