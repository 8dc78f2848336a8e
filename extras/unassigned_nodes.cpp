// Refill of unassigned interior nodes enclosed by one basin.
#include "extras/unassigned_nodes.hpp"

#include <cmath>
#include <cstdint>

#include "grid/grid_model.hpp"

namespace quorvin {

void reassigned_neighbour(const general_record& g, mgrid_record& m) {
  if (m.npx < 5 || m.npy < 5 || m.npz < 5) return;
  const double thresh = g.thresh_assign;
  for (int i = 2; i <= m.npx - 3; ++i)
    for (int j = 2; j <= m.npy - 3; ++j)
      for (int k = 2; k <= m.npz - 3; ++k) {
        const std::int64_t n = ijk(m, i, j, k);
        const double f = m.grf[static_cast<std::size_t>(n)];
        if (m.gr[static_cast<std::size_t>(n)].code >= 1 || !(f >= thresh)) continue;
        const std::int32_t code = m.gr[static_cast<std::size_t>(ijk(m, i + 1, j + 1, k + 1))].code;
        bool all = true;
        for (int t = 0; t < neightbour && all; ++t)
          all = m.gr[static_cast<std::size_t>(
                         ijk(m, i + general_record::nearx[t], j + general_record::neary[t], k + general_record::nearz[t]))]
                    .code == code;
        if (all) m.gr[static_cast<std::size_t>(n)].code = code;
      }
}

}  // namespace quorvin
