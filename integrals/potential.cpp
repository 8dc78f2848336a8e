// Nuclear-attraction integrals, Hartree and molecular electrostatic potentials.
#include "integrals/potential.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "integrals/density_source.hpp"
#include "integrals/hermite.hpp"
#include "integrals/one_electron.hpp"
#include "integrals/primitive_data.hpp"

namespace quorvin {
namespace {

constexpr double two_pi = 6.283185307179586;
// A shell pair is skipped at once when exp(-ab/p |A-B|^2) is below e^-60 (1e-26): the
// polynomial factors of primitives up to h cannot lift a normalised product from there to
// the screening bounds below.
constexpr double product_exponent_limit = 60.0;
constexpr double pair_screen = 1e-15;  // relative bound of coulomb_pairs (see the header)
constexpr double mep_screen = 1e-13;   // absolute bound of mep_table (hartree per unit charge)

// Upper bound of |R(t, u, v)| over every point for exponent p: Cramer's inequality
// |H_n(y)| exp(-y^2/2) <= 1.086435 sqrt(2^n n!) on each axis, then the integral over the
// Boys variable s of s^n gives 1/(n+1):
//   |R(t, u, v)| <= 1.086435^3 sqrt(2^n t! u! v!) p^(n/2) / (n + 1),  n = t + u + v.
struct r_bound_table {
  std::array<double, hermite::max_terms> c{};  // the bound without p^(n/2)
  std::array<int, hermite::max_terms> n{};
};
r_bound_table make_r_bounds() {
  r_bound_table b;
  auto fact = [](int k) {
    double f = 1.0;
    for (int i = 2; i <= k; ++i) f *= i;
    return f;
  };
  for (int i = 0; i < hermite::max_terms; ++i) {
    const int t = hermite::index.t[static_cast<std::size_t>(i)];
    const int u = hermite::index.u[static_cast<std::size_t>(i)];
    const int v = hermite::index.v[static_cast<std::size_t>(i)];
    const int n = t + u + v;
    b.n[static_cast<std::size_t>(i)] = n;
    b.c[static_cast<std::size_t>(i)] =
        1.2823 * std::sqrt(std::ldexp(fact(t) * fact(u) * fact(v), n)) / (n + 1);
  }
  return b;
}
const r_bound_table& r_bounds() {
  static const r_bound_table b = make_r_bounds();
  return b;
}
double r_bound(int i, double p) {
  const r_bound_table& b = r_bounds();
  return b.c[static_cast<std::size_t>(i)] * std::pow(p, 0.5 * b.n[static_cast<std::size_t>(i)]);
}

// Sizes of the one-axis expansion table of a shell pair on axis k.
int table_size(const coulomb_pairs::shell& a, const coulomb_pairs::shell& b, int k) {
  const int i = a.lmax[k], j = b.lmax[k];
  return (i + 1) * (j + 1) * (i + j + 1);
}

// The three expansion tables of a shell pair and their shapes.
struct pair_tables {
  const double* e[3];
  int stride_i[3], nt[3];
};
// The tables of a shell pair whose expansion starts at `base`.
pair_tables tables_at(const coulomb_pairs& cp, const coulomb_pairs::pair& pr, const double* base) {
  const coulomb_pairs::shell& a = cp.shells[static_cast<std::size_t>(pr.s1)];
  const coulomb_pairs::shell& b = cp.shells[static_cast<std::size_t>(pr.s2)];
  pair_tables t{};
  for (int k = 0; k < 3; ++k) {
    t.e[k] = base;
    t.nt[k] = a.lmax[k] + b.lmax[k] + 1;
    t.stride_i[k] = (b.lmax[k] + 1) * t.nt[k];
    base += table_size(a, b, k);
  }
  return t;
}
pair_tables tables_of(const coulomb_pairs& cp, const coulomb_pairs::pair& pr) { return tables_at(cp, pr, cp.e.data() + pr.e); }

// sum over t, u, v of E_x(l, m, t) E_y(l, m, u) E_z(l, m, v) f(index of (t, u, v)): the
// Hermite expansion of the primitive pair with powers l (first shell) and m (second shell).
template <class F>
inline void for_expansion(const pair_tables& t, const std::array<int, 3>& l, const std::array<int, 3>& m, F f) {
  const double* ex = t.e[0] + l[0] * t.stride_i[0] + m[0] * t.nt[0];
  const double* ey = t.e[1] + l[1] * t.stride_i[1] + m[1] * t.nt[1];
  const double* ez = t.e[2] + l[2] * t.stride_i[2] + m[2] * t.nt[2];
  for (int a = 0; a <= l[0] + m[0]; ++a)
    for (int b = 0; b <= l[1] + m[1]; ++b) {
      const double exy = ex[a] * ey[b];
      for (int c = 0; c <= l[2] + m[2]; ++c) f(hermite::index.at[a][b][c], exy * ez[c]);
    }
}

// Visits every primitive pair (mu, nu) of a shell pair once: all combinations for two shells,
// mu <= nu within one shell. g(mu, nu, weight) with weight 2 off the diagonal, 1 on it, so
// that the visits sum the full double sum over mu, nu of a symmetric quantity.
template <class G>
inline void for_primitive_pairs(const coulomb_pairs& cp, const coulomb_pairs::pair& pr, G g) {
  const coulomb_pairs::shell& a = cp.shells[static_cast<std::size_t>(pr.s1)];
  const coulomb_pairs::shell& b = cp.shells[static_cast<std::size_t>(pr.s2)];
  for (int i = 0; i < a.count; ++i) {
    const int mu = cp.prims[static_cast<std::size_t>(a.first + i)];
    for (int j = (pr.s1 == pr.s2 ? i : 0); j < b.count; ++j) {
      const int nu = cp.prims[static_cast<std::size_t>(b.first + j)];
      g(mu, nu, mu == nu ? 1.0 : 2.0);
    }
  }
}

// The integral <mu| 1/|r - C| |nu> of one primitive pair of a shell pair from the Hermite
// integrals r of that pair at C.
inline double pair_integral(const coulomb_pairs& cp, const pair_tables& t, double pref, int mu, int nu,
                            const double* r) {
  double v = 0.0;
  for_expansion(t, cp.powers[static_cast<std::size_t>(mu)], cp.powers[static_cast<std::size_t>(nu)],
                [&](int i, double c) { v += c * r[i]; });
  return pref * v;
}

// Calls f(mu, nu, w, x) for every primitive pair of the table (w = 2 off the diagonal, 1 on it)
// with its integral x = <mu| 1/|r - C| |nu> at C.
template <class F>
void for_pair_integrals(const coulomb_pairs& cp, double xp, double yp, double zp, F f) {
  double r[hermite::max_terms];
  for (const coulomb_pairs::pair& pr : cp.pairs) {
    hermite::integrals(pr.l, pr.p, pr.centre[0] - xp, pr.centre[1] - yp, pr.centre[2] - zp, r);
    const pair_tables t = tables_of(cp, pr);
    const double pref = two_pi / pr.p;
    for_primitive_pairs(cp, pr, [&](int mu, int nu, double w) { f(mu, nu, w, pair_integral(cp, t, pref, mu, nu, r)); });
  }
}


// The shells of the wavefunction (primitives of one atom with one exponent, in the order of their
// first primitive) with the powers of every primitive; no pairs yet.
coulomb_pairs coulomb_shells(const wfn_record& wfn, const std::vector<primitive_data>& prim) {
  coulomb_pairs cp;
  const int n = std::max(wfn.ngto, 0);
  cp.ngto = n;
  cp.powers.resize(static_cast<std::size_t>(n));
  for (int mu = 0; mu < n; ++mu)
    for (int k = 0; k < 3; ++k) cp.powers[static_cast<std::size_t>(mu)][static_cast<std::size_t>(k)] = prim[static_cast<std::size_t>(mu)].l[k];
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    const primitive_data& a = prim[static_cast<std::size_t>(x)];
    const primitive_data& b = prim[static_cast<std::size_t>(y)];
    return a.atom != b.atom ? a.atom < b.atom : a.alfa < b.alfa;
  });
  std::vector<std::vector<int>> groups;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const primitive_data& a = prim[static_cast<std::size_t>(order[k])];
    if (k == 0 || a.atom != prim[static_cast<std::size_t>(order[k - 1])].atom ||
        a.alfa != prim[static_cast<std::size_t>(order[k - 1])].alfa)
      groups.emplace_back();
    groups.back().push_back(order[k]);
  }
  std::sort(groups.begin(), groups.end(), [](const std::vector<int>& a, const std::vector<int>& b) { return a[0] < b[0]; });
  for (const std::vector<int>& g : groups) {
    coulomb_pairs::shell sh;
    const primitive_data& p0 = prim[static_cast<std::size_t>(g[0])];
    sh.alfa = p0.alfa;
    for (int k = 0; k < 3; ++k) sh.centre[k] = p0.centre[k];
    sh.first = static_cast<int>(cp.prims.size());
    sh.count = static_cast<int>(g.size());
    for (const int mu : g) {
      const primitive_data& p = prim[static_cast<std::size_t>(mu)];
      for (int k = 0; k < 3; ++k) sh.lmax[k] = std::max(sh.lmax[k], p.l[k]);
      sh.ltot = std::max(sh.ltot, p.l[0] + p.l[1] + p.l[2]);
      cp.prims.push_back(mu);
    }
    cp.shells.push_back(sh);
  }
  return cp;
}

