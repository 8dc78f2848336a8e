#pragma once
// A wavefunction run laid out for the benchmarks of the basin-integral phases: the wavefunction
// of tests/data/<name>/<name>.wfn, the default (medium) grid with its density grid, and one basin
// per nucleus made of the grid nodes nearest to it (the phases cost the same on any partition
// with as many basins and boundaries of similar extent).

#include <cstdint>
#include <sstream>
#include <string>

#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "report/console.hpp"
#include "state/run_state.hpp"
#include "wavefunction/load.hpp"

namespace quorvin::bench {

inline void nucleus_cells(run_state& s, const std::string& name, int threads) {
  s.wfn.filewfn = std::string(QUORVIN_TEST_DATA) + "/" + name + "/" + name + ".wfn";
  s.general.okwfn = true;
  s.general.noquiet = false;
  s.general.nbproc = threads;
  s.general.okrho = true;
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  read_wfn(s.general, s.wfn, s.supermolecule, screen, false);
  make_grid(s.general, s.wfn, s.mgrid, screen, memory);
  make_wfn_grid_rho(s.general, s.wfn, s.mgrid, screen, memory);
  s.general.okrho2 = true;
  const general_record& g = s.general;
  mgrid_record& m = s.mgrid;
  m.nbas = g.natoms;
  s.qct.bas.assign(static_cast<std::size_t>(g.natoms) + 1, basin{});
  for (int a = 0; a < g.natoms; ++a) {
    basin& b = s.qct.bas[static_cast<std::size_t>(a) + 1];
    const atom& at = g.atoms[static_cast<std::size_t>(a)];
    b.xbas = at.xat;
    b.ybas = at.yat;
    b.zbas = at.zat;
    b.z = static_cast<int>(at.charge);
  }
#pragma omp parallel for num_threads(16)
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    const double x = g.xorigin + m.ix[n] * m.sx[0], y = g.yorigin + m.iy[n] * m.sy[1], z = g.zorigin + m.iz[n] * m.sz[2];
    int best = 0;
    double d2best = 1e300;
    for (int a = 0; a < g.natoms; ++a) {
      const atom& at = g.atoms[static_cast<std::size_t>(a)];
      const double d2 = (x - at.xat) * (x - at.xat) + (y - at.yat) * (y - at.yat) + (z - at.zat) * (z - at.zat);
      if (d2 < d2best) {
        d2best = d2;
        best = a + 1;
      }
    }
    m.gr[static_cast<std::size_t>(n)].code = best;
  }
}

}  // namespace quorvin::bench
