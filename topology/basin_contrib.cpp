// QTAIM atoms of the density grid beside another field: capture spheres, on-grid walks up the
// density, and the nearest coded node for what the walks leave.
#include <cmath>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "topology/basin_grid.hpp"
#include "topology/basins.hpp"
#include "topology/grid_walk.hpp"

namespace quorvin {

// Gives each node of the density grid an atom number in coder, or 0, in passes that build on one
// another. The capture spheres seed coder, resolve_walks reads those seeds and writes further
// codes while stepping to the steepest neighbour, and a final search replaces each code by that of
// the nearest coded interior node. The final codes are then counted into the atomic volumes and
// the reported percentage. The order matters, since each pass reads what the previous one left in
// coder.
void assign_grid_contrib(const general_record& g, mgrid_record& m, qct_record& q, report_file& report) {
  const basin_grid grid(g, m);
  const std::int64_t n = grid.npxyz;
  // Both arrays are indexed by node number up to n - 1 below, so their sizes are checked before
  // anything is written.
  if (static_cast<std::int64_t>(m.grho.size()) < n || static_cast<std::int64_t>(m.gr.size()) < n)
    fail(" ERROR: the atomic basins need the electron density grid.\n");
  const int nthreads = std::max(1, g.nbproc);
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));

  // Atomic basin table.
  if (q.bas_at.size() < static_cast<std::size_t>(natoms) + 1) q.bas_at.resize(static_cast<std::size_t>(natoms) + 1);
  // Coordinates smaller than 1e-8 in size become exactly 0, so -3e-9 gives 0.0 while 2e-8 stays.
  auto tidy = [](double v) { return std::fabs(v) < 1e-8 ? 0.0 : v; };
  for (int a = 1; a <= natoms; ++a) {
    const atom& at = g.atoms[static_cast<std::size_t>(a - 1)];
    basin& b = q.bas_at[static_cast<std::size_t>(a)];
    b.xbas = tidy(at.xat);
    b.ybas = tidy(at.yat);
    b.zbas = tidy(at.zat);
    b.name = std::string(trim(at.name));
    b.radius = at.radius;
    b.vol = 0.0;
  }

  // Capture spheres: the highest atom number wins where they overlap.
#pragma omp parallel for num_threads(nthreads) schedule(static)
  for (std::int64_t p = 0; p < n; ++p) m.gr[static_cast<std::size_t>(p)].coder = 0;
  for (int a = 1; a <= natoms; ++a) {
    const basin& b = q.bas_at[static_cast<std::size_t>(a)];
    const std::array<double, 3> c = {b.xbas, b.ybas, b.zbas};
    const index_box box = box_around(grid, c, b.radius);
#pragma omp parallel for num_threads(nthreads) schedule(static)
    // Threads split the i planes of one sphere and so never write the same node; the atoms
    // themselves run in sequence, which lets the later one overwrite.
    for (int i = box.lo[0]; i <= box.hi[0]; ++i)
      for (int j = box.lo[1]; j <= box.hi[1]; ++j)
        for (int k = box.lo[2]; k <= box.hi[2]; ++k) {
          const auto p = grid.position(i, j, k);
          const double d = std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
          if (d <= b.radius) m.gr[static_cast<std::size_t>(grid.node(i, j, k))].coder = a;
        }
  }

  // Walks up the density grid from every node.
  const float* rho = m.grho.data();
  const grid_gradient differences{grid, rho, m.dx, m.dy, m.dz};
  const steepest_neighbour steepest(grid, rho);
  const double thresh = g.thresh_assign;
  struct no_scratch {};
  resolve_walks(
      grid, differences, 1e-4, nthreads, [&](int i, int j, int k) { return grid.interior(i, j, k); },
      [&](std::int64_t p) { return m.gr[static_cast<std::size_t>(p)].coder; },
      [] { return no_scratch{}; },
      [&](no_scratch&, const node_index& at, node_index& next) {
        next = steepest(at.i, at.j, at.k);
        return true;
      },
      [&](std::int64_t p) { return static_cast<double>(rho[p]) > thresh; },
      [&](std::int64_t p, int c) { m.gr[static_cast<std::size_t>(p)].coder = c; });

  // Every node takes the nearest coded interior node within six nodes, from the codes the walks
  // left.
  const std::vector<node_offset> near6 = offsets_by_length(grid, 6);
  // The result goes to a separate array because neighbouring threads still read gr; writing in
  // place would race and let codes spread beyond six nodes.
  std::vector<std::int32_t> coder(static_cast<std::size_t>(n));
#pragma omp parallel for num_threads(nthreads) schedule(dynamic, 1024)
  for (std::int64_t p = 0; p < n; ++p) {
    const node_index at = grid.indices(p);
    // The zero offset comes first among the 13^3 = 2197, so a coded interior node keeps its code.
    // A face node of an ordinary grid is not interior and takes a neighbour's code even if it had
    // one.
    coder[static_cast<std::size_t>(p)] = nearest_coded(grid, near6, at.i, at.j, at.k, [&](std::int64_t r) {
      return m.gr[static_cast<std::size_t>(r)].coder;
    });
  }
  std::vector<std::int64_t> count(static_cast<std::size_t>(natoms) + 1, 0);
  for (std::int64_t p = 0; p < n; ++p) {
    const std::int32_t c = coder[static_cast<std::size_t>(p)];
    m.gr[static_cast<std::size_t>(p)].coder = c;
    if (c >= 1 && c <= natoms) ++count[static_cast<std::size_t>(c)];
  }
  std::int64_t total = 0;
  for (int a = 1; a <= natoms; ++a) {
    // Volume is node count times dv: 5000 nodes at 0.001 give 5.0.
    q.bas_at[static_cast<std::size_t>(a)].vol = static_cast<double>(count[static_cast<std::size_t>(a)]) * m.dv;
    total += count[static_cast<std::size_t>(a)];
  }
  const double share =
      n > 0 ? 100.0 * static_cast<double>(static_cast<float>(total)) / static_cast<double>(static_cast<float>(n)) : 0.0;
  report << format("(a4,1x,f10.2,a11)", {std::string_view("sum."), share, std::string_view("% assigned.")}) << "\n";
}

}  // namespace quorvin
