// Overlap, kinetic and moment integrals over primitive pairs; orbital overlaps.
#include "integrals/one_electron.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "integrals/axis_overlaps.hpp"
#include "integrals/primitive_data.hpp"

namespace quorvin {
namespace {

// Leaves room for an h primitive, whose power on one axis can be 5, to take the extra power
// without passing axis_power_limit.
constexpr int max_extra_power = axis_power_limit - 5;  // above the h powers

// Runs body(mu, nu) for every pair mu <= nu on `threads` threads (columns nu dealt out
// dynamically: column nu holds nu + 1 pairs).
template <class F>
void for_upper_pairs(int n, int threads, F body) {
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1)
  // Counting down hands out the longest columns first, so the short ones even out the load at the
  // end. Bodies write only (mu, nu) and its mirror (nu, mu), and since each pair occurs once, no
  // two threads write the same element.
  for (int nu = n - 1; nu >= 0; --nu)
    for (int mu = 0; mu <= nu; ++mu) body(mu, nu);
}

int thread_count(const general_record& g) { return std::max(1, g.nbproc); }

void ensure_size(square_matrix<double>& m, int n) {
  // A matrix that already has the right shape keeps its old contents, so callers must overwrite
  // every element or zero it themselves.
  if (m.n != n || m.v.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) m.resize(n);
}

}  // namespace

double overlap_1d(int la, int lb, double a, double b, double ax, double bx) {
  if (la < 0 || lb < 0) return 0.0;
  // Larger powers would index beyond the local table s, so the result is NaN, which shows up in
  // any sum it enters.
  if (la > axis_power_limit || lb > axis_power_limit) return std::numeric_limits<double>::quiet_NaN();
  double s[axis_dim * axis_dim];
  axis_overlaps(la, lb, a, b, ax, bx, s);
  return s[la * axis_dim + lb];
}

void overlap(const general_record& general, wfn_record& wfn, int ix, int jx, int iy, int jy, int iz,
             int jz, int code) {
  // The powers are checked before smunu is resized or any thread starts, so a rejected call leaves
  // the record unchanged.
  for (const int e : {ix, jx, iy, jy, iz, jz})
    if (e < 0 || e > max_extra_power) throw std::invalid_argument("overlap: extra power outside 0..15");
  const int n = std::max(wfn.ngto, 0);
  ensure_size(wfn.smunu, n);
  const std::vector<primitive_data> prim = primitives_of(general, wfn);
  const int extra_mu[3] = {ix, iy, iz};
  const int extra_nu[3] = {jx, jy, jz};
  // The element of one ordered pair: <mu shifted by extra_mu | nu shifted by extra_nu>.
  auto element = [&](int mu, int nu) {
    const primitive_data& pm = prim[static_cast<std::size_t>(mu)];
    const primitive_data& pn = prim[static_cast<std::size_t>(nu)];
    double f[3];
    for (int k = 0; k < 3; ++k)
      f[k] = overlap_1d(pm.l[k] + extra_mu[k], pn.l[k] + extra_nu[k], pm.alfa, pn.alfa, pm.centre[k],
                        pn.centre[k]);
    // Codes 1, 2 and 3 return the x, y or z factor alone; any other code gives the full
    // three-dimensional overlap.
    return (code >= 1 && code <= 3) ? f[code - 1] : f[0] * f[1] * f[2];
  };
  // With equal extra powers on both sides, swapping mu and nu changes nothing and one evaluation
  // serves both elements. With ix = 1 and jx = 0 the raised power sits on the row primitive, so
  // (mu, nu) and (nu, mu) differ and each is computed.
  const bool symmetric = ix == jx && iy == jy && iz == jz;
  square_matrix<double>& s = wfn.smunu;
  for_upper_pairs(n, thread_count(general), [&](int mu, int nu) {
    s(mu, nu) = element(mu, nu);
    s(nu, mu) = symmetric ? s(mu, nu) : element(nu, mu);
  });
}

void ke_overlap(const general_record& general, wfn_record& wfn) {
  const int n = std::max(wfn.ngto, 0);
  ensure_size(wfn.ke_smunu, n);
  const std::vector<primitive_data> prim = primitives_of(general, wfn);
  square_matrix<double>& t = wfn.ke_smunu;
  for_upper_pairs(n, thread_count(general), [&](int mu, int nu) {
    const primitive_data& pm = prim[static_cast<std::size_t>(mu)];
    const primitive_data& pn = prim[static_cast<std::size_t>(nu)];
    const double b = pn.alfa;
    // Per axis: S = S(i, j) and T = -1/2 <i| d2/dx2 |j>, with
    // d2/dx2 (x-B)^j e^(-b (x-B)^2) = j(j-1) (x-B)^(j-2) - 2b(2j+1) (x-B)^j + 4b^2 (x-B)^(j+2).
    double sk[3], tk[3];
    for (int k = 0; k < 3; ++k) {
      const int i = pm.l[k], j = pn.l[k];
      double s[axis_dim * axis_dim];
      // The second derivative of the nu factor raises its power by two, so the table must reach
      // column j + 2.
      axis_overlaps(i, j + 2, pm.alfa, b, pm.centre[k], pn.centre[k], s);
      const double* row = s + i * axis_dim;
      sk[k] = row[j];
      // The j >= 2 test keeps row[j - 2] from being read before the start of the row; the factor
      // j(j-1) is zero there anyway. For j = 0 the line reduces to b S(i, 0) - 2 b^2 S(i, 2).
      tk[k] = -0.5 * ((j >= 2 ? j * (j - 1) * row[j - 2] : 0.0) - 2.0 * b * (2 * j + 1) * row[j] +
                      4.0 * b * b * row[j + 2]);
    }
    // The Laplacian is a sum over axes, so each term has the kinetic factor on one axis and plain
    // overlaps on the other two. The operator is symmetric, which lets one value fill both
    // mirrored elements.
    const double v = tk[0] * sk[1] * sk[2] + sk[0] * tk[1] * sk[2] + sk[0] * sk[1] * tk[2];
    t(mu, nu) = v;
    t(nu, mu) = v;
  });
}

