// Dipole, quadrupole and octupole moments, atomic dipole shares, principal moments of inertia.
#include "integrals/multipoles.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/eigen_solver.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

// Nuclear part of the moment x^ex y^ey z^ez over atoms first..last-1, weighted by `charge`.
double nuclear_moment(const general_record& g, int ex, int ey, int ez, int first, int last) {
  double s = 0.0;
  for (int i = first; i < last; ++i) {
    const atom& a = g.atoms[static_cast<std::size_t>(i)];
    // std::pow(x, 0) is 1 even at x = 0, so an axis with power zero drops out of the product. An
    // empty range (first == last) gives 0.
    s += a.charge * std::pow(a.xat, ex) * std::pow(a.yat, ey) * std::pow(a.zat, ez);
  }
  return s;
}

constexpr std::array<std::array<int, 3>, 3> first_powers = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// The order xx, yy, zz, xy, xz, yz fixes the slots total[3..8] and is the order in which
// cartesian_quadrupole unpacks q, so the two must change together.
constexpr std::array<std::array<int, 3>, 6> second_powers = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};

pair_term moment_term(pair_density d, const std::array<int, 3>& e) { return {d, pair_operator::moment, e}; }

// Electronic moments sum over mu, nu of Re D(mu, nu) <mu| x^ex y^ey z^ez |nu> of the given powers.
template <std::size_t N>
std::array<double, N> electronic_moments(const general_record& g, const wfn_record& w, const supermolecule_record* sm,
                                         pair_density d, const std::array<std::array<int, 3>, N>& powers) {
  // Without primitives the zero-filled array is returned, which leaves callers with the nuclear
  // part alone.
  std::array<double, N> m{};
  if (w.ngto <= 0) return m;
  pair_sums_request r;
  for (const auto& e : powers) r.terms.push_back(moment_term(d, e));
  const pair_sums sums = sum_over_pairs(g, w, sm, r, std::max(1, g.nbproc));
  // Sums come back in the order the terms were pushed, so totals[k] belongs to powers[k].
  for (std::size_t k = 0; k < N; ++k) m[k] = sums.totals[k];
  return m;
}

}  // namespace

// The order of these pushes is a contract with moment_sums_of. Counted from the first appended
// term, 0..2 are the first moments of P, 3..8 its second moments, 9..11 the first moments of Pa
// and 12..14 those of Pb. A term inserted in between would shift every later offset.
void add_moment_terms(pair_sums_request& request, bool fragments) {
  for (const auto& e : first_powers) request.terms.push_back(moment_term(pair_density::total, e));
  for (const auto& e : second_powers) request.terms.push_back(moment_term(pair_density::total, e));
  if (!fragments) return;
  for (const auto& e : first_powers) request.terms.push_back(moment_term(pair_density::fragment_a, e));
  for (const auto& e : first_powers) request.terms.push_back(moment_term(pair_density::fragment_b, e));
}

// `first` must be the size of request.terms just before add_moment_terms ran, and `fragments` the
// same flag as there: reading offsets 9..14 without having requested them would run past the
// appended terms.
moment_sums moment_sums_of(const pair_sums& sums, std::size_t first, bool fragments) {
  moment_sums m;
  for (std::size_t k = 0; k < 9; ++k) m.total[k] = sums.totals[first + k];
  // The per-primitive rows are taken for x, y and z only, because atomic_dipole is their one
  // consumer here.
  for (std::size_t k = 0; k < 3; ++k) m.shares[k] = sums.rows[first + k];
  if (fragments)
    for (std::size_t k = 0; k < 3; ++k) {
      m.fragment_a[k] = sums.totals[first + 9 + k];
      m.fragment_b[k] = sums.totals[first + 12 + k];
    }
  return m;
}