// Self-overlaps of the primitives, for a screening that does not depend on their normalisation.
std::vector<double> self_overlaps(const std::vector<primitive_data>& prim) {
  std::vector<double> self(prim.size());
  for (std::size_t mu = 0; mu < prim.size(); ++mu) {
    const primitive_data& p = prim[mu];
    double s = 1.0;
    for (int k = 0; k < 3; ++k) s *= overlap_1d(p.l[k], p.l[k], p.alfa, p.alfa, 0.0, 0.0);
    self[mu] = s;
  }
  return self;
}

// Largest expansion of one shell pair (h shells on every axis).
constexpr int max_pair_table = 3 * (hermite::lmax_primitive + 1) * (hermite::lmax_primitive + 1) * (hermite::lmax_pair + 1);

// The pair record of shells s1 <= s2 and its Hermite expansion into e (at least max_pair_table
// entries; pr.e is left as it is): false when the pair is left out (product prefactor below
// e^-60, or every primitive pair's bound below pair_screen).
// True when the Gaussian product of two shells is below e^-60 everywhere.
bool far_apart(const coulomb_pairs::shell& a, const coulomb_pairs::shell& b) {
  const double reduced = a.alfa * b.alfa / (a.alfa + b.alfa);
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) d2 += (a.centre[k] - b.centre[k]) * (a.centre[k] - b.centre[k]);
  return reduced * d2 > product_exponent_limit;
}

