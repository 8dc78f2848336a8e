// Interaction energy potential of fragments.
#include "reactivity/iep.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/one_electron.hpp"
#include "integrals/potential.hpp"
#include "numerics/eigen_solver.hpp"

namespace quorvin {
namespace {

// c = a b for n x n matrices (column-major).
square_matrix<double> product(const square_matrix<double>& a, const square_matrix<double>& b) {
  const int n = a.n;
  square_matrix<double> c;
  c.resize(n);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) {
      // h is 0 for orbitals of the same fragment, so when h is the right-hand factor this skips
      // many whole column passes.
      const double bkj = b(k, j);
      if (bkj == 0.0) continue;
      const double* ak = &a(0, k);
      double* cj = &c(0, j);
      for (int i = 0; i < n; ++i) cj[i] += ak[i] * bkj;
    }
  return c;
}

// Below this magnitude an element of h is dropped.
constexpr double h_cut = 1e-8;

}  // namespace

// Adds up the first floor(nbe / 2) eigenvalues of the overlap-corrected coupling between
// fragments. The size is taken from s alone, so v, energy, w and mo_code must cover the same
// orbitals in the same order. If all orbitals belong to one fragment, the matrix is zero.
double iep_of_orbital_matrices(const square_matrix<double>& s, const square_matrix<double>& v,
                               const std::vector<double>& energy, const std::vector<double>& w,
                               const std::vector<int>& mo_code, double nbe) {
  const int n = s.n;
  if (n < 1) return 0.0;
  const auto at = [](const std::vector<double>& x, int i) { return x[static_cast<std::size_t>(i)]; };

  // Coupling of orbitals of different fragments; the upper triangle is kept and mirrored.
  square_matrix<double> h;
  h.resize(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) {
      if (mo_code[static_cast<std::size_t>(i)] == mo_code[static_cast<std::size_t>(j)]) continue;
      // Weights 1 and 0.5, energies -0.3 and -0.1, s = 0.1 and v = 0.02 give 0.25 * (-0.04 - 0.02)
      // = -0.015. An orbital of weight 0 couples to nothing.
      double x = 0.5 * at(w, i) * at(w, j) * ((at(energy, i) + at(energy, j)) * s(i, j) - v(i, j));
      if (std::fabs(x) < h_cut) x = 0.0;
      h(i, j) = h(j, i) = x;
    }

  // h2 = h - O'h/2 - hO'/2 + O'hO'/4 on the elements h keeps.
  square_matrix<double> off = s;
  // With the diagonal removed, O' holds only overlaps between different orbitals. The expression
  // is (1 - O'/2) h (1 - O'/2) multiplied out, which for a unit diagonal in s approximates S^-1/2
  // h S^-1/2 to first order in each factor.
  for (int i = 0; i < n; ++i) off(i, i) = 0.0;
  const square_matrix<double> oh = product(off, h);
  const square_matrix<double> ho = product(h, off);
  const square_matrix<double> oho = product(oh, off);
  std::vector<double> h2(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      // The products can be nonzero where h is 0, for example within one fragment; this test keeps
      // such elements out of h2.
      if (!(std::fabs(h(i, j)) > h_cut)) continue;
      const double x = h(i, j) - 0.5 * oh(i, j) - 0.5 * ho(i, j) + 0.25 * oho(i, j);
      h2[static_cast<std::size_t>(j) * n + i] = h2[static_cast<std::size_t>(i) * n + j] = x;
    }

  std::vector<double> d(h2.size()), vectors(h2.size());
  diasym(h2, d, vectors, n);
  // One eigenvalue per electron pair: nbe = 5 gives 2. The limit n is applied before the cast to
  // int, so a large nbe cannot overflow it.
  const double pairs = std::floor(0.5 * nbe);
  const int count = pairs < 1.0 ? 0 : static_cast<int>(std::min(pairs, static_cast<double>(n)));
  double iep = 0.0;
  // The eigenvalues are read from the diagonal of d, in the order diasym leaves them.
  for (int k = 0; k < count; ++k) iep += d[static_cast<std::size_t>(k) * n + k];
  return iep;
}

