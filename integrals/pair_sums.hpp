#pragma once
// Molecular properties as sums over primitive pairs, without ngto x ngto matrices: one pass over
// the pairs (mu, nu) computes each pair's overlap, kinetic and moment integrals once and adds
// Re D(mu, nu) times them into per-primitive sums, D a density matrix of the wavefunction
// (integrals/density_source.hpp: the stored matrix, or the orbitals pair by pair). The same pass
// forms S C, from which the orbital overlaps and norms follow. Time grows with the number of
// pairs kept, memory with the number of primitives (and of orbital coefficients).
//
// The integrals of a pair are those of integrals/one_electron.hpp bit for bit (each unordered
// pair taken with its lower index first, as the matrix routines compute and mirror it), and
// every sum runs over nu in ascending order for each mu, then over mu: the results do not
// depend on the thread count.
//
// Screening. For primitives phi_mu (exponent a, centre A) and phi_nu (b, B), with
// K = ab/(a+b) |A-B|^2 and theta = 0.9, exp(-a|r-A|^2 - b|r-B|^2) <= exp(-theta K)
// exp(-(1-theta) a|r-A|^2) exp(-(1-theta) b|r-B|^2), and Cauchy-Schwarz gives for every operator
// O of a request (overlap, -1/2 laplacian written as 1/2 grad . grad, moments about the origin)
//   |<mu| O |nu>| <= exp(-theta K) f(mu) f(nu),
// f(mu) the largest over the operators of the L2 norms of the polynomial parts of phi_mu (and of
// its gradient, and of the moment times phi_mu) weighted by exp(-(1-theta) a |r-A|^2). With a
// coefficient bound b(mu) from the orbitals, b(mu)^2 = sum over i of max(1, |occ_i|,
// |alfa_i - beta_i|) |c_i(mu)|^2 (so |Re D(mu, nu)| <= b(mu) b(nu) for every density of the
// orbitals, and |c_i(mu)| <= b(mu)), a pair is left out when
//   exp(-theta K) b(mu) f(mu) b(nu) f(nu) < pair_sums_tolerance / ngto^2,
// so that the pairs left out change every sum (each total, each primitive's share, each orbital
// overlap) by less than pair_sums_tolerance in absolute value. Whole blocks of primitives of two
// atoms are left out at once with the smallest exponents and largest bounds of the atoms.

#include <array>
#include <cstdint>
#include <vector>

#include "integrals/density_source.hpp"
#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Bound of what the pairs left out may change in any sum (atomic units).
inline constexpr double pair_sums_tolerance = 1e-12;

enum class pair_operator : std::uint8_t { overlap, kinetic, moment };

// One sum: sum over mu, nu of Re D(mu, nu) <mu| O |nu>.
struct pair_term {
  pair_density density = pair_density::total;
  pair_operator op = pair_operator::overlap;
  std::array<int, 3> power{0, 0, 0};  // moment x^px y^py z^pz about the origin (op moment), 0..12
};

struct pair_sums_request {
  std::vector<pair_term> terms;
  bool orbital_overlaps = false;  // also smo and the real self-overlaps of the orbitals
};

struct pair_sums {
  // rows[t][mu] = sum over nu of Re D(mu, nu) <mu| O |nu>: for the overlap the Mulliken share
  // Re (D S)(mu, mu) of primitive mu.
  std::vector<std::vector<double>> rows;
  std::vector<double> totals;  // totals[t]: rows[t] summed over mu in order
  // With orbital_overlaps: smo(i, j) = sum over mu, nu of Re(conj(c_i(mu)) c_j(nu)) S(mu, nu)
  // (c = creim), and real_self[i] = cre_i S cre_i (the real parts only).
  square_matrix<double> smo;
  std::vector<double> real_self;
  std::int64_t pairs_kept = 0;      // ordered pairs whose integrals were computed
  std::int64_t pairs_screened = 0;  // ordered pairs left out
};

// Bytes the pass allocates beyond its result rows: the per-thread rows of every density, and with
// orbital_overlaps the coefficients by primitive and the ngto x nmol products S C.
double pair_sums_bytes(const wfn_record& wfn, const pair_sums_request& request, int threads);

// The sums of `request` on `threads` threads (supermolecule may be null when no fragment
// density is asked for). Throws std::invalid_argument for a moment power outside 0..12.
pair_sums sum_over_pairs(const general_record& general, const wfn_record& wfn,
                         const supermolecule_record* supermolecule, const pair_sums_request& request, int threads);

}  // namespace quorvin
