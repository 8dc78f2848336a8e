#pragma once
// Electrostatic potentials from the wavefunction: the nuclear-attraction integrals
// <mu| 1/|r - C| |nu> of primitive pairs at a point C, the electronic (Hartree) potential of
// the density, the orbital-pair potentials, and the molecular electrostatic potential (MEP)
//   V(C) = sum_A charge_A / sqrt(|C - R_A|^2 + 1e-10) - sum_mu,nu Re P(mu, nu) <mu| 1/|r - C| |nu>,
// with the nuclear charges `charge` of the file (effective core charges included).
//
// The integrals are exact for every pair of primitives up to h functions: the Hermite
// expansion of each pair (integrals/hermite.hpp) is carried with every auxiliary Boys order
// up to the pair's total power. Primitives that share an atom and an exponent form a shell;
// the Gaussian product, its Hermite expansion and the Boys values are shared by all the
// primitive pairs of two shells.
//
// Positions in bohr, potentials in atomic units (hartree per unit charge), 0-based indices.
//
// Use: build a `coulomb_pairs` (and for MEP values a `mep_table`) once per wavefunction, then
// evaluate at any number of points from any number of threads: the evaluators read the
// tables only and write only their own outputs; mesp and hartree_potential_wfn with code 0
// keep their scratch on the stack and allocate nothing. Rebuild the tables whenever the primitives, the geometry or the density matrix
// change. The record-taking overloads build the tables at every call: for a few points only.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Primitive pairs grouped by shells, with their Hermite expansions, for potential integrals.
// Shell pairs whose every primitive pair is negligible at every point are left out: the bound
// of |<mu| 1/|r-C| |nu>| over all C, divided by sqrt(<mu|mu> <nu|nu>), is below 1e-15.
struct coulomb_pairs {
  struct shell {
    double alfa = 0.0;
    double centre[3] = {0.0, 0.0, 0.0};
    int lmax[3] = {0, 0, 0};  // highest power on each axis
    int ltot = 0;             // highest total power
    int first = 0, count = 0; // its primitives: prims[first .. first+count-1] (ascending)
  };
  struct pair {
    int s1 = 0, s2 = 0;       // shells, s1 <= s2
    int l = 0;                // ltot of s1 + ltot of s2
    double p = 0.0;           // exponent sum
    double centre[3] = {0.0, 0.0, 0.0};  // product centre P
    std::size_t e = 0;        // expansion tables of x, y, z in `e`, one after the other
  };
  int ngto = 0;
  std::vector<shell> shells;
  std::vector<int> prims;                  // primitive indices, shell after shell
  std::vector<std::array<int, 3>> powers;  // powers of each primitive (by primitive index)
  std::vector<pair> pairs;
  std::vector<double> e;                   // E(i, j, t) tables (integrals/hermite.hpp layout)
};

coulomb_pairs build_coulomb_pairs(const general_record& general, const wfn_record& wfn);

// Electron-nucleus energy -sum over nuclei A of charge_A sum over mu, nu of Re P(mu, nu)
// <mu| 1/|r - R_A| |nu>, over the shell pairs of build_coulomb_pairs (the same screening)
// formed one at a time and contracted with the density (the stored matrix or the orbitals,
// integrals/density_source.hpp): memory linear in the number of primitives, time the number of
// shell pairs kept times the number of nuclei. On `threads` threads; the result does not depend
// on their number.
double electron_nucleus_energy(const general_record& general, const wfn_record& wfn, int threads);

// Nuclear-attraction integral <mu| 1/|r - C| |nu> of two primitives at C (direct evaluation).
double nuclear_attraction(const general_record& general, const wfn_record& wfn, int mu, int nu, double xp,
                          double yp, double zp);

// The integrals <mu| 1/|r - C| |nu> of every pair mu <= nu at C into out(mu, nu) (upper
// triangle; the lower triangle and the pairs left out of the table are 0). out is resized to
// ngto x ngto when needed.
void coulomb_overlap(const coulomb_pairs& pairs, double xp, double yp, double zp, square_matrix<double>& out);
// The same into wfn.csmunu.
void coulomb_overlap(const general_record& general, wfn_record& wfn, double xp, double yp, double zp);