bool expand_shell_pair(const coulomb_pairs& cp, const std::vector<double>& self, int s1, int s2,
                       coulomb_pairs::pair& pr, double* e) {
  const coulomb_pairs::shell& a = cp.shells[static_cast<std::size_t>(s1)];
  const coulomb_pairs::shell& b = cp.shells[static_cast<std::size_t>(s2)];
  if (far_apart(a, b)) return false;
  const double p = a.alfa + b.alfa;
  const double reduced = a.alfa * b.alfa / p;
  pr.s1 = s1;
  pr.s2 = s2;
  pr.l = a.ltot + b.ltot;
  pr.p = p;
  for (int k = 0; k < 3; ++k) pr.centre[k] = (a.alfa * a.centre[k] + b.alfa * b.centre[k]) / p;
  double* at = e;
  for (int k = 0; k < 3; ++k) {
    const double dk = a.centre[k] - b.centre[k];
    hermite::expansion(a.lmax[k], b.lmax[k], p, pr.centre[k] - a.centre[k], pr.centre[k] - b.centre[k],
                       std::exp(-reduced * dk * dk), at);
    at += table_size(a, b, k);
  }
  // Largest bound over the primitive pairs, relative to their norms.
  const pair_tables t = tables_at(cp, pr, e);
  double worst = 0.0;
  for_primitive_pairs(cp, pr, [&](int mu, int nu, double) {
    double bound = 0.0;
    for_expansion(t, cp.powers[static_cast<std::size_t>(mu)], cp.powers[static_cast<std::size_t>(nu)],
                  [&](int i, double c) { bound += std::fabs(c) * r_bound(i, p); });
    bound *= two_pi / p / std::sqrt(self[static_cast<std::size_t>(mu)] * self[static_cast<std::size_t>(nu)]);
    worst = std::max(worst, bound);
  });
  return !(worst < pair_screen);
}

}  // namespace

