#pragma once
// Orbital-resolved condensations of the populations: the condensed frontier-orbital (Fukui)
// values of the basins and the assembly of the orbital contributions.
//
// Condensed frontier sums: per basin, the weighted partial density of the orbitals begin..fin
// (`rhox` node kernel: occ' w norm^2 |phi|^2) summed over every second node (node numbers 0, 2,
// 4, ... in 0-based numbering), nodes of basins without `keep` left out; the basin value is dv
// times its sum (the grid is sampled at half its nodes, with the cell volume only). When the
// kept basins' values add up to t with 0.8 < |t| < 1 they are rescaled by 1/(t + 1e-10 + 1e-7),
// so a frontier orbital sampled this way adds up to 1.

#include <vector>

#include "fieldgrid/node_kernels.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Sums of rhox(begin..fin) over the even nodes of kept basins, indexed by basin code 0..nbas.
// Independent of the thread count.
std::vector<double> condensed_frontier_sums(const grid_kernels& k, const mgrid_record& m, const qct_record& qct, int begin,
                                            int fin, int nthreads);

// Basin values dv * sums[i] of the kept basins 1..nbas (0 for the others and for entry 0), with
// the rescaling window applied.
std::vector<double> condensed_frontier_values(const std::vector<double>& sums, const qct_record& qct, int nbas, double dv);

}  // namespace quorvin
