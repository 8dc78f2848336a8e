#pragma once
// One-electron integrals over primitive pairs and the molecular properties built on them,
// as the wavefunction load calls them.
//
// INTERFACE ONLY FOR NOW: the implementations in one_electron.cpp are placeholders, to be
// filled by the one-electron-integrals work. Until then every routine leaves its outputs
// untouched, except `overlap` with all shifts 0 and code 0, which fills smunu from the
// analytic primitive overlap of the wavefunction subsystem so that the load can form the
// orbital norms.

#include <ostream>

#include "state/general.hpp"
#include "state/run_state.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Overlap of every primitive pair with the extra Cartesian powers ix, jx (x), iy, jy (y),
// iz, jz (z) added to the first and second primitive; code 0 stores the three-dimensional
// product in wfn.smunu, codes 1, 2, 3 only the x, y or z factor. Needs the pair tables.
void overlap(const general_record& general, wfn_record& wfn, int ix, int jx, int iy, int jy, int iz,
             int jz, int code);

// Orbital overlaps smo(i, j) = sum over mu, nu of c_i(mu) c_j(nu) smunu(mu, nu) (allocates smo).
void mo_overlap(wfn_record& wfn);

// Inertia tensor of the nuclei about center_mass, diagonalised into general.inertie.
void inertia_axis(general_record& general);

// Molecular dipole (atomic units): nuclear sum minus the density-weighted first moments;
// for two-fragment runs (okcwv) also the fragment dipoles of the supermolecule record.
void dipole(run_state& s, double& mux, double& muy, double& muz, double& norm);

// Cartesian quadrupole components xx, yy, zz, xy, xz, yz and a norm; stores the traceless
// tensor in general.traceless_qua.
void cartesian_quadrupole(run_state& s, double& qxx, double& qyy, double& qzz, double& qxy,
                          double& qxz, double& qyz, double& norm);

// Mulliken populations and charges per atom (and spin densities at open-shell levels),
// written to the report when it is open (report may be null).
void mulliken(run_state& s, std::ostream* report);

// Atomic dipoles mux, muy, muz, mu of every atom.
void atomic_dipole(run_state& s);

}  // namespace quorvin