coulomb_pairs build_coulomb_pairs(const general_record& general, const wfn_record& wfn) {
  const std::vector<primitive_data> prim = primitives_of(general, wfn);
  coulomb_pairs cp = coulomb_shells(wfn, prim);
  const std::vector<double> self = self_overlaps(prim);
  const int ns = static_cast<int>(cp.shells.size());
  for (int s1 = 0; s1 < ns; ++s1)
    for (int s2 = s1; s2 < ns; ++s2) {
      const coulomb_pairs::shell& a = cp.shells[static_cast<std::size_t>(s1)];
      const coulomb_pairs::shell& b = cp.shells[static_cast<std::size_t>(s2)];
      if (far_apart(a, b)) continue;
      coulomb_pairs::pair pr;
      pr.e = cp.e.size();
      cp.e.resize(pr.e + static_cast<std::size_t>(table_size(a, b, 0) + table_size(a, b, 1) + table_size(a, b, 2)));
      if (expand_shell_pair(cp, self, s1, s2, pr, cp.e.data() + pr.e))
        cp.pairs.push_back(pr);
      else
        cp.e.resize(pr.e);
    }
  return cp;
}

double electron_nucleus_energy(const general_record& general, const wfn_record& wfn, int threads) {
  const int n = std::max(wfn.ngto, 0);
  if (n == 0 || general.natoms <= 0) return 0.0;
  const std::vector<primitive_data> prim = primitives_of(general, wfn);
  const coulomb_pairs cp = coulomb_shells(wfn, prim);
  const std::vector<double> self = self_overlaps(prim);
  const density_source density(wfn, nullptr, pair_density::total);
  const int ns = static_cast<int>(cp.shells.size());
  const int natoms = general.natoms;
  // Per first shell, the energy of its pairs with the shells after it; summed in shell order.
  std::vector<double> row(static_cast<std::size_t>(ns), 0.0);
  const int team = static_cast<double>(ns) * ns * natoms < 2.0e4 ? 1 : std::max(threads, 1);
#pragma omp parallel for schedule(dynamic) num_threads(team) if (team > 1)
  for (int s1 = 0; s1 < ns; ++s1) {
    double e[max_pair_table];
    double d[hermite::max_terms], r[hermite::max_terms];
    double acc = 0.0;
    for (int s2 = s1; s2 < ns; ++s2) {
      coulomb_pairs::pair pr;
      if (!expand_shell_pair(cp, self, s1, s2, pr, e)) continue;
      // The Hermite coefficients of the shell pair contracted with the density (pair weight and
      // 2 pi / p included).
      const int m = hermite::count(pr.l);
      std::fill(d, d + m, 0.0);
      const pair_tables t = tables_at(cp, pr, e);
      bool any = false;
      for_primitive_pairs(cp, pr, [&](int mu, int nu, double w) {
        const double pw = w * density.element(mu, nu);
        if (pw == 0.0) return;
        any = true;
        for_expansion(t, cp.powers[static_cast<std::size_t>(mu)], cp.powers[static_cast<std::size_t>(nu)],
                      [&](int i, double c) { d[i] += pw * c; });
      });
      if (!any) continue;
      const double pref = two_pi / pr.p;
      for (int i = 0; i < m; ++i) d[i] *= pref;
      for (int a = 0; a < natoms; ++a) {
        const atom& at = general.atoms[static_cast<std::size_t>(a)];
        hermite::integrals(pr.l, pr.p, pr.centre[0] - at.xat, pr.centre[1] - at.yat, pr.centre[2] - at.zat, r);
        double v = 0.0;
        for (int i = 0; i < m; ++i) v += d[i] * r[i];
        acc -= at.charge * v;
      }
    }
    row[static_cast<std::size_t>(s1)] = acc;
  }
  double total = 0.0;
  for (const double v : row) total += v;
  return total;
}

double nuclear_attraction(const general_record& general, const wfn_record& wfn, int mu, int nu, double xp,
                          double yp, double zp) {
  const primitive_data a = primitive_of(general, wfn, mu);
  const primitive_data b = primitive_of(general, wfn, nu);
  const double p = a.alfa + b.alfa;
  const double reduced = a.alfa * b.alfa / p;
  double centre[3], e[3][(hermite::lmax_primitive + 1) * (hermite::lmax_primitive + 1) * (hermite::lmax_pair + 1)];
  for (int k = 0; k < 3; ++k) {
    centre[k] = (a.alfa * a.centre[k] + b.alfa * b.centre[k]) / p;
    const double dk = a.centre[k] - b.centre[k];
    hermite::expansion(a.l[k], b.l[k], p, centre[k] - a.centre[k], centre[k] - b.centre[k],
                       std::exp(-reduced * dk * dk), e[k]);
  }
  const int l = a.l[0] + a.l[1] + a.l[2] + b.l[0] + b.l[1] + b.l[2];
  double r[hermite::max_terms];
  hermite::integrals(l, p, centre[0] - xp, centre[1] - yp, centre[2] - zp, r);
  // Each table holds only the entry (l_a, l_b): its t run starts at (l_a (l_b + 1) + l_b) nt.
  const double* ex = e[0] + (a.l[0] * (b.l[0] + 1) + b.l[0]) * (a.l[0] + b.l[0] + 1);
  const double* ey = e[1] + (a.l[1] * (b.l[1] + 1) + b.l[1]) * (a.l[1] + b.l[1] + 1);
  const double* ez = e[2] + (a.l[2] * (b.l[2] + 1) + b.l[2]) * (a.l[2] + b.l[2] + 1);
  double v = 0.0;
  for (int t = 0; t <= a.l[0] + b.l[0]; ++t)
    for (int u = 0; u <= a.l[1] + b.l[1]; ++u)
      for (int w = 0; w <= a.l[2] + b.l[2]; ++w) v += ex[t] * ey[u] * ez[w] * r[hermite::index.at[t][u][w]];
  return two_pi / p * v;
}