// This overload runs its own pass over the pairs with only the first moments, then hands over to
// the overload that takes finished sums. The second moments and shares in m stay empty, which is
// harmless because that overload reads neither.
void dipole(const general_record& g, wfn_record& w, supermolecule_record& sm, double& mux, double& muy, double& muz,
            double& norm) {
  moment_sums m;
  if (w.ngto > 0) {
    pair_sums_request r;
    for (const auto& e : first_powers) r.terms.push_back(moment_term(pair_density::total, e));
    if (g.okcwv) {
      for (const auto& e : first_powers) r.terms.push_back(moment_term(pair_density::fragment_a, e));
      for (const auto& e : first_powers) r.terms.push_back(moment_term(pair_density::fragment_b, e));
    }
    const pair_sums sums = sum_over_pairs(g, w, &sm, r, std::max(1, g.nbproc));
    for (std::size_t k = 0; k < 3; ++k) {
      m.total[k] = sums.totals[k];
      if (g.okcwv) {
        // The offsets are 3 and 6 here, not 9 and 12 as in moment_sums_of, because this request
        // carries no second moments between P and the fragments.
        m.fragment_a[k] = sums.totals[3 + k];
        m.fragment_b[k] = sums.totals[6 + k];
      }
    }
  }
  dipole(g, sm, m, mux, muy, muz, norm);
}

void dipole(const general_record& g, supermolecule_record& sm, const moment_sums& m, double& mux, double& muy,
            double& muz, double& norm) {
  double mu[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& e = first_powers[k];
    mu[k] = nuclear_moment(g, e[0], e[1], e[2], 0, g.natoms) - m.total[k];
  }
  mux = mu[0];
  muy = mu[1];
  muz = mu[2];
  norm = std::sqrt(mux * mux + muy * muy + muz * muz);
  // For other wavefunctions the fragment fields of sm keep whatever they held before.
  if (!g.okcwv) return;
  // Clamping keeps both atom ranges, 0..ma-1 and ma..natoms-1, inside the atom list. With ma = 0
  // fragment A has no nuclei and B has them all.
  const int ma = std::clamp(sm.ma, 0, g.natoms);
  double a[3], b[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& e = first_powers[k];
    a[k] = nuclear_moment(g, e[0], e[1], e[2], 0, ma) - m.fragment_a[k];
    b[k] = nuclear_moment(g, e[0], e[1], e[2], ma, g.natoms) - m.fragment_b[k];
  }
  sm.dipoleax = a[0];
  sm.dipoleay = a[1];
  sm.dipoleaz = a[2];
  sm.normdipolea = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  sm.dipolebx = b[0];
  sm.dipoleby = b[1];
  sm.dipolebz = b[2];
  sm.normdipoleb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
}

// Each primitive's diagonal element goes wholly to the atom it is centred on, so overlap density
// is divided by basis function and not by region of space. When every primitive has a valid
// centre, the atomic dipoles add up to the molecular one.
void atomic_dipole(general_record& g, const wfn_record& w, const moment_sums& m) {
  // Electronic share of each atom per axis: sum over its primitives mu of Re (P X)(mu, mu).
  std::vector<std::array<double, 3>> share(static_cast<std::size_t>(std::max(g.natoms, 0)), {0.0, 0.0, 0.0});
  // The inner loop also stops at the length of the share vector, so sums built without shares give
  // purely nuclear atomic dipoles instead of an out-of-range read.
  for (std::size_t k = 0; k < 3; ++k)
    for (int mu = 0; mu < w.ngto && mu < static_cast<int>(m.shares[k].size()); ++mu) {
      const int at = w.gtos[static_cast<std::size_t>(mu)].icent;
      // Centres are zero-based atom indices; a primitive whose centre lies outside the list is
      // left out, and its share then reaches no atom.
      if (at < 0 || at >= g.natoms) continue;
      share[static_cast<std::size_t>(at)][k] += m.shares[k][static_cast<std::size_t>(mu)];
    }
  for (int i = 0; i < g.natoms; ++i) {
    atom& a = g.atoms[static_cast<std::size_t>(i)];
    const auto& e = share[static_cast<std::size_t>(i)];
    a.mux = a.charge * a.xat - e[0];
    a.muy = a.charge * a.yat - e[1];
    a.muz = a.charge * a.zat - e[2];
    a.mu = std::sqrt(a.mux * a.mux + a.muy * a.muy + a.muz * a.muz);
  }
}

