#pragma once
// How the IQA terms see the basins of a run: their symmetry groups (each group computed once, on
// its lowest-numbered member, and copied to the others) and the nucleus attached to each basin.
//
// Index bases: basin codes 1..nbas (entry 0 of every table unused), nuclei 0-based.

#include <vector>

#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

struct basin_symmetry {
  int nbas = 0;
  bool groups = false;     // the basin stage grouped equivalent basins
  std::vector<int> group;  // group key of each basin (its own code when there are no groups)
  std::vector<int> rep;    // representative of each basin's group: its lowest-numbered member
  bool representative(int b) const { return rep[static_cast<std::size_t>(b)] == b; }
};

// The groups of qct.group when the basin stage made them (qct.current_group > 0 and a group for
// every basin) and domains are not selected; otherwise every basin is its own group.
basin_symmetry symmetry_of(const qct_record& qct, int nbas, bool select_domain);

// Nucleus of each basin: the nucleus nearest to the basin's attractor when it lies within
// `radius` bohr of it, -1 for basins without one (valence domains, non-nuclear attractors).
std::vector<int> basin_nuclei(const general_record& g, const qct_record& qct, int nbas, double radius);

// The nucleus nearest to each basin's attractor (-1 only without atoms).
std::vector<int> nearest_nuclei(const general_record& g, const qct_record& qct, int nbas);

// Basins 1..n of a run: mgrid.nbas bounded by the basin table.
int iqa_basin_count(int nbas, const qct_record& qct);

}  // namespace quorvin
