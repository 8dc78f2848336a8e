// Molecular properties as sums over primitive pairs (see pair_sums.hpp).
#include "integrals/pair_sums.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "integrals/axis_overlaps.hpp"
#include "integrals/primitive_data.hpp"

namespace quorvin {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double theta = 0.9;      // share of the Gaussian product exponent kept in the bound
constexpr int max_moment = 12;
constexpr std::size_t max_terms = 64;
constexpr double never = -1e300;   // log bound of a primitive that contributes nothing

// Integral of x^(2m) exp(-c x^2) over the line: Gamma(m + 1/2) / c^(m + 1/2).
double gauss_moment(int m, double c) {
  if (m < 0) return 0.0;
  double g = std::sqrt(pi);
  for (int k = 1; k <= m; ++k) g *= k - 0.5;
  return g / std::pow(c, m + 0.5);
}

// The distinct operators of a request and, per term, the index of its operator.
struct operator_list {
  std::vector<pair_term> ops;  // density unused
  std::vector<int> of_term;
  bool overlap = false, kinetic = false;
  int raise[3] = {0, 0, 0};  // powers added on the second primitive's side of the axis tables
};

operator_list operators_of(const pair_sums_request& r) {
  operator_list l;
  for (const pair_term& t : r.terms) {
    if (t.op == pair_operator::moment)
      for (const int p : t.power)
        if (p < 0 || p > max_moment) throw std::invalid_argument("sum_over_pairs: moment power outside 0..12");
    int found = -1;
    for (std::size_t k = 0; k < l.ops.size(); ++k)
      if (l.ops[k].op == t.op && (t.op != pair_operator::moment || l.ops[k].power == t.power)) found = static_cast<int>(k);
    if (found < 0) {
      found = static_cast<int>(l.ops.size());
      l.ops.push_back(t);
    }
    l.of_term.push_back(found);
    if (t.op == pair_operator::overlap) l.overlap = true;
    if (t.op == pair_operator::kinetic) {
      l.kinetic = true;
      for (int& r2 : l.raise) r2 = std::max(r2, 2);
    }
    if (t.op == pair_operator::moment)
      for (int k = 0; k < 3; ++k) l.raise[k] = std::max(l.raise[k], t.power[static_cast<std::size_t>(k)]);
  }
  if (r.orbital_overlaps) l.overlap = true;
  return l;
}

// f(mu) of the screening bound (pair_sums.hpp) for the operators of the request: the largest of
// the weighted norms ||P e^(-c/2 |r-A|^2)||, c = 2 (1 - theta) a, of the polynomial part P of
// phi_mu (overlap), of its gradient (kinetic, with the factor 1/2 shared out as 1/sqrt(2) per
// side) and of phi_mu times each moment about the origin.
double operator_factor(const primitive_data& p, const operator_list& ops) {
  const double c = 2.0 * (1.0 - theta) * p.alfa;
  double g[3];
  for (int k = 0; k < 3; ++k) g[k] = gauss_moment(p.l[k], c);
  double f2 = 0.0;
  bool moments = false;
  for (const pair_term& t : ops.ops) moments = moments || t.op == pair_operator::moment;
  if (ops.overlap || moments) f2 = g[0] * g[1] * g[2];
  if (ops.kinetic) {
    // d/dx of x^l e^(-a x^2) is (l x^(l-1) - 2a x^(l+1)) e^(-a x^2).
    double t2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      const int l = p.l[k];
      const double a = p.alfa;
      const double q = l * l * gauss_moment(l - 1, c) - 4.0 * a * l * gauss_moment(l, c) + 4.0 * a * a * gauss_moment(l + 1, c);
      t2 += std::max(q, 0.0) * g[(k + 1) % 3] * g[(k + 2) % 3];
    }
    f2 = std::max(f2, 0.5 * t2);
  }
  for (const pair_term& t : ops.ops) {
    if (t.op != pair_operator::moment) continue;
    // x^e = (u + A)^e with u = x - A: integral of (u + A)^(2e) u^(2l) e^(-c u^2), even powers of u only.
    double m2 = 1.0;
    for (int k = 0; k < 3; ++k) {
      const int e2 = 2 * t.power[static_cast<std::size_t>(k)];
      double s = 0.0, binom = 1.0;
      for (int m = 0; m <= e2; ++m) {
        if (m % 2 == 0) s += binom * std::pow(p.centre[k], e2 - m) * gauss_moment(p.l[k] + m / 2, c);
        binom = binom * (e2 - m) / (m + 1);
      }
      m2 *= s;
    }
    f2 = std::max(f2, m2);
  }
  return std::sqrt(f2);
}

