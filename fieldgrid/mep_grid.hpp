#pragma once
// The molecular electrostatic potential on the grid of a wavefunction run:
//   V(r) = sum_A charge_A / |r - R_A| - sum_mu,nu Re P(mu, nu) <mu| 1/|r' - r| |nu>
// (hartree per unit charge), at every node whose stored density exceeds 0.0005; the other nodes
// hold 0. The potential at a node is the point MEP of integrals/potential.hpp (exact nuclear-
// attraction integrals of every primitive pair, the file's nuclear charges, double-precision
// sums) at the node's single-precision position, rounded once to single precision.

#include <cstdint>

#include "grid/memory_log.hpp"
#include "integrals/potential.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Nodes whose stored density exceeds this value (bohr^-3) get the potential.
inline constexpr double mep_density_cut = 0.0005;

// Fills grf with the potential from `table` at the nodes where grho > mep_density_cut and 0 at
// the others, in parallel on general.nbproc threads (each node written once by the thread that
// computes it; the values do not depend on the thread count). Prints the count of those nodes
// followed by " points will be  considered." on the screen (also in quiet runs), and draws a
// progress bar with general.oktimer. Returns the count. grho must hold the density of the grid.
std::int64_t mep_grid_values(const general_record& general, mgrid_record& mgrid, const mep_table& table,
                             console& screen);

// The MEP block of the grid-field driver: the density grid with its cube (through
// make_wfn_grid_rho with ok_do_density_cube set), the names of the MEP visualisation script
// (filesyntype 0 = base name + "_mep", 1 = base name + "_rho.cube", 2 = the field cube), and
// the potential on the grid.
void make_mep_grid(general_record& general, wfn_record& wfn, mgrid_record& mgrid, console& screen, memory_log& memory);

}  // namespace quorvin
