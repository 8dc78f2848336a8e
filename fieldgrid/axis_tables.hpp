#pragma once
// Per-axis primitive tables of the grid stage.
//
// The grid of a wavefunction run has its axes along x, y and z, and a Cartesian primitive is
// the product of one factor per axis. The factor of every primitive, with its first and second
// derivatives, is tabulated once at the node coordinates of each axis (wfn.gpmux .. gd2pmuz);
// the value of primitive mu at node (i, j, k) is then gpmux(i, mu) * gpmuy(j, mu) * gpmuz(k, mu)
// and its derivatives are products of the same kind, with no exponential at the node.
// Entries (d = coordinate - nucleus, l the power on the axis, E = exp(-min(alfa d^2, 100))):
//   value d^l E + 1e-10; first derivative (l - 2 alfa d^2) d^(l-1) E + 1e-10; second
//   derivative (l^2 - (4 alfa d^2 + 1) l + 2 alfa d^2 (2 alfa d^2 - 1)) d^(l-2) E + 1e-10
//   (wavefunction/primitives.hpp). Node and primitive indices are 0-based.
// The axis coordinates start at the grid origin and grow by the diagonal step components
// sx[0], sy[1], sz[2] (repeated addition), so the tables describe the nodes of the grid.

#include "grid/memory_log.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Builds the nine primitive tables (each allocation logged under its own name, "gpmux" ..
// "gd2pmuz", 8 bytes per entry) and, when general.ncore is not 0, the core-density value tables.
// Existing tables are replaced (their release is not logged). Ends the run when the grid's axes
// do not lie along x, y and z (a cube grid with oblique steps cannot be tabulated per axis).
void rho_derivative(const general_record& g, wfn_record& w, const mgrid_record& m, memory_log& memory);

// Core-density value tables gpmu_edf_x, _y, _z of the primitives of wfn.gto_edf (not logged).
void rho_edf_derivative(const general_record& g, wfn_record& w, const mgrid_record& m);

// Releases the nine primitive tables, logging each release under its name (end of the run).
void release_axis_tables(wfn_record& w, memory_log& memory);

}  // namespace quorvin
