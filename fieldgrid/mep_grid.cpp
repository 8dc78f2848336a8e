// Electrostatic potential on the grid.
#include "fieldgrid/mep_grid.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "extras/progress.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "report/output_names.hpp"

namespace quorvin {

std::int64_t mep_grid_values(const general_record& g, mgrid_record& m, const mep_table& table, console& screen) {
  const std::int64_t npxyz = m.npxyz;
  m.grf.assign(static_cast<std::size_t>(npxyz), 0.0f);

  // Selected nodes, in node order.
  std::vector<std::int64_t> selected;
  for (std::int64_t n = 0; n < npxyz; ++n)
    if (static_cast<double>(m.grho[static_cast<std::size_t>(n)]) > mep_density_cut) selected.push_back(n);
  const auto nsel = static_cast<std::int64_t>(selected.size());
  screen.always(fmt_list_line({nsel, " points will be  considered."}));

  // One node per iteration; the potential of a node costs the same wherever it lies, so
  // small dynamic chunks keep the threads busy to the end.
  const int nthreads = std::max(1, g.nbproc);
  const bool bar = g.oktimer && nsel > 0;
  const int nall = static_cast<int>(std::min<std::int64_t>(nsel, 1000000000));
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> drawn{0};
  parallel_failure failure;
#pragma omp parallel for num_threads(nthreads) schedule(dynamic, 64)
  for (std::int64_t p = 0; p < nsel; ++p) {
    failure.run([&] {
      const std::int64_t n = selected[static_cast<std::size_t>(p)];
      const double x = grx(g, m, n), y = gry(g, m, n), z = grz(g, m, n);
      m.grf[static_cast<std::size_t>(n)] = static_cast<float>(mesp(table, x, y, z));
      if (bar) {
        // About 200 redraws over the loop, each a whole line.
        const std::int64_t k = done.fetch_add(1, std::memory_order_relaxed) + 1;
        const std::int64_t step = std::max<std::int64_t>(1, nsel / 200);
        std::int64_t last = drawn.load(std::memory_order_relaxed);
        if (k < nsel && k - last >= step && drawn.compare_exchange_strong(last, k))
          showprog(static_cast<int>(std::min<std::int64_t>(k, nall - 1)), nall, screen.stream());
      }
    });
  }
  failure.rethrow();
  if (bar) showprog(nall, nall, screen.stream());
  return nsel;
}

void make_mep_grid(general_record& g, wfn_record& w, mgrid_record& m, console& screen, memory_log& memory) {
  // 1. Density grid and its cube.
  g.ok_do_density_cube = true;
  make_wfn_grid_rho(g, w, m, screen, memory);
  // 2. Names for the visualisation script.
  m.filesyntype[0] = mep_script_base(g);
  m.filesyntype[1] = density_cube_name(g);
  m.filesyntype[2] = g.filecube;
  // 3.-4. The potential at the selected nodes.
  const mep_table table = build_mep_table(g, w);
  mep_grid_values(g, m, table, screen);
}

}  // namespace quorvin