// Sum over the nuclei of charge times Coulomb integral, over primitives. The charge enters with a
// plus sign; iep_of_orbital_matrices subtracts the result.
square_matrix<double> nuclear_attraction_matrix(const general_record& molecule, const wfn_record& wfn, int threads) {
  const int g = std::max(wfn.ngto, 0);
  square_matrix<double> total;
  total.resize(g);
  const int natoms = std::min(molecule.natoms, static_cast<int>(molecule.atoms.size()));
  if (g == 0 || natoms < 1) return total;
  const coulomb_pairs pairs = build_coulomb_pairs(molecule, wfn);
  const int team = std::max(threads, 1);
  // Each atom's integrals are computed in the thread's own matrix and added to the total in
  // atom order, so the sum is the same on any number of threads.
#pragma omp parallel num_threads(team) if (team > 1)
  {
    square_matrix<double> va;
#pragma omp for ordered schedule(static, 1)
    // Chunks of one atom let the threads take turns at the ordered block; with larger chunks a
    // thread would wait for another's whole chunk.
    for (int a = 0; a < natoms; ++a) {
      const atom& at = molecule.atoms[static_cast<std::size_t>(a)];
      coulomb_overlap(pairs, at.xat, at.yat, at.zat, va);
#pragma omp ordered
      for (int nu = 0; nu < g; ++nu)
        for (int mu = 0; mu <= nu; ++mu) total(mu, nu) += at.charge * va(mu, nu);
    }
  }
  // Only mu <= nu was summed above, so the lower triangle is filled once, after the parallel
  // region.
  for (int nu = 0; nu < g; ++nu)
    for (int mu = 0; mu < nu; ++mu) total(nu, mu) = total(mu, nu);
  return total;
}

double iep_react(const general_record& molecule, const wfn_record& wfn, double nbe, const std::vector<int>& mo_code,
                 int threads) {
  const square_matrix<double> vprim = nuclear_attraction_matrix(molecule, wfn, threads);
  square_matrix<double> v;
  orbital_matrix(wfn, vprim, v, threads);
  std::vector<double> energy, w;
  for (const mo& m : wfn.mos) {
    energy.push_back(m.energy);
    w.push_back(m.w);
  }
  return iep_of_orbital_matrices(wfn.smo, v, energy, w, mo_code, nbe);
}

// Sums lj over ordered pairs of atoms with different codes, so each pair enters once in either
// order: codes 1, 1, 2 give four terms.
double coulomb(const general_record& molecule, const std::vector<int>& at_code, const repulsion_table& table) {
  const int natoms = std::min({molecule.natoms, static_cast<int>(molecule.atoms.size()), static_cast<int>(at_code.size())});
  double rep = 0.0;
  for (int a = 0; a < natoms; ++a)
    for (int b = 0; b < natoms; ++b) {
      if (at_code[static_cast<std::size_t>(a)] == at_code[static_cast<std::size_t>(b)]) continue;
      const atom& x = molecule.atoms[static_cast<std::size_t>(a)];
      const atom& y = molecule.atoms[static_cast<std::size_t>(b)];
      const double r = std::sqrt((x.xat - y.xat) * (x.xat - y.xat) + (x.yat - y.yat) * (x.yat - y.yat) +
                                 (x.zat - y.zat) * (x.zat - y.zat));
      // The small shift keeps the distance above 0 when two atoms coincide.
      rep += lj(table, r + 1e-10, x.z, y.z);
    }
  return rep;
}

// Centre of mass of the atoms with code k. Masses 12 and 16 at x = 0 and 2.1 give 33.6 / 28 = 1.2.
// The tiny terms in m avoid a division by 0 when no atom has code k, and the result is then the
// origin.
std::array<double, 3> cdmr(const general_record& molecule, const std::vector<int>& at_code, int k) {
  std::array<double, 3> c{0.0, 0.0, 0.0};
  const int natoms = std::min({molecule.natoms, static_cast<int>(molecule.atoms.size()), static_cast<int>(at_code.size())});
  if (natoms < 1) return c;
  double m = 1e-10;
  for (int a = 0; a < natoms; ++a)
    if (at_code[static_cast<std::size_t>(a)] == k) m += molecule.atoms[static_cast<std::size_t>(a)].mass;
  m += 1e-10;
  for (int a = 0; a < natoms; ++a) {
    if (at_code[static_cast<std::size_t>(a)] != k) continue;
    const atom& x = molecule.atoms[static_cast<std::size_t>(a)];
    c[0] += x.mass * x.xat / m;
    c[1] += x.mass * x.yat / m;
    c[2] += x.mass * x.zat / m;
  }
  return c;
}

// Maps the lowest value to 0 and the highest to just under 1: -2, 0, 2 become 0, 0.5 and 1 to
// within rounding. The added 1e-10 gives 2, 2, 2 a nonzero range, so each becomes 0.
std::vector<double> normalised_path(const std::vector<double>& values) {
  std::vector<double> out(values.size(), 0.0);
  if (values.empty()) return out;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const double bottom = *lo, range = (*hi + 1e-10) - bottom;
  for (std::size_t s = 0; s < values.size(); ++s) out[s] = (values[s] - bottom) / range;
  return out;
}

}  // namespace quorvin
