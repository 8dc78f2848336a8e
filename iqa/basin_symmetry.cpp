// Symmetry groups and attached nuclei of the basins (see basin_symmetry.hpp).
#include "iqa/basin_symmetry.hpp"

#include <algorithm>
#include <limits>

namespace quorvin {


namespace {

// Nearest nucleus to basin b's attractor and the squared distance (-1 and +inf without atoms).
std::pair<int, double> nearest(const general_record& g, const basin& b) {
  // The count is cut to the atoms actually stored, so a larger natoms cannot index past the list.
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  int best = -1;
  double d2best = std::numeric_limits<double>::infinity();
  for (int k = 0; k < natoms; ++k) {
    const atom& a = g.atoms[static_cast<std::size_t>(k)];
    const double dx = b.xbas - a.xat, dy = b.ybas - a.yat, dz = b.zbas - a.zat;
    const double d2 = dx * dx + dy * dy + dz * dz;
    // The strict comparison gives a tie to the lower atom index, and a NaN distance is never
    // chosen.
    if (d2 < d2best) {
      d2best = d2;
      best = k;
    }
  }
  return {best, d2best};
}

}  // namespace

std::vector<int> basin_nuclei(const general_record& g, const qct_record& qct, int nbas, double radius) {
  std::vector<int> nuc(static_cast<std::size_t>(nbas) + 1, -1);
  for (int b = 1; b <= nbas; ++b) {
    const auto [k, d2] = nearest(g, qct.bas[static_cast<std::size_t>(b)]);
    // Comparing squares avoids a root, and the limit itself counts as inside. With radius 0.5 the
    // bound is 0.25, so d2 = 0.2 attaches the nucleus and d2 = 0.3 leaves -1.
    if (k >= 0 && d2 <= radius * radius) nuc[static_cast<std::size_t>(b)] = k;
  }
  return nuc;
}

std::vector<int> nearest_nuclei(const general_record& g, const qct_record& qct, int nbas) {
  std::vector<int> nuc(static_cast<std::size_t>(nbas) + 1, -1);
  // There is no distance limit here, so a valence basin also gets a nucleus, unlike in
  // basin_nuclei.
  for (int b = 1; b <= nbas; ++b) nuc[static_cast<std::size_t>(b)] = nearest(g, qct.bas[static_cast<std::size_t>(b)]).first;
  return nuc;
}

}  // namespace quorvin
