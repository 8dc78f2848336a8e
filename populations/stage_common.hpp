#pragma once
// Steps that the population drivers (hybrid, numerical and cube input) share: the QTAIM atomic
// partition of the nodes, the rescaling of the atomic contributions with the bond polarities,
// and the basin count the table and the grid agree on. The symmetry means of the basin results
// are those of basin_groups.hpp.

#include "fieldgrid/node_kernels.hpp"
#include "populations/basin_groups.hpp"
#include "populations/populations.hpp"

namespace quorvin {


// The QTAIM atomic codes mgrid.gr[n].coder: read from the density basin file mgrid.filerbas when
// it names a readable file, otherwise built by the basin subsystem (`services`), with
// general.okelf cleared while they are built and restored afterwards when `elf_off`. False
// (with a notice) when neither is available.
bool atomic_partition(general_record& general, mgrid_record& mgrid, qct_record& qct, console& screen,
                      report_file& report, const population_services& services, bool elf_off);

// Rows 1..nbas of qct.atom_contrib (columns 1..natoms) rescaled so that each adds up to its
// basin's population, and the bond polarities (own share minus the others' over the
// population; 0 for a basin without electrons) of the kept basins.
void scale_contributions(qct_record& qct, int nbas, int natoms);

// Node kernels of the spin, orbital and frontier node values (the per-axis tables of the grid
// stage must exist).
grid_kernels population_kernels(const general_record& g, const wfn_record& w, const mgrid_record& m);

// Tables of basins 0..nbas + 1 by atoms 0..natoms + 1, zeroed.
std::vector<std::vector<double>> basin_atom_table(int nbas, int natoms);

}  // namespace quorvin