void coulomb_overlap(const coulomb_pairs& cp, double xp, double yp, double zp, square_matrix<double>& out) {
  const int n = cp.ngto;
  if (out.n != n || out.v.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n))
    out.resize(n);
  else
    out.zero();
  for_pair_integrals(cp, xp, yp, zp, [&](int mu, int nu, double, double x) { out(std::min(mu, nu), std::max(mu, nu)) = x; });
}

void coulomb_overlap(const general_record& general, wfn_record& wfn, double xp, double yp, double zp) {
  coulomb_overlap(build_coulomb_pairs(general, wfn), xp, yp, zp, wfn.csmunu);
}

void hartree_potential_wfn(const coulomb_pairs& cp, const wfn_record& wfn, double xp, double yp, double zp,
                           double& sommec, std::span<double> sommex, int code) {
  const int nm = std::max(wfn.nmol, 0);
  const std::size_t table = static_cast<std::size_t>(nm) * static_cast<std::size_t>(nm);
  if (code == 1 && sommex.size() < table)
    throw std::invalid_argument("hartree_potential_wfn: sommex shorter than nmol * nmol");
  std::fill(sommex.begin(), sommex.begin() + static_cast<std::ptrdiff_t>(std::min(table, sommex.size())), 0.0);
  sommec = 0.0;
  const int n = cp.ngto;
  if (n < 1) return;
  const bool orbitals = code == 1 && nm > 0;
  const bool density = wfn.pmatrix.n == n;
  // Code 1: the full symmetric matrix of the integrals at the point.
  std::vector<double> v(orbitals ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n) : 0);
  double sum = 0.0;
  for_pair_integrals(cp, xp, yp, zp, [&](int mu, int nu, double w, double x) {
    if (density) sum += w * wfn.pmatrix(mu, nu).real() * x;
    if (orbitals) {
      v[static_cast<std::size_t>(nu) * n + mu] = x;
      v[static_cast<std::size_t>(mu) * n + nu] = x;
    }
  });
  sommec = sum;
  if (!orbitals) return;
  // sommex(i, j) = Re(c_i^T V c_j) = cre_i V cre_j - cim_i V cim_j, from W = V C.
  std::vector<double> wre(static_cast<std::size_t>(n) * nm, 0.0), wim(static_cast<std::size_t>(n) * nm, 0.0);
  for (int j = 0; j < nm; ++j) {
    const std::vector<cplx>& c = wfn.mos[static_cast<std::size_t>(j)].creim;
    double* ar = &wre[static_cast<std::size_t>(j) * n];
    double* ai = &wim[static_cast<std::size_t>(j) * n];
    for (int nu = 0; nu < n; ++nu) {
      const double cr = c[static_cast<std::size_t>(nu)].real(), ci = c[static_cast<std::size_t>(nu)].imag();
      if (cr == 0.0 && ci == 0.0) continue;
      const double* col = &v[static_cast<std::size_t>(nu) * n];
      for (int mu = 0; mu < n; ++mu) {
        ar[mu] += col[mu] * cr;
        ai[mu] += col[mu] * ci;
      }
    }
  }
  for (int i = 0; i < nm; ++i) {
    const std::vector<cplx>& c = wfn.mos[static_cast<std::size_t>(i)].creim;
    for (int j = i; j < nm; ++j) {
      const double* ar = &wre[static_cast<std::size_t>(j) * n];
      const double* ai = &wim[static_cast<std::size_t>(j) * n];
      double s = 0.0;
      for (int mu = 0; mu < n; ++mu)
        s += c[static_cast<std::size_t>(mu)].real() * ar[mu] - c[static_cast<std::size_t>(mu)].imag() * ai[mu];
      sommex[static_cast<std::size_t>(i) * nm + j] = s;
    }
  }
}

