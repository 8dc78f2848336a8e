#pragma once
// The basin phase of a run: every grid node gets the code of its basin, the basin table is
// filled and the basin files are written; then the symmetry groups of the basins, their core
// (beta) radii, and on request the QTAIM atoms of the density on the same grid.
//
// Index bases: codes and per-basin tables are indexed by code (0 = not assigned, basins
// 1..mgrid.nbas); atoms are 0-based in memory and numbered from 1 in labels and codes of the
// atomic partition (coder 1..natoms). Results are the same on any number of threads.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Assigns every grid node to a basin by the method of general.algo (threshold
// general.thresh_assign, distance general.cp_distance). Attractors: the nuclei for the density
// and the Fukui functions f+ and f-, otherwise the critical-point list mgrid.filecp. Sets the
// codes of mgrid.gr, mgrid.nbas and qct.bas (positions, labels, trust radii, attached atomic
// numbers, attractor nodes, volumes), the step settings of qct, general.condrho and the phase
// clocks general.oendassign0/oendassign; writes the basin file mgrid.filebas, the basin and
// synaptic cubes and, for ELF, the five per-type cubes (names in mgrid.filesyntype); handles
// `noh` (protonated basins emptied, "_withoutH" cubes, mgrid.filesyn renamed) and
// `select_domain:` (qct.bas[b].keep). With `num_gradient` the fields of this phase are taken
// from the grid spline. `check_plan` (may be empty) is called with the node count of the sorted
// list before the list is allocated: the run driver checks its memory plan there.
void assign_grid(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, qct_record& qct,
                 const cube_record& cube, report_file& report, console& screen,
                 const std::function<void(std::int64_t)>& check_plan = {});

// Symmetry groups of the basins 1..number_symm from the distances between their attractors
// (qct.basin_distance, qct.group, qct.symm, qct.current_group), the listing on the screen and in
// the report, the mean volume of every group; in density runs a group joining different elements
// dissolves the grouping (every basin its own group, listed again).
void domain_symmetry(const general_record& general, qct_record& qct, report_file& report, console& screen,
                     int number_symm);
// The grouping alone: every basin starts as its own group; two basins join when their columns of
// attractor distances pair up within 0.02 bohr.
void assign_distance(const general_record& general, qct_record& qct, report_file& report, console& screen,
                     int number_symm);

// Beta radius of every basin: the radius (steps of 0.001 bohr, up to 4 bohr) of the first sphere
// around the attractor that reaches a node of another basin or the edge of an ordinary grid,
// divided by sqrt(3); 0 when every sphere stays inside. Measured on the representative of each
// symmetry group and copied to the other members. Also sets the attractor nodes qct.bas[b].i, j, k
// (nearest node, inside the grid). Prints the table with `print`.
void find_beta_cube(const general_record& general, const mgrid_record& mgrid, qct_record& qct, report_file& report,
                    console& screen);
// Beta radius of basin `code` alone (bohr).
double radius_beta(const general_record& general, const mgrid_record& mgrid, const qct_record& qct, int code);

// Nodes of the cube of half-width k around node (io, jo, ko), di slowest and dk fastest, centre
// included, not clipped to the grid; none for k < 0.
std::vector<std::array<int, 3>> get_neighbors_cube(int io, int jo, int ko, int k);

// QTAIM atoms of the density grid mgrid.grho on the same grid: spheres of the atoms' radii seed
// the codes, near-grid walks up the density give every node above thresh_assign the atom its walk
// reaches, and every node then takes the nearest coded interior node within six nodes. Writes
// mgrid.gr[n].coder (0..natoms), qct.bas_at (entries 1..natoms: nucleus, symbol, radius, volume)
// and the "sum. ... % assigned." line of the report. The caller runs the source analysis when asked.
void assign_grid_contrib(const general_record& general, mgrid_record& mgrid, qct_record& qct, report_file& report);

}  // namespace quorvin
