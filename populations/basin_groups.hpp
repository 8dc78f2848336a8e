#pragma once
// Symmetry-equivalent basins and the group means of their results.
//
// The basin stage groups the basins that the symmetry of the molecule makes equivalent
// (qct.group, 1..qct.current_group). Every basin is integrated on its own nodes; the results of
// the members of a group are then replaced by the group's mean, so that equivalent basins print
// equal values while the sums over the basins (the electron count, the spin, the condensed
// Fukui totals) stay those of the raw values. Pairs of basins are equivalent when their two
// groups match (in either order) and their attractor distances agree; their pair results (the
// delocalisation indices, the IQA pair energies) get the mean of their class.
//
// Every path that prints a per-basin or per-pair quantity (the three population drivers, the
// covariance analysis, the moments, the IQA stage) takes its groups and means from here.
//
// Index bases: basin codes 1..nbas (entry 0 of every table unused).

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "state/qct.hpp"

namespace quorvin {

struct basin_symmetry {
  int nbas = 0;
  bool groups = false;     // the basin stage grouped equivalent basins
  std::vector<int> group;  // group key of each basin (its own code when there are no groups)
  std::vector<int> rep;    // the lowest-numbered member of each basin's group
};

// The groups of qct.group when the basin stage made them (qct.current_group > 0 and a group for
// every basin) and domains are not selected (`select_domain` false); otherwise every basin is
// its own group. A basin whose group number lies outside 1..current_group stands alone.
basin_symmetry symmetry_of(const qct_record& qct, int nbas, bool select_domain);

// Replaces v[b] of every basin by the mean of v over the members of its group that are counted
// (counted[b] != 0), 0 when none is.
void group_mean(const basin_symmetry& sym, const std::vector<std::uint8_t>& counted, std::vector<double>& v);

// Classes of basin pairs that receive one averaged pair value: ordered pairs (i, j), i != j,
// whose basins belong to the same two symmetry groups (in either order) and whose squared
// attractor distances agree within 0.01 bohr^2 with the first pair of the class (pairs visited
// row by row). Pairs whose attractors are 0.1 bohr apart or closer are never averaged (class 0).
// Returns class[i][j] (0 = alone); without symmetry groups every pair is alone.
std::vector<std::vector<int>> pair_classes(const qct_record& qct, const basin_symmetry& sym);

// Replaces the entries of every class of m (both triangles) by their mean. With `counted`, only
// the pairs of two counted basins take part, and only they receive the mean.
void average_pairs(const std::vector<std::vector<int>>& classes, std::vector<std::vector<double>>& m,
                   const std::vector<std::uint8_t>* counted = nullptr);

// The kept basins (bas[b].keep) of 0..nbas as a counted mask.
std::vector<std::uint8_t> kept_basins(const qct_record& qct, int nbas);

// v[b] of the kept basins 1..nbas replaced by the group means over the kept members (qct.group
// as the basin stage left it; domain selections keep their groups, the basins left out take no
// part). Entries of basins without `keep` stay as they are. v has nbas + 1 entries.
void basin_group_means(const qct_record& qct, int nbas, std::vector<double>& v);

// The same for the listed fields of the basin table.
void basin_group_means(qct_record& qct, int nbas, std::initializer_list<double basin::*> fields);

// A pair matrix of the basins 1..nbas ((nbas + 1) x (nbas + 1), row and column 0 unused) made
// symmetric under the groups: the entries of every class of equivalent pairs of kept basins by
// their mean, the diagonal entries by the group means of the kept basins. Sums over the whole
// matrix are kept.
void pair_group_means(const qct_record& qct, int nbas, std::vector<std::vector<double>>& m);

}  // namespace quorvin