// The primitives of one atom that follow each other in the primitive order.
struct primitive_run {
  int first = 0, last = 0;  // primitives first .. last-1
  int atom = 0;
};

}  // namespace

double pair_sums_bytes(const wfn_record& wfn, const pair_sums_request& request, int threads) {
  const double n = std::max(wfn.ngto, 0);
  const double nm = std::max(static_cast<int>(wfn.mos.size()), 0);
  double bytes = 8.0 * n * (static_cast<double>(request.terms.size()) + 8.0);
  bytes += 8.0 * (n * 4.0 + 2.0 * nm) * std::max(threads, 1);  // density rows per thread
  if (request.orbital_overlaps) bytes += 8.0 * 4.0 * n * nm + 8.0 * nm * nm;
  return bytes;
}

pair_sums sum_over_pairs(const general_record& g, const wfn_record& w, const supermolecule_record* sm,
                         const pair_sums_request& request, int threads) {
  if (request.terms.size() > max_terms) throw std::invalid_argument("sum_over_pairs: more than 64 terms");
  const operator_list ops = operators_of(request);
  const int n = std::max(w.ngto, 0);
  const int nterms = static_cast<int>(request.terms.size());
  pair_sums out;
  out.rows.assign(static_cast<std::size_t>(nterms), std::vector<double>(static_cast<std::size_t>(n), 0.0));
  out.totals.assign(static_cast<std::size_t>(nterms), 0.0);
  const int nm = request.orbital_overlaps ? static_cast<int>(w.mos.size()) : 0;
  if (request.orbital_overlaps) {
    out.smo.resize(nm);
    out.real_self.assign(static_cast<std::size_t>(nm), 0.0);
  }
  if (n == 0) return out;
  const std::vector<primitive_data> prim = primitives_of(g, w);

  // Densities in use, and the index of each term's density among them.
  std::vector<density_source> dens;
  std::vector<pair_density> kinds;
  std::vector<int> dens_of_term;
  for (const pair_term& t : request.terms) {
    const auto at = std::find(kinds.begin(), kinds.end(), t.density);
    if (at == kinds.end()) {
      kinds.push_back(t.density);
      dens.emplace_back(w, sm, t.density);
      dens_of_term.push_back(static_cast<int>(kinds.size()) - 1);
    } else {
      dens_of_term.push_back(static_cast<int>(at - kinds.begin()));
    }
  }
  const int ndens = static_cast<int>(dens.size());

  // Screening bounds (pair_sums.hpp): log of b(mu) f(mu) per primitive; per atom the smallest
  // exponent and the largest log bound. The coefficient bound comes from the orbitals whether the
  // densities are read from their matrices or formed from the orbitals, so that both ways leave out
  // the same pairs; matrices without orbitals (none in a run) take their row maxima instead.
  std::vector<double> b(static_cast<std::size_t>(n), 0.0);
  bool any_orbital = false;
  for (const mo& o : w.mos) {
    const double weight = std::max({1.0, std::fabs(static_cast<double>(o.occ)), std::fabs(static_cast<double>(o.alfa - o.beta))});
    for (int mu = 0; mu < n && mu < static_cast<int>(std::min(o.cre.size(), o.cim.size())); ++mu) {
      const double c2 = o.cre[static_cast<std::size_t>(mu)] * o.cre[static_cast<std::size_t>(mu)] +
                        o.cim[static_cast<std::size_t>(mu)] * o.cim[static_cast<std::size_t>(mu)];
      b[static_cast<std::size_t>(mu)] += weight * c2;
      any_orbital = any_orbital || c2 != 0.0;
    }
  }
  for (double& v : b) v = std::sqrt(v);
  if (!any_orbital)
    for (const density_source& d : dens) d.raise_bound_from_matrix(b);
  std::vector<double> lg(static_cast<std::size_t>(n));
  for (int mu = 0; mu < n; ++mu) {
    const double v = b[static_cast<std::size_t>(mu)] * operator_factor(prim[static_cast<std::size_t>(mu)], ops);
    // A coefficient or exponent that is not finite keeps its pairs (the sums show it).
    lg[static_cast<std::size_t>(mu)] = v > 0.0 && std::isfinite(v) ? std::log(v) : (v == 0.0 ? never : 1e300);
  }
  const double limit = 2.0 * std::log(static_cast<double>(n)) - std::log(pair_sums_tolerance);
  int natoms = 0;
  for (const primitive_data& p : prim) natoms = std::max(natoms, p.atom + 1);
  std::vector<double> atom_alfa(static_cast<std::size_t>(natoms), std::numeric_limits<double>::infinity());
  std::vector<double> atom_lg(static_cast<std::size_t>(natoms), never);
  std::vector<std::array<double, 3>> atom_at(static_cast<std::size_t>(natoms), {0.0, 0.0, 0.0});
  std::vector<primitive_run> runs;
  for (int mu = 0; mu < n; ++mu) {
    const primitive_data& p = prim[static_cast<std::size_t>(mu)];
    const auto a = static_cast<std::size_t>(p.atom);
    atom_alfa[a] = std::min(atom_alfa[a], p.alfa);
    atom_lg[a] = std::max(atom_lg[a], lg[static_cast<std::size_t>(mu)]);
    atom_at[a] = {p.centre[0], p.centre[1], p.centre[2]};
    if (runs.empty() || runs.back().atom != p.atom) runs.push_back({mu, mu, p.atom});
    runs.back().last = mu + 1;
  }

  // Coefficients by primitive for the products S C.
  std::vector<double> cre, cim, wre, wim;
  if (nm > 0) {
    const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(nm);
    cre.assign(size, 0.0);
    cim.assign(size, 0.0);
    wre.assign(size, 0.0);
    wim.assign(size, 0.0);
    for (int j = 0; j < nm; ++j) {
      const std::vector<cplx>& c = w.mos[static_cast<std::size_t>(j)].creim;
      for (int nu = 0; nu < n && nu < static_cast<int>(c.size()); ++nu) {
        cre[static_cast<std::size_t>(nu) * nm + j] = c[static_cast<std::size_t>(nu)].real();
        cim[static_cast<std::size_t>(nu) * nm + j] = c[static_cast<std::size_t>(nu)].imag();
      }
    }
  }

  const int nops = static_cast<int>(ops.ops.size());
  // A pass of less than about a millisecond runs on one thread.
  const int team = static_cast<double>(n) * n < 1.0e4 ? 1 : std::max(threads, 1);
  // Per thread: the density rows, then its row of S C (kept apart from the shared products so
  // that no two threads write to one cache line in the pair loop).
  const std::size_t per_thread = static_cast<std::size_t>(n) * static_cast<std::size_t>(ndens) + 2 * static_cast<std::size_t>(nm);
  std::vector<double> scratch(per_thread * static_cast<std::size_t>(team));
  std::vector<char> atom_flags(static_cast<std::size_t>(natoms) * static_cast<std::size_t>(team));
  std::int64_t kept = 0, screened = 0;
#pragma omp parallel num_threads(team) if (team > 1) reduction(+ : kept, screened)
  {
    const int tid = omp_get_thread_num();
    double* drow = scratch.data() + static_cast<std::size_t>(tid) * per_thread;
    double* wr = drow + static_cast<std::size_t>(n) * static_cast<std::size_t>(ndens);
    double* wi = wr + nm;
    char* near = atom_flags.data() + static_cast<std::size_t>(tid) * static_cast<std::size_t>(natoms);
    int row_atom = -1;
    double s[3][axis_dim * axis_dim];
    double val[max_terms];
    double acc[max_terms];
#pragma omp for schedule(dynamic, 4)
    for (int mu = 0; mu < n; ++mu) {
      const primitive_data& pm = prim[static_cast<std::size_t>(mu)];
      if (pm.atom != row_atom) {
        // Atoms whose primitives may pair with those of this atom.
        row_atom = pm.atom;
        const auto& A = atom_at[static_cast<std::size_t>(row_atom)];
        const double aa = atom_alfa[static_cast<std::size_t>(row_atom)];
        for (int at = 0; at < natoms; ++at) {
          const auto& B = atom_at[static_cast<std::size_t>(at)];
          const double bb = atom_alfa[static_cast<std::size_t>(at)];
          const double d2 = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
          const double kmin = std::isfinite(bb) ? aa * bb / (aa + bb) * d2 : 0.0;
          near[at] = !(theta * kmin > atom_lg[static_cast<std::size_t>(row_atom)] + atom_lg[static_cast<std::size_t>(at)] + limit);
        }
      }
      std::fill(acc, acc + nterms, 0.0);
      std::fill(wr, wr + 2 * nm, 0.0);
      const double lgm = lg[static_cast<std::size_t>(mu)];
      for (const primitive_run& run : runs) {
        if (!near[run.atom]) {
          screened += run.last - run.first;
          continue;
        }
        for (int d = 0; d < ndens; ++d)
          dens[static_cast<std::size_t>(d)].row(mu, run.first, run.last, drow + static_cast<std::size_t>(d) * n + run.first);
        for (int nu = run.first; nu < run.last; ++nu) {
          const primitive_data& pn = prim[static_cast<std::size_t>(nu)];
          const double dx = pm.centre[0] - pn.centre[0], dy = pm.centre[1] - pn.centre[1], dz = pm.centre[2] - pn.centre[2];
          const double k = pm.alfa * pn.alfa / (pm.alfa + pn.alfa) * (dx * dx + dy * dy + dz * dz);
          if (theta * k > lgm + lg[static_cast<std::size_t>(nu)] + limit) {
            ++screened;
            continue;
          }
          ++kept;
          // The pair with its lower index first, as the matrix routines compute it.
          const primitive_data& lo = mu <= nu ? pm : pn;
          const primitive_data& hi = mu <= nu ? pn : pm;
          for (int c = 0; c < 3; ++c)
            axis_overlaps(lo.l[c], hi.l[c] + ops.raise[c], lo.alfa, hi.alfa, lo.centre[c], hi.centre[c], s[c]);
          double sk[3];
          for (int c = 0; c < 3; ++c) sk[c] = s[c][lo.l[c] * axis_dim + hi.l[c]];
          const double overlap = sk[0] * sk[1] * sk[2];
          for (int o = 0; o < nops; ++o) {
            const pair_term& op = ops.ops[static_cast<std::size_t>(o)];
            if (op.op == pair_operator::overlap) {
              val[o] = overlap;
            } else if (op.op == pair_operator::kinetic) {
              // -1/2 d2/dx2 on the second primitive, from its overlaps with the power j-2, j, j+2.
              const double bb = hi.alfa;
              double tk[3];
              for (int c = 0; c < 3; ++c) {
                const int j = hi.l[c];
                const double* row = s[c] + lo.l[c] * axis_dim;
                tk[c] = -0.5 * ((j >= 2 ? j * (j - 1) * row[j - 2] : 0.0) - 2.0 * bb * (2 * j + 1) * row[j] +
                                4.0 * bb * bb * row[j + 2]);
              }
              val[o] = tk[0] * sk[1] * sk[2] + sk[0] * tk[1] * sk[2] + sk[0] * sk[1] * tk[2];
            } else {
              // x^e = sum over q of C(e, q) B^(e-q) (x-B)^q: overlaps with raised powers on B's side.
              double v = 1.0;
              for (int c = 0; c < 3; ++c) {
                const int e = op.power[static_cast<std::size_t>(c)];
                const int i = lo.l[c], j = hi.l[c];
                const double bc = hi.centre[c] - 0.0;
                double axis = 0.0, power = 1.0, cq = 1.0;
                for (int q = e; q >= 0; --q) {
                  axis += cq * power * s[c][i * axis_dim + j + q];
                  power *= bc;
                  cq = cq * q / (e - q + 1);
                }
                v *= axis;
              }
              val[o] = v;
            }
          }
          for (int t = 0; t < nterms; ++t)
            acc[t] += drow[static_cast<std::size_t>(dens_of_term[static_cast<std::size_t>(t)]) * n + nu] *
                      val[ops.of_term[static_cast<std::size_t>(t)]];
          if (nm > 0) {
            const double* cr = cre.data() + static_cast<std::size_t>(nu) * nm;
            const double* ci = cim.data() + static_cast<std::size_t>(nu) * nm;
            for (int j = 0; j < nm; ++j) {
              wr[j] += overlap * cr[j];
              wi[j] += overlap * ci[j];
            }
          }
        }
      }
      for (int t = 0; t < nterms; ++t) out.rows[static_cast<std::size_t>(t)][static_cast<std::size_t>(mu)] = acc[t];
      if (nm > 0) {
        std::copy(wr, wr + nm, wre.data() + static_cast<std::size_t>(mu) * nm);
        std::copy(wi, wi + nm, wim.data() + static_cast<std::size_t>(mu) * nm);
      }
    }
  }
  out.pairs_kept = kept;
  out.pairs_screened = screened;
  for (int t = 0; t < nterms; ++t) {
    double total = 0.0;
    for (const double v : out.rows[static_cast<std::size_t>(t)]) total += v;
    out.totals[static_cast<std::size_t>(t)] = total;
  }
  if (nm > 0) {
    // smo(i, j) = sum over mu of Re c_i(mu) (S C)(mu, j) + Im c_i(mu) (S Ci)(mu, j); column j on one thread.
    const int team2 = static_cast<double>(n) * nm * nm < 1.0e6 ? 1 : std::max(threads, 1);
#pragma omp parallel for schedule(dynamic) num_threads(team2) if (team2 > 1)
    for (int j = 0; j < nm; ++j) {
      for (int i = 0; i < nm; ++i) {
        double sum = 0.0;
        for (int mu = 0; mu < n; ++mu)
          sum += cre[static_cast<std::size_t>(mu) * nm + i] * wre[static_cast<std::size_t>(mu) * nm + j] +
                 cim[static_cast<std::size_t>(mu) * nm + i] * wim[static_cast<std::size_t>(mu) * nm + j];
        out.smo(i, j) = sum;
      }
      // cre_j S cre_j over the primitives with a coefficient.
      const std::vector<double>& c = w.mos[static_cast<std::size_t>(j)].cre;
      double self = 0.0;
      for (int nu = 0; nu < n && nu < static_cast<int>(c.size()); ++nu) {
        if (c[static_cast<std::size_t>(nu)] == 0.0) continue;
        self += wre[static_cast<std::size_t>(nu) * nm + j] * c[static_cast<std::size_t>(nu)];
      }
      out.real_self[static_cast<std::size_t>(j)] = self;
    }
  }
  return out;
}

}  // namespace quorvin
