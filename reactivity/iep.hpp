#pragma once
// Interaction energy potential (IEP) of two or more fragments in one structure.
//
// Electronic part. Orbitals i and j of different fragments (f(i) != f(j)) are coupled by
//     h(i, j) = 1/2 w_i w_j [ (e_i + e_j) S_ij - sum_a Z_a V^a_ij ],
// S_ij = <phi_i|phi_j> the orbital overlap, V^a_ij = <phi_i| 1/|r - R_a| |phi_j> the
// nuclear attraction of nucleus a (charge Z_a) over the whole primitive basis (every primitive
// pair, exact integrals), e the orbital energies (hartree), w the Fukui weights; orbitals of one
// fragment are not coupled. Elements below 1e-8 in magnitude are dropped; the kept elements are
// orthogonalised to second order in the orbital overlap,
//     h2 = (1 - O'/2) h (1 - O'/2)   (O' = S without its diagonal),
// elements dropped from h staying 0 in h2, and h2 is diagonalised: the IEP is the sum of its
// n = min(floor(nbe / 2), N) lowest eigenvalues, nbe the weighted electron count.
//
// Repulsion term: sum over the ordered pairs of atoms of different fragments of
// e(Z_a) e(Z_b) / (r_ab + 2e-10), e the element values of "repulsive.txt".
//
// Orbitals and atoms are 0-based; fragment codes are the numbers of the input file.

#include <array>
#include <vector>

#include "reactivity/repulsion.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The IEP from the orbital matrices: overlap s (N x N, the matrix O of the orthogonalisation
// as well) and total nuclear attraction v = sum_a Z_a V^a (N x N), with the orbital energies,
// weights and fragment codes (N entries each) and the weighted electron count nbe.
double iep_of_orbital_matrices(const square_matrix<double>& s, const square_matrix<double>& v,
                               const std::vector<double>& energy, const std::vector<double>& w,
                               const std::vector<int>& mo_code, double nbe);

// Total nuclear attraction sum_a Z_a <mu| 1/|r - R_a| |nu> of every primitive pair (both
// triangles) for the atoms of `molecule` (positions, charges) on `threads` threads; the atoms
// are added in their order whatever the thread count.
square_matrix<double> nuclear_attraction_matrix(const general_record& molecule, const wfn_record& wfn,
                                                int threads);

// The electronic IEP of the structure in `molecule` and `wfn`: the orbital coefficients creim,
// energies and weights of wfn.mos, and the orbital overlap wfn.smo (built by overlap and
// mo_overlap for the same geometry). mo_code holds one fragment code per orbital.
double iep_react(const general_record& molecule, const wfn_record& wfn, double nbe, const std::vector<int>& mo_code,
                 int threads);

// Repulsion term of the atoms of `molecule` at their positions (at_code: one fragment code per
// atom; the atomic numbers z select the element values).
double coulomb(const general_record& molecule, const std::vector<int>& at_code, const repulsion_table& table);

// Centre of mass (bohr) of the atoms of fragment k: sum m_a R_a / (sum m_a + 2e-10); (0, 0, 0)
// when no atom carries the code.
std::array<double, 3> cdmr(const general_record& molecule, const std::vector<int>& at_code, int k);

// Values scaled to the range 0 to 1 over the path: (x - min) / (max + 1e-10 - min), so the
// largest value maps just below 1 and equal values give 0.
std::vector<double> normalised_path(const std::vector<double>& values);

}  // namespace quorvin