flat_coulomb_pairs flatten(const coulomb_pairs& cp) {
  flat_coulomb_pairs f;
  for (const coulomb_pairs::pair& pr : cp.pairs) {
    f.shell_pair_first.push_back(static_cast<std::uint32_t>(f.prims.size()));
    const pair_tables t = tables_of(cp, pr);
    const double pref = two_pi / pr.p;
    for_primitive_pairs(cp, pr, [&](int mu, int nu, double w) {
      flat_coulomb_pairs::prim_pair pp{mu, nu, static_cast<std::uint32_t>(f.index.size()), 0};
      for_expansion(t, cp.powers[static_cast<std::size_t>(mu)], cp.powers[static_cast<std::size_t>(nu)],
                    [&](int i, double c) {
                      f.index.push_back(static_cast<std::uint16_t>(i));
                      f.coef.push_back(w * pref * c);
                    });
      pp.count = static_cast<std::uint32_t>(f.index.size()) - pp.first;
      f.prims.push_back(pp);
    });
  }
  f.shell_pair_first.push_back(static_cast<std::uint32_t>(f.prims.size()));
  return f;
}

void rank_one_potentials(const coulomb_pairs& cp, const flat_coulomb_pairs& flat, const wfn_record& wfn,
                         double xp, double yp, double zp, double& sommec, std::span<const double> a,
                         std::span<double> out) {
  const int n = cp.ngto;
  const std::size_t nvec = out.size();
  if (a.size() < nvec * static_cast<std::size_t>(std::max(n, 0)))
    throw std::invalid_argument("rank_one_potentials: a shorter than out.size() * ngto");
  std::fill(out.begin(), out.end(), 0.0);
  sommec = 0.0;
  if (n < 1) return;
  const bool density = wfn.pmatrix.n == n;
  double r[hermite::max_terms];
  double sum = 0.0;
  for (std::size_t s = 0; s < cp.pairs.size(); ++s) {
    const coulomb_pairs::pair& pr = cp.pairs[s];
    hermite::integrals(pr.l, pr.p, pr.centre[0] - xp, pr.centre[1] - yp, pr.centre[2] - zp, r);
    for (std::uint32_t q = flat.shell_pair_first[s]; q < flat.shell_pair_first[s + 1]; ++q) {
      const flat_coulomb_pairs::prim_pair& pp = flat.prims[q];
      const std::uint16_t* idx = flat.index.data() + pp.first;
      const double* c = flat.coef.data() + pp.first;
      double x = 0.0;
      for (std::uint32_t k = 0; k < pp.count; ++k) x += c[k] * r[idx[k]];
      if (density) sum += wfn.pmatrix(pp.mu, pp.nu).real() * x;
      for (std::size_t v = 0; v < nvec; ++v) {
        const double* av = a.data() + v * static_cast<std::size_t>(n);
        out[v] += av[pp.mu] * av[pp.nu] * x;
      }
    }
  }
  sommec = sum;
}

void hartree_potential_wfn(const general_record& general, const wfn_record& wfn, double xp, double yp,
                           double zp, double& sommec, std::span<double> sommex, int code) {
  hartree_potential_wfn(build_coulomb_pairs(general, wfn), wfn, xp, yp, zp, sommec, sommex, code);
}

double coulombmunu(const wfn_record& wfn) {
  const int n = wfn.csmunu.n;
  if (wfn.pmatrix.n != n) return 0.0;
  double s = 0.0;
  for (int nu = 0; nu < n; ++nu)
    for (int mu = 0; mu <= nu; ++mu) s += (mu == nu ? 1.0 : 2.0) * wfn.csmunu(mu, nu) * wfn.pmatrix(mu, nu).real();
  return s;
}

