// Refill and listing of unassigned interior nodes.
#include "extras/unassigned_nodes.hpp"

#include <algorithm>
#include <array>

#include "extras/ml_export.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"
#include "report/output_file.hpp"

namespace quorvin {

namespace {

// Node numbers of the 26 neighbours of interior node (i, j, k), in the shared order.
std::array<std::int64_t, neightbour> neighbours(const mgrid_record& m, int i, int j, int k) {
  std::array<std::int64_t, neightbour> n{};
  for (int t = 0; t < neightbour; ++t)
    n[static_cast<std::size_t>(t)] =
        ijk(m, i + general_record::nearx[static_cast<std::size_t>(t)], j + general_record::neary[static_cast<std::size_t>(t)],
            k + general_record::nearz[static_cast<std::size_t>(t)]);
  return n;
}

// Calls f(n, i, j, k) for every candidate in ascending node order, reading its code when it is
// reached (so a pass that changes codes sees the changes of the nodes before).
template <class F>
void for_each_candidate(const general_record& g, const mgrid_record& m, F&& f) {
  if (m.npx < 5 || m.npy < 5 || m.npz < 5) return;
  const double thresh = g.thresh_assign;
  for (int i = 2; i <= m.npx - 3; ++i)
    for (int j = 2; j <= m.npy - 3; ++j)
      for (int k = 2; k <= m.npz - 3; ++k) {
        const std::int64_t n = ijk(m, i, j, k);
        const double v = m.grf[static_cast<std::size_t>(n)];
        if (m.gr[static_cast<std::size_t>(n)].code < 1 && v >= thresh) f(n, i, j, k);
      }
}

}  // namespace

void reassigned_neighbour(const general_record& g, mgrid_record& m) {
  for_each_candidate(g, m, [&m](std::int64_t n, int i, int j, int k) {
    const auto near = neighbours(m, i, j, k);
    const std::int32_t code = m.gr[static_cast<std::size_t>(near[neightbour - 1])].code;
    const bool enclosed =
        std::all_of(near.begin(), near.end(), [&](std::int64_t p) { return m.gr[static_cast<std::size_t>(p)].code == code; });
    if (enclosed) m.gr[static_cast<std::size_t>(n)].code = code;
  });
}

std::vector<std::int64_t> unassigned_candidates(const general_record& g, const mgrid_record& m) {
  std::vector<std::int64_t> nodes;
  for_each_candidate(g, m, [&nodes](std::int64_t n, int, int, int) { nodes.push_back(n); });
  return nodes;
}

std::string non_assign_text(const mgrid_record& m, const std::vector<std::int64_t>& nodes) {
  // Width of the code fields: 3, or the widest code written.
  int width = 3;
  for (std::int64_t n : nodes) {
    const auto [i, j, k] = node_indices(m, n);
    for (std::int64_t p : neighbours(m, static_cast<int>(i), static_cast<int>(j), static_cast<int>(k)))
      width = std::max(width, static_cast<int>(fmt_i(m.gr[static_cast<std::size_t>(p)].code, 0).size()));
  }
  std::string out = " " + fmt_i(static_cast<long long>(nodes.size()), 11) + "\n";
  out.reserve(out.size() + nodes.size() * static_cast<std::size_t>(11 + neightbour * width));
  for (std::int64_t n : nodes) {
    const auto [i, j, k] = node_indices(m, n);
    out += fmt_i(n + 1, 10);
    for (std::int64_t p : neighbours(m, static_cast<int>(i), static_cast<int>(j), static_cast<int>(k)))
      out += fmt_i(m.gr[static_cast<std::size_t>(p)].code, width);
    out += "\n";
  }
  return out;
}

void non_assigned(const general_record& g, const mgrid_record& m, console& screen) {
  const std::vector<std::int64_t> nodes = unassigned_candidates(g, m);
  screen.always(" non-assigned points , " + fmt_i(static_cast<long long>(nodes.size()), 11) + "\n");
  write_output_file(non_assign_file, non_assign_text(m, nodes), export_failure_texts());
}

}  // namespace quorvin