void cartesian_quadrupole(general_record& g, wfn_record& w, double& qxx, double& qyy, double& qzz, double& qxy,
                          double& qxz, double& qyz, double& norm) {
  moment_sums m;
  const std::array<double, 6> e = electronic_moments(g, w, nullptr, pair_density::total, second_powers);
  // The six values go to slots 3..8, the places where the overload below looks for second moments.
  for (std::size_t k = 0; k < 6; ++k) m.total[3 + k] = e[k];
  cartesian_quadrupole(g, m, qxx, qyy, qzz, qxy, qxz, qyz, norm);
}

void cartesian_quadrupole(general_record& g, const moment_sums& m, double& qxx, double& qyy, double& qzz,
                          double& qxy, double& qxz, double& qyz, double& norm) {
  double q[6];
  for (std::size_t k = 0; k < 6; ++k) {
    const auto& e = second_powers[k];
    q[k] = nuclear_moment(g, e[0], e[1], e[2], 0, g.natoms) - m.total[3 + k];
  }
  qxx = q[0];
  qyy = q[1];
  qzz = q[2];
  qxy = q[3];
  qxz = q[4];
  qyz = q[5];
  norm = 0.0;
  // A third of the trace comes off each diagonal element: qxx, qyy, qzz = 3, 0, 0 gives t = 1 and
  // the diagonal 2, -1, -1, which sums to zero. The q outputs themselves keep their trace.
  const double t = (qxx + qyy + qzz) * 0.3333333333333333;
  g.traceless_qua = {{{qxx - t, qxy, qxz}, {qxy, qyy - t, qyz}, {qxz, qyz, qzz - t}}};
}

std::array<double, 10> cartesian_octapole(const general_record& g, wfn_record& w, std::ostream* out) {
  constexpr std::array<std::array<int, 3>, 10> powers = {
      {{3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 3, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {0, 0, 3}, {1, 1, 1}}};
  const std::array<double, 10> e = electronic_moments(g, w, nullptr, pair_density::total, powers);
  std::array<double, 10> octa{};
  for (std::size_t k = 0; k < 10; ++k) {
    const auto& p = powers[k];
    octa[k] = nuclear_moment(g, p[0], p[1], p[2], 0, g.natoms) - e[k];
  }
  if (out) {
    constexpr double to_debye_angstrom2 = 0.7117620861402716;  // 2.54175 * 0.52917706^2
    std::vector<fmt_value> v;
    // Only the printed values are converted; the returned array stays in atomic units.
    for (double x : octa) v.emplace_back(x * to_debye_angstrom2);
    *out << format("(6f15.4)", v);
  }
  return octa;
}

void inertia_axis(general_record& general) {
  double t[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // column by column
  for (int i = 0; i < general.natoms; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    // Positions are taken relative to general.center_mass, which must already be set when this
    // routine is called.
    const double x = a.xat - general.center_mass[0];
    const double y = a.yat - general.center_mass[1];
    const double z = a.zat - general.center_mass[2];
    const double m = a.mass;
    // A diagonal element sums mass times squared distance from that axis: a mass of 2 at (1, 0, 0)
    // adds 0 to t[0] and 2 to both t[4] and t[8]. The off-diagonal products below are subtracted
    // at both mirrored positions to keep the tensor symmetric.
    t[0] += m * (y * y + z * z);
    t[4] += m * (x * x + z * z);
    t[8] += m * (x * x + y * y);
    t[1] -= m * x * y;
    t[3] -= m * x * y;
    t[2] -= m * x * z;
    t[6] -= m * x * z;
    t[5] -= m * y * z;
    t[7] -= m * y * z;
  }
  double d[9], v[9];
  diasym(t, d, v, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      general.inertie[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = d[i + 3 * j];
}

}  // namespace quorvin