mep_table build_mep_table(const coulomb_pairs& cp, const general_record& general, const wfn_record& wfn) {
  mep_table tb;
  for (int i = 0; i < general.natoms; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    tb.nuclei.insert(tb.nuclei.end(), {a.xat, a.yat, a.zat, a.charge});
  }
  if (wfn.pmatrix.n != cp.ngto || cp.ngto == 0) return tb;
  // Contracted coefficients of every pair that matters, then laid out by total power.
  struct kept_pair {
    double p, centre[3];
    int l;
    std::size_t offset;
  };
  std::vector<kept_pair> kept;
  std::vector<double> coef;
  double d[hermite::max_terms];
  for (const coulomb_pairs::pair& pr : cp.pairs) {
    const int m = hermite::count(pr.l);
    std::fill(d, d + m, 0.0);
    const pair_tables t = tables_of(cp, pr);
    bool any = false;
    for_primitive_pairs(cp, pr, [&](int mu, int nu, double w) {
      const double pw = w * wfn.pmatrix(mu, nu).real();
      if (pw == 0.0) return;
      any = true;
      for_expansion(t, cp.powers[static_cast<std::size_t>(mu)], cp.powers[static_cast<std::size_t>(nu)],
                    [&](int i, double c) { d[i] += pw * c; });
    });
    if (!any) continue;
    const double pref = two_pi / pr.p;
    double bound = 0.0;
    for (int i = 0; i < m; ++i) {
      d[i] *= pref;
      bound += std::fabs(d[i]) * r_bound(i, pr.p);
    }
    if (bound < mep_screen) continue;
    kept.push_back({pr.p, {pr.centre[0], pr.centre[1], pr.centre[2]}, pr.l, coef.size()});
    coef.insert(coef.end(), d, d + m);
  }
  tb.npairs = kept.size();
  std::stable_sort(kept.begin(), kept.end(), [](const kept_pair& a, const kept_pair& b) { return a.l < b.l; });
  constexpr int lanes = mep_table::lanes;
  std::size_t k = 0, block = 0;
  for (int l = 0; l <= hermite::lmax_pair + 1; ++l) {
    tb.first_block[static_cast<std::size_t>(l)] = static_cast<std::uint32_t>(block);
    if (l > hermite::lmax_pair) break;
    const int m = hermite::count(l);
    while (k < kept.size() && kept[k].l == l) {
      // One block: up to `lanes` pairs of power l; empty slots have p = 1 at the origin and
      // zero coefficients.
      tb.block_offset.push_back(tb.d.size());
      const std::size_t base = tb.d.size();
      tb.d.resize(base + static_cast<std::size_t>(m) * lanes, 0.0);
      for (int lane = 0; lane < lanes; ++lane) {
        const bool real = k < kept.size() && kept[k].l == l;
        tb.p.push_back(real ? kept[k].p : 1.0);
        tb.px.push_back(real ? kept[k].centre[0] : 0.0);
        tb.py.push_back(real ? kept[k].centre[1] : 0.0);
        tb.pz.push_back(real ? kept[k].centre[2] : 0.0);
        if (!real) continue;
        for (int i = 0; i < m; ++i)
          tb.d[base + static_cast<std::size_t>(i) * lanes + static_cast<std::size_t>(lane)] = coef[kept[k].offset + static_cast<std::size_t>(i)];
        ++k;
      }
      ++block;
    }
  }
  return tb;
}

mep_table build_mep_table(const general_record& general, const wfn_record& wfn) {
  return build_mep_table(build_coulomb_pairs(general, wfn), general, wfn);
}

