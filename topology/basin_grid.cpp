// Grid geometry of the basin walks.
#include "topology/basin_grid.hpp"

#include <algorithm>

namespace quorvin {

// Builds the (2 half + 1)^3 displacements, zero included, so that a search can stop at its first
// hit.
std::vector<node_offset> offsets_by_length(const basin_grid& grid, int half) {
  std::vector<node_offset> list;
  for (int di = -half; di <= half; ++di)
    for (int dj = -half; dj <= half; ++dj)
      for (int dk = -half; dk <= half; ++dk) list.push_back({di, dj, dk, grid.offset_length(di, dj, dk)});
  // Opposite offsets have equal length, so ties are common and their order must be reproducible.
  std::stable_sort(list.begin(), list.end(),
                   [](const node_offset& a, const node_offset& b) { return a.length < b.length; });
  return list;
}

}  // namespace quorvin
