#pragma once
// How the IQA terms see the basins of a run: their symmetry groups and the nucleus attached to
// each basin. Every basin is integrated on its own points; the members of a group then all
// receive the group's mean. Equivalent basins thus get equal terms while the basin terms keep
// adding up to the molecule's (a copy of one member's value would repeat its quadrature error).
//
// Index bases: basin codes 1..nbas (entry 0 of every table unused), nuclei 0-based.

#include <cstdint>
#include <vector>

#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

struct basin_symmetry {
  int nbas = 0;
  bool groups = false;     // the basin stage grouped equivalent basins
  std::vector<int> group;  // group key of each basin (its own code when there are no groups)
  std::vector<int> rep;    // the lowest-numbered member of each basin's group
};

// The groups of qct.group when the basin stage made them (qct.current_group > 0 and a group for
// every basin) and domains are not selected; otherwise every basin is its own group.
basin_symmetry symmetry_of(const qct_record& qct, int nbas, bool select_domain);

// Replaces v[b] of every basin by the mean of v over the members of its group that are counted
// (counted[b] != 0), 0 when none is.
void group_mean(const basin_symmetry& sym, const std::vector<std::uint8_t>& counted, std::vector<double>& v);

// Nucleus of each basin: the nucleus nearest to the basin's attractor when it lies within
// `radius` bohr of it, -1 for basins without one (valence domains, non-nuclear attractors).
std::vector<int> basin_nuclei(const general_record& g, const qct_record& qct, int nbas, double radius);

// The nucleus nearest to each basin's attractor (-1 only without atoms).
std::vector<int> nearest_nuclei(const general_record& g, const qct_record& qct, int nbas);


}  // namespace quorvin
