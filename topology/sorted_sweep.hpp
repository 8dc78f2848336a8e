#pragma once
// What the two sorted sweeps (off-grid paths and the mixed scheme) share: the list of candidate
// nodes in decreasing field order, the indicative density total, the screen lines around the
// sweep and the refinement passes after it.

#include <cstdint>
#include <vector>

#include "numerics/sorting.hpp"
#include "topology/assignment.hpp"

namespace quorvin {

// Candidate nodes: listed value >= thresh_assign, interior ones unless the cell is periodic,
// sorted by decreasing field value and increasing node number. The listed value is the field, or
// the frontier fraction grex of ELFx runs when `frontier` is set and grex exists; the order is
// always that of the field, which the paths ascend (in the order of grex a path would seldom find
// the nodes above it settled). Also returns the
// indicative density total over the listed nodes, or over every node with `all_nodes`.
struct sorted_candidates {
  std::vector<value_node> list;
  double density_total = 0.0;  // sum of rho * dv; < 0 when the run has no density on the grid
};
sorted_candidates list_candidates(const assignment& a, bool frontier, bool all_nodes);

// The lines before the sweep: the indicative density total (when it exceeds 0.01), the count of
// sorted nodes; stamps general.oendassign0 before sorting and prints the banner after it.
void sweep_opening(assignment& a, sorted_candidates& c);
// The lines after the sweep; stamps general.oendassign.
void sweep_closing(assignment& a);

// Number of listed nodes of every code 0..nbas.
std::vector<std::int64_t> listed_counts(const assignment& a, const std::vector<value_node>& list);
// `reassign` for every listed node still unassigned, from the codes as they stood before the pass.
void reassign_listed(assignment& a, const std::vector<value_node>& list);

}  // namespace quorvin
