#pragma once
// Electric moments of the molecule and the principal moments of inertia of its nuclei.
//
// Every electric moment is the nuclear part (the nuclear charges `charge` of the file times
// the monomial of the nuclear positions) minus the electronic part (the moment integrals
// summed against the real part of the density matrix pmatrix), taken about the coordinate
// origin, in atomic units (e bohr, e bohr^2, e bohr^3). The dipole points from the negative
// towards the positive charge. The electric moments use wfn.msmunu as work storage.

#include <array>
#include <ostream>

#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Electronic moment sum over mu, nu of Re P(mu, nu) <mu| x^ex y^ey z^ez |nu> about the origin.
double electronic_moment(const general_record& general, wfn_record& wfn, int ex, int ey, int ez);

// Molecular dipole (mux, muy, muz) and its length; for two-fragment wavefunctions (okcwv)
// also the dipoles of fragments A (atoms 0..ma-1, density pmatrixa) and B (the other atoms,
// pmatrixb) into the supermolecule record.
void dipole(const general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, double& mux,
            double& muy, double& muz, double& norm);

// Each atom's share of the molecular dipole about the origin into mux, muy, muz, mu of its
// record: charge times position minus the Mulliken-type share sum over its primitives mu of
// Re (P X)(mu, mu) (X the first-moment matrix); the shares add up to the molecular dipole.
void atomic_dipole(general_record& general, wfn_record& wfn);

// Second moments about the origin (nuclear minus electronic): the six components xx, yy, zz,
// xy, xz, yz; norm is set to 0. Stores the traceless tensor (the second-moment tensor minus a
// third of its trace on the diagonal, not scaled by 3/2) in general.traceless_qua.
void cartesian_quadrupole(general_record& general, wfn_record& wfn, double& qxx, double& qyy, double& qzz,
                          double& qxy, double& qxz, double& qyz, double& norm);

// The ten third moments about the origin in the order xxx, xxy, xxz, xyy, yyy, yyz, xzz, yzz,
// zzz, xyz. When out is given, writes them in Debye Angstrom^2 (times 2.54175 * 0.52917706^2)
// through "(6f15.4)" (six values, then four).
std::array<double, 10> cartesian_octapole(const general_record& general, wfn_record& wfn, std::ostream* out);

// Principal moments of inertia of the nuclei about general.center_mass (amu bohr^2) into
// general.inertie: the diagonal matrix of the eigenvalues in ascending order.
void inertia_axis(general_record& general);

}  // namespace quorvin
