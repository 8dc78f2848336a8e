#pragma once
// Helpers of the critical-point tests: a density run of a molecule of tests/data set up in
// process as the run driver sets it up (wavefunction, the box of a small grid, the per-field
// thresholds), the counts of a list by signature, and distances.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "driver/rules.hpp"
#include "grid/grid_build.hpp"
#include "state/run_state.hpp"
#include "support/test_support.hpp"

namespace quorvin::topology_test {

// tests/data/<name>/<name>.wfn (or .wfx) loaded quietly, density switches, the box of the
// "vlow" grid and the density defaults (threshold, distance, spurious filter).
inline void density_run(run_state& s, const std::string& name, bool wfx = false, int threads = 4) {
  test::load_molecule(s, name, wfx);
  general_record& g = s.general;
  g.okrho = true;
  g.nbproc = threads;
  s.wfn.sizegrid = "vlow";
  test::call_io io(g);
  make_grid(g, s.wfn, s.mgrid, io.screen(), io.memory());
  const field_defaults& d = default_thresholds(field_rho);
  g.thresh = d.thresh;
  g.cp_distance = d.cp_distance;
  s.qct.th_spurious = d.th_spurious;
  s.mgrid.filecp = name + "_cp.xyz";
  s.mgrid.filecpvmd = name + "_cp_vmd.xyz";
}

// Points of cp[0..] by signature: (3,-3), (3,-1), (3,+1), (3,+3).
inline std::array<int, 4> signature_counts(const std::vector<critical_points>& cp) {
  std::array<int, 4> n{};
  for (const critical_points& c : cp)
    if (c.sign == -3 || c.sign == -1 || c.sign == 1 || c.sign == 3) ++n[static_cast<std::size_t>((c.sign + 3) / 2)];
  return n;
}

inline double distance(const critical_points& c, const atom& a) {
  return std::sqrt((c.x - a.xat) * (c.x - a.xat) + (c.y - a.yat) * (c.y - a.yat) + (c.z - a.zat) * (c.z - a.zat));
}

}  // namespace quorvin::topology_test
