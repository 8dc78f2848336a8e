#pragma once
// Electric moments of the molecule and the principal moments of inertia of its nuclei.
//
// Every electric moment is the nuclear part (the nuclear charges `charge` of the file times
// the monomial of the nuclear positions) minus the electronic part (the moment integrals
// summed against the real part of the density matrix pmatrix), taken about the coordinate
// origin, in atomic units (e bohr, e bohr^2, e bohr^3). The dipole points from the negative
// towards the positive charge. The electronic parts are summed pair by pair
// (integrals/pair_sums.hpp): no ngto x ngto matrix is formed.

#include <array>
#include <ostream>
#include <vector>

#include "integrals/pair_sums.hpp"
#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The electronic sums of the moment routines, taken from one pass over the pairs: total[0..8] the
// moments x, y, z, xx, yy, zz, xy, xz, yz of P about the origin, the first moments of the
// fragment densities (Pa, Pb), and shares[k][mu] = Re (P X_k)(mu, mu) of each primitive.
struct moment_sums {
  std::array<double, 9> total{};
  std::array<double, 3> fragment_a{}, fragment_b{};
  std::array<std::vector<double>, 3> shares;
};
// Appends to `request` the 9 moment terms of P and, with `fragments`, the 6 first moments of Pa
// and Pb; moment_sums_of reads them back from the sums, `first` being the index of the first.
void add_moment_terms(pair_sums_request& request, bool fragments);
moment_sums moment_sums_of(const pair_sums& sums, std::size_t first, bool fragments);

// Molecular dipole (mux, muy, muz) and its length; for two-fragment wavefunctions (okcwv)
// also the dipoles of fragments A (atoms 0..ma-1, density pmatrixa or the orbitals liste_moa)
// and B (the other atoms, pmatrixb or liste_mob) into the supermolecule record.
void dipole(const general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, double& mux,
            double& muy, double& muz, double& norm);
void dipole(const general_record& general, supermolecule_record& supermolecule, const moment_sums& sums,
            double& mux, double& muy, double& muz, double& norm);

void atomic_dipole(general_record& general, const wfn_record& wfn, const moment_sums& sums);

// Second moments about the origin (nuclear minus electronic): the six components xx, yy, zz,
// xy, xz, yz; norm is set to 0. Stores the traceless tensor (the second-moment tensor minus a
// third of its trace on the diagonal, not scaled by 3/2) in general.traceless_qua.
void cartesian_quadrupole(general_record& general, wfn_record& wfn, double& qxx, double& qyy, double& qzz,
                          double& qxy, double& qxz, double& qyz, double& norm);
void cartesian_quadrupole(general_record& general, const moment_sums& sums, double& qxx, double& qyy,
                          double& qzz, double& qxy, double& qxz, double& qyz, double& norm);

// The ten third moments about the origin in the order xxx, xxy, xxz, xyy, yyy, yyz, xzz, yzz,
// zzz, xyz. When out is given, writes them in Debye Angstrom^2 (times 2.54175 * 0.52917706^2)
// through "(6f15.4)" (six values, then four).
std::array<double, 10> cartesian_octapole(const general_record& general, wfn_record& wfn, std::ostream* out);

// Principal moments of inertia of the nuclei about general.center_mass (amu bohr^2) into
// general.inertie: the diagonal matrix of the eigenvalues in ascending order.
void inertia_axis(general_record& general);

}  // namespace quorvin
