#pragma once
// How the IQA terms see the basins of a run: their symmetry groups (basin_symmetry, symmetry_of,
// group_mean, pair_classes and average_pairs of populations/basin_groups.hpp, shared with the
// population results) and the nucleus attached to each basin. Every basin is integrated on its
// own points; the members of a group then all receive the group's mean. Equivalent basins thus
// get equal terms while the basin terms keep adding up to the molecule's (a copy of one member's
// value would repeat its quadrature error).
//
// Index bases: basin codes 1..nbas (entry 0 of every table unused), nuclei 0-based.

#include <vector>

#include "populations/basin_groups.hpp"
#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Nucleus of each basin: the nucleus nearest to the basin's attractor when it lies within
// `radius` bohr of it, -1 for basins without one (valence domains, non-nuclear attractors).
std::vector<int> basin_nuclei(const general_record& g, const qct_record& qct, int nbas, double radius);

// The nucleus nearest to each basin's attractor (-1 only without atoms).
std::vector<int> nearest_nuclei(const general_record& g, const qct_record& qct, int nbas);


}  // namespace quorvin