void multipole(const general_record& general, wfn_record& wfn, double xc, double yc, double zc, int ex,
               int ey, int ez) {
  // On top of an h power of 5 this asks for overlap columns up to 17.
  constexpr int max_moment = 12;
  if (ex < 0 || ey < 0 || ez < 0 || ex > max_moment || ey > max_moment || ez > max_moment)
    throw std::invalid_argument("multipole: moment power outside 0..12");
  const int n = std::max(wfn.ngto, 0);
  ensure_size(wfn.msmunu, n);
  const std::vector<primitive_data> prim = primitives_of(general, wfn);
  const double c[3] = {xc, yc, zc};
  const int e[3] = {ex, ey, ez};
  square_matrix<double>& m = wfn.msmunu;
  for_upper_pairs(n, thread_count(general), [&](int mu, int nu) {
    const primitive_data& pm = prim[static_cast<std::size_t>(mu)];
    const primitive_data& pn = prim[static_cast<std::size_t>(nu)];
    double v = 1.0;
    for (int k = 0; k < 3; ++k) {
      // (x-C)^e = sum_q C(e, q) (B-C)^(e-q) (x-B)^q: moments from overlaps with raised powers.
      const int i = pm.l[k], j = pn.l[k];
      double s[axis_dim * axis_dim];
      axis_overlaps(i, j + e[k], pm.alfa, pn.alfa, pm.centre[k], pn.centre[k], s);
      const double bc = pn.centre[k] - c[k];
      double axis = 0.0, power = 1.0, cq = 1.0;  // cq = C(e, q)
      // q runs down from e so that power = (B-C)^(e-q) and cq can be updated in step. For e = 2,
      // cq takes the values 1, 2, 1 while power goes 1, bc, bc^2. When C coincides with B, only
      // the q = e term survives.
      for (int q = e[k]; q >= 0; --q) {
        axis += cq * power * s[i * axis_dim + j + q];
        power *= bc;
        cq = cq * q / (e[k] - q + 1);
      }
      v *= axis;
    }
    m(mu, nu) = v;
    m(nu, mu) = v;
  });
}

// `out` must not be the same matrix as `m`, because it is sized and cleared before m is read. m
// must be ngto x ngto, and every orbital needs at least ngto coefficients.
void orbital_matrix(const wfn_record& wfn, const square_matrix<double>& m, square_matrix<double>& out, int threads) {
  const int nm = std::max(wfn.nmol, 0);
  const int n = std::max(wfn.ngto, 0);
  ensure_size(out, nm);
  // Clearing comes before the early return, so orbitals without primitives give a zero matrix and
  // not stale values.
  out.zero();
  if (nm == 0 || n == 0) return;
  // W = M C (real and imaginary parts, ngto x nmol), then out(i, j) = Re sum_mu conj(c_i(mu)) W(mu, j);
  // column j of W and of out is computed by one thread.
  std::vector<double> wre(static_cast<std::size_t>(n) * nm), wim(static_cast<std::size_t>(n) * nm);
  const int team = std::max(threads, 1);
#pragma omp parallel for schedule(dynamic) num_threads(team) if (team > 1)
  for (int j = 0; j < nm; ++j) {
    const std::vector<cplx>& c = wfn.mos[static_cast<std::size_t>(j)].creim;
    double* r = &wre[static_cast<std::size_t>(j) * n];
    double* im = &wim[static_cast<std::size_t>(j) * n];
    for (int nu = 0; nu < n; ++nu) {
      const double cr = c[static_cast<std::size_t>(nu)].real(), ci = c[static_cast<std::size_t>(nu)].imag();
      // The inner loop walks m down column nu through a raw pointer, which relies on
      // column-by-column storage.
      const double* col = &m(0, nu);
      for (int mu = 0; mu < n; ++mu) {
        r[mu] += col[mu] * cr;
        im[mu] += col[mu] * ci;
      }
    }
    for (int i = 0; i < nm; ++i) {
      const std::vector<cplx>& ci_ = wfn.mos[static_cast<std::size_t>(i)].creim;
      // Re(conj(c) W) is the product of the real parts plus the product of the imaginary parts;
      // the imaginary part of the element is not kept.
      double sum = 0.0;
      for (int mu = 0; mu < n; ++mu)
        sum += ci_[static_cast<std::size_t>(mu)].real() * r[mu] + ci_[static_cast<std::size_t>(mu)].imag() * im[mu];
      out(i, j) = sum;
    }
  }
}

// Uses smunu as it stands, so overlap must have filled it for the current primitives, with zero
// extra powers if plain orbital overlaps are wanted.
void mo_overlap(wfn_record& wfn, int threads) { orbital_matrix(wfn, wfn.smunu, wfn.smo, threads); }

double sweight(double ca) { return std::exp(-ca); }

}  // namespace quorvin