// Electronic potential sum: sommec = sum over all mu, nu of Re P(mu, nu) <mu| 1/|r - C| |nu>
// (positive; the electronic potential is -sommec). sommex (up to nmol * nmol entries) is
// zeroed; with code 1 entry i * nmol + j, i <= j, receives the Coulomb potential at C of the
// orbital product phi_i phi_j: sum over mu, nu of Re(c_i(mu) c_j(nu)) <mu| 1/|r - C| |nu>
// (c = creim, not conjugated); the entries j < i stay 0. Any other code leaves sommex zero
// (it may then be empty). Allocates only for code 1. Throws std::invalid_argument when code
// is 1 and sommex is shorter than nmol * nmol.
void hartree_potential_wfn(const coulomb_pairs& pairs, const wfn_record& wfn, double xp, double yp, double zp,
                           double& sommec, std::span<double> sommex, int code);
void hartree_potential_wfn(const general_record& general, const wfn_record& wfn, double xp, double yp,
                           double zp, double& sommec, std::span<double> sommex, int code);

// The Hermite expansions of every primitive pair of a coulomb_pairs table written out term by
// term, for evaluations at many points: per primitive pair (each unordered pair once) its terms,
// an index into the Hermite integrals of its shell pair and a coefficient that includes the
// pair's weight (2 off the diagonal, 1 on it) and 2 pi / p.
struct flat_coulomb_pairs {
  struct prim_pair {
    int mu = 0, nu = 0;
    std::uint32_t first = 0, count = 0;  // its terms: index[first .. first+count-1], coef[...]
  };
  std::vector<std::uint32_t> shell_pair_first;  // shell pair s owns prims[first[s] .. first[s+1])
  std::vector<prim_pair> prims;
  std::vector<std::uint16_t> index;
  std::vector<double> coef;
};
flat_coulomb_pairs flatten(const coulomb_pairs& pairs);

// The electronic potential sum of hartree_potential_wfn (sommec, code 0) together with, for each of
// the out.size() vectors a_v (ngto entries each, one after the other in `a`), the potential energy
// of the product density a_v a_v^T at C: out[v] = sum over mu, nu of a_v(mu) a_v(nu)
// <mu| 1/|r - C| |nu>. With a_v(mu) = sum_i n_i psi_i(r) c_i(mu) this is the exchange potential
// sum over i, j of n_i n_j psi_i(r) psi_j(r) V_ij(C) at C = r. `flat` is flatten(pairs). No
// allocation. Throws std::invalid_argument when `a` holds fewer than out.size() * ngto entries.
void rank_one_potentials(const coulomb_pairs& pairs, const flat_coulomb_pairs& flat, const wfn_record& wfn,
                         double xp, double yp, double zp, double& sommec, std::span<const double> a,
                         std::span<double> out);

// sum over the pairs mu <= nu of csmunu(mu, nu) Re P(mu, nu) w, w = 1 on the diagonal and 2
// off it: the electronic part of the MEP from an already filled wfn.csmunu.
double coulombmunu(const wfn_record& wfn);

// Everything the MEP at a point needs: per shell pair the exponent, product centre, total
// power and the Hermite coefficients contracted with the density matrix (pair weight and
// 2 pi / p included), and the nuclei. Shell pairs whose contribution is below 1e-13 at every
// point (bound of the Hermite integrals) are left out. The pairs are grouped by total power
// into blocks of `lanes` pairs (the last block of a power padded with empty pairs), stored
// lane by lane, so that the evaluation runs one specialised loop per power over whole blocks.
struct mep_table {
  static constexpr int lanes = 16;
  std::size_t npairs = 0;                          // shell pairs kept (without the padding)
  std::vector<double> p, px, py, pz;               // per slot: block * lanes + lane
  std::vector<double> d;                           // per block: count(l) terms x lanes
  std::vector<std::size_t> block_offset;           // start of each block's coefficients in d
  std::array<std::uint32_t, 12> first_block{};     // blocks of power l: [first_block[l], first_block[l+1])
  std::vector<double> nuclei;                      // x, y, z, charge of each nucleus
};

mep_table build_mep_table(const coulomb_pairs& pairs, const general_record& general, const wfn_record& wfn);
mep_table build_mep_table(const general_record& general, const wfn_record& wfn);

// MEP at (xp, yp, zp) = mesp_n - mesp_e: nuclear part mesp_n, electronic part mesp_e
// (positive sum). Thread-safe, no allocation.
double mesp(const mep_table& table, double xp, double yp, double zp, double& mesp_n, double& mesp_e);
double mesp(const mep_table& table, double xp, double yp, double zp);

}  // namespace quorvin