namespace {

// out[j] = sqrt(x[j]) for N lanes (x >= 0), two at a time where SSE2 is available (std::sqrt
// keeps its errno branch and is not vectorised).
template <int N>
inline void sqrt_lanes(const double* x, double* out) {
#ifdef __SSE2__
  static_assert(N % 2 == 0);
  for (int j = 0; j < N; j += 2) _mm_storeu_pd(out + j, _mm_sqrt_pd(_mm_loadu_pd(x + j)));
#else
  for (int j = 0; j < N; ++j) out[j] = std::sqrt(x[j]);
#endif
}

// Electronic potential of the blocks [first, last) of one total power L at (xp, yp, zp):
// each block's `lanes` pairs are carried through the Boys values, the Hermite recursion and
// the contraction side by side.
template <int L>
double potential_of_power(const mep_table& tb, std::uint32_t first, std::uint32_t last, double xp, double yp,
                          double zp) {
  constexpr int m = hermite::count(L);
  constexpr int lanes = mep_table::lanes;
  double acc[lanes] = {};
  for (std::uint32_t b = first; b < last; ++b) {
    const std::size_t s0 = static_cast<std::size_t>(b) * lanes;
    const double* p = tb.p.data() + s0;
    double xyz[3][lanes], t[lanes];
    for (int j = 0; j < lanes; ++j) {
      xyz[0][j] = tb.px[s0 + static_cast<std::size_t>(j)] - xp;
      xyz[1][j] = tb.py[s0 + static_cast<std::size_t>(j)] - yp;
      xyz[2][j] = tb.pz[s0 + static_cast<std::size_t>(j)] - zp;
      t[j] = p[j] * (xyz[0][j] * xyz[0][j] + xyz[1][j] * xyz[1][j] + xyz[2][j] * xyz[2][j]);
    }
    // a[n] = (-2p)^n F_n(T). First every lane by the asymptotic form, exact from
    // T = 40 + 4L on (erf = 1, no e^-T term): F_0 = sqrt(pi / 4T), F_(n+1) = (2n+1) F_n / (2T);
    // then the lanes below that point again by the full Boys function.
    double a[L + 1][lanes];
    double h[lanes];
    for (int j = 0; j < lanes; ++j) h[j] = 1.0 / t[j];
    sqrt_lanes<lanes>(h, a[0]);
    for (int j = 0; j < lanes; ++j) {
      a[0][j] *= 0.88622692545275801365;
      h[j] *= 0.5;
    }
    for (int n = 0; n < L; ++n)
      for (int j = 0; j < lanes; ++j) a[n + 1][j] = (2 * n + 1) * a[n][j] * h[j];
    for (int j = 0; j < lanes; ++j)
      if (!(t[j] >= 40.0 + 4.0 * L)) {
        double f[L + 1];
        hermite::boys_orders(L, t[j], f);
        for (int n = 0; n <= L; ++n) a[n][j] = f[n];
      }
    for (int j = 0; j < lanes; ++j) {
      const double m2p = -2.0 * p[j];
      double scale = m2p;
      for (int n = 1; n <= L; ++n) {
        a[n][j] *= scale;
        scale *= m2p;
      }
    }
    double r[m][lanes];
    for (int j = 0; j < lanes; ++j) r[0][j] = a[L][j];
    for (int n = L - 1; n >= 0; --n) {
      for (int i = hermite::count(L - n) - 1; i >= 1; --i) {
        const double* x = xyz[hermite::index.axis[static_cast<std::size_t>(i)]];
        const double* r1 = r[hermite::index.down1[static_cast<std::size_t>(i)]];
        if (hermite::index.down2[static_cast<std::size_t>(i)] >= 0) {
          const double* r2 = r[hermite::index.down2[static_cast<std::size_t>(i)]];
          const double fac = hermite::index.factor[static_cast<std::size_t>(i)];
          // Rows i, down1 and down2 differ: no dependence between the lanes.
#pragma GCC ivdep
          for (int j = 0; j < lanes; ++j) r[i][j] = x[j] * r1[j] + fac * r2[j];
        } else {
#pragma GCC ivdep
          for (int j = 0; j < lanes; ++j) r[i][j] = x[j] * r1[j];
        }
      }
      for (int j = 0; j < lanes; ++j) r[0][j] = a[n][j];
    }
    const double* c = tb.d.data() + tb.block_offset[b];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < lanes; ++j) acc[j] += c[i * lanes + j] * r[i][j];
  }
  double sum = 0.0;
  for (int j = 0; j < lanes; ++j) sum += acc[j];
  return sum;
}

template <int... L>
double electronic_potential(const mep_table& tb, double xp, double yp, double zp,
                            std::integer_sequence<int, L...>) {
  return (potential_of_power<L>(tb, tb.first_block[L], tb.first_block[L + 1], xp, yp, zp) + ...);
}

}  // namespace

double mesp(const mep_table& tb, double xp, double yp, double zp, double& mesp_n, double& mesp_e) {
  double vn = 0.0;
  for (std::size_t a = 0; a + 3 < tb.nuclei.size(); a += 4) {
    const double dx = xp - tb.nuclei[a], dy = yp - tb.nuclei[a + 1], dz = zp - tb.nuclei[a + 2];
    vn += tb.nuclei[a + 3] / std::sqrt(dx * dx + dy * dy + (dz * dz + 1e-10));
  }
  const double ve = tb.npairs == 0 ? 0.0
                                   : electronic_potential(tb, xp, yp, zp,
                                                          std::make_integer_sequence<int, hermite::lmax_pair + 1>{});
  mesp_n = vn;
  mesp_e = ve;
  return vn - ve;
}

double mesp(const mep_table& tb, double xp, double yp, double zp) {
  double n = 0.0, e = 0.0;
  return mesp(tb, xp, yp, zp, n, e);
}

}  // namespace quorvin
