#pragma once
// Grid construction: the box and step presets around a molecule (make_grid), the per-node
// arrays (initial_grid), the cell data derived from the step vectors (cell_specifications) and
// the per-atom defaults shared with the cube reader.

#include <functional>
#include <string>
#include <vector>

#include "grid/memory_log.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Pseudopotential atoms found while the per-atom defaults were applied, in order of discovery:
// core-electron count, 0-based atom index and atomic number. The run driver hands them to the
// pseudopotential core-density builder.
struct pseudo_atoms {
  std::vector<int> pcore;
  std::vector<int> icore;
  std::vector<int> zcore;
  std::size_t size() const { return pcore.size(); }
};

// Box margin of a `sizebox` preset (bohr): low 5, medium 6, large 7, vlarge 8, Vlarge 10;
// any other name leaves `current` unchanged.
double box_margin(const std::string& sizebox, double current);

// Step h of a `sizegrid` preset (x and z; the y extent is divided by h + 0.001):
// vlow 0.175, low 0.125, medium 0.1, enhanced 0.085, high 0.075, vhigh 0.05; 0 for another name.
double grid_step(const std::string& sizegrid);

// Per-atom defaults of the analysis for atom `index` (0-based): mass from the element table,
// radius, eradius, core fields and, with `pseudo:`, the pseudopotential core count (appended to
// `list`). zeff_no_core is the effective core charge given to a pseudopotential atom whose core
// count is 0 (0.1 for a wavefunction grid, 0.0001 for cube atoms). Stops the run on a
// pseudopotential core count that is not an integer in 0..z-1.
void atom_defaults(const general_record& g, atom& a, int index, double zeff_no_core, pseudo_atoms& list);

// Lays the grid around the nuclei of a wavefunction run: box = atoms +/- limitbox (or the user
// edges of `param_edge`), odd node counts from the step preset, origin at the box minimum;
// checks the memory plan of the run against the memory the process can still take
// (`check_plan`, the run driver's plan of every phase, called with the name of the laid grid,
// "the grid of <npxyz> nodes"; when empty, check_memory_plan of grid_memory_plan), allocates the
// per-node arrays (initial_grid) and applies the per-atom defaults. Returns the pseudopotential
// atoms. Stops the run on a bad user edge, a box extent below 0.5 bohr, an unknown step preset or
// a run too large for the memory.
pseudo_atoms make_grid(general_record& g, wfn_record& w, mgrid_record& m, console& screen, memory_log& memory,
                       const std::function<void(const std::string&)>& check_plan = {});

// Bytes of the per-node arrays a run holds on a grid of npxyz nodes: the node indices, basin
// codes, field and density grids and the arrays of its field (sign(lambda2) rho of NCI, aNCI and
// the density with the dual descriptor, the ELFx fraction). The per-node primitive lists are not
// counted: beyond their own budget they are not stored (fieldgrid/screening.hpp).
double grid_memory_plan(const general_record& g, const mgrid_record& m);

// Allocates (logged) ix, iy, iz, gr, grf, grex (ELFx with a wavefunction) and grho (unless the
// field is the density) for npxyz nodes, reusing an array only when it already has that size,
// clears the codes of a new gr and fills the 0-based node indices; prints
// " Grid Initialisation... Done." unless quiet.
void initial_grid(const general_record& g, mgrid_record& m, console& screen, memory_log& memory);

// Derives the cell data from npx, npy, npz, sx, sy, sz and the origin: sc, sc_cubic, npxyz,
// step lengths, edges, angles, volume factor, cell volume, dv, the analysis box (bounding box of
// the eight cell corners), the orthogonal frame and the coarse-grid switch okdisablecp; prints
// the grid-type banner unless the run evaluates points only.
void cell_specifications(general_record& g, mgrid_record& m, console& screen);

}  // namespace quorvin
