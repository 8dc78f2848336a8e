#pragma once
// Molecular centres and totals from the atom list: centre of nuclear charge,
// centre of mass, fragment centres of a supermolecule, the electron count used
// as the shape-function divisor, and the dipole of a density grid.
//
// Positions in bohr, dipoles in atomic units (charge times bohr). Every
// division by a sum of charges or masses is guarded by a 1e-10 term, so an
// atom list of zero total gives a zero centre.

#include <array>

#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/supermolecule.hpp"

namespace quorvin {

// center_charge = sum z_i r_i / (sum z_i + 1e-10), weighted by the integer
// atomic numbers z (not `charge`); (0, 0, 0) without atoms.
void cdc(general_record& general);

// center_mass = sum m_i r_i / (sum m_i + 1e-10); (0, 0, 0) without atoms.
void cdm(general_record& general);

// Centres of mass of fragment A (atoms 0 .. ma-1) and B (atoms ma .. natoms-1)
// into cdma*, cdmb*; an empty fragment gets (0, 0, 0). ma is taken within 0 .. natoms.
void cdm_ab(const general_record& general, supermolecule_record& supermolecule);

// 1-based index of the last atom (in atom order) whose nucleus lies within atom_distance of the
// point (bohr), 0 when none.
int search_atom(const general_record& general, double x, double y, double z);

// total_charge when it is positive, otherwise sum of the atomic numbers + cond * dv.
double numerical_charge(const general_record& general, const mgrid_record& mgrid);

// Dipole of the nuclei (weighted by `charge`) and of the grid field taken as
// electron density: mu = sum_i charge_i r_i - dv sum_n grf(n) r(n), with the
// node coordinates r(n) in single precision exactly as grx, gry, grz give them;
// returns (mux, muy, muz, norm).
std::array<double, 4> numerical_dipole(const general_record& general, const mgrid_record& mgrid);

}  // namespace quorvin
