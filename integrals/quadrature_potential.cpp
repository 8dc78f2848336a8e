// Quadrature potential of the density and orbital energy terms.
#include "integrals/quadrature_potential.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "numerics/parallel.hpp"
#include "numerics/partition_weights.hpp"
#include "numerics/quadrature.hpp"

namespace quorvin {
namespace {

// Turns the electron density into weighted points around each nucleus, evaluates the electronic
// potential from them, and separately sums a kinetic and a Coulomb term for each orbital.
// gridmespg has to run first: it folds the density and all weights into one number per point.
// mespg then reads only those arrays, so one quadrature serves many potential points without
// evaluating the density again. compute_mo shares no data with these two and works on matrices
// that must already be in the wavefunction record.
constexpr int radial_nodes = 100;
constexpr int directions = 86;
constexpr double outer_radius = 6.0;

}  // namespace

mesp_quadrature gridmespg(const general_record& general, const std::function<double(double, double, double)>& rho) {
  const int natoms = std::max(general.natoms, 0);
  const std::size_t per_atom = static_cast<std::size_t>(radial_nodes) * directions;
  mesp_quadrature q;
  const std::size_t total = per_atom * static_cast<std::size_t>(natoms);
  q.x.assign(total, 0.0f);
  q.y.assign(total, 0.0f);
  q.z.assign(total, 0.0f);
  q.w.assign(total, 0.0f);
  // Without nuclei the four arrays stay empty, and mespg sums over nothing and gives zero.
  if (natoms == 0) return q;
  // Unit directions of the 86-point rule (theta the azimuth, phi the polar angle).
  std::vector<double> theta(directions), phi(directions), wl(directions);
  lebedev_86(theta, phi, wl);
  std::vector<double> dir(3 * static_cast<std::size_t>(directions));
  for (std::size_t j = 0; j < static_cast<std::size_t>(directions); ++j) {
    dir[3 * j] = std::sin(phi[j]) * std::cos(theta[j]);
    dir[3 * j + 1] = std::sin(phi[j]) * std::sin(theta[j]);
    dir[3 * j + 2] = std::cos(phi[j]);
  }
  std::vector<double> rg(radial_nodes), wg(radial_nodes);
  // The last argument 0.0 keeps the nodes unmapped, where quadrature_two passes 2.0 for its t^2
  // mapping. No r^2 factor is applied below, so wg has to contain it.
  radial_gl(radial_nodes, outer_radius, rg, wg, 0.0);
  std::vector<double> xyz;
  for (int a = 0; a < natoms; ++a) {
    const atom& at = general.atoms[static_cast<std::size_t>(a)];
    xyz.insert(xyz.end(), {at.xat, at.yat, at.zat});
  }
  const int threads = std::max(1, general.nbproc);
  parallel_failure failure;
  // Per-thread weights and distances of the nuclei, allocated before the region.
  const std::size_t nat = static_cast<std::size_t>(natoms);
  // One buffer per thread number, each holding two runs of nat values, so threads share no scratch
  // and the loop allocates none.
  std::vector<std::vector<double>> scratch(static_cast<std::size_t>(threads), std::vector<double>(2 * nat));
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    const std::span<double> work(scratch[static_cast<std::size_t>(omp_get_thread_num())]);
    const std::span<double> weights = work.first(nat), dist = work.last(nat);
#pragma omp for schedule(dynamic) collapse(2)
    // Collapsing the loops makes each (nucleus, radial node) pair a unit of work, which spreads
    // the load even for a single atom.
    for (int a = 0; a < natoms; ++a)
      for (int i = 0; i < radial_nodes; ++i)
        failure.run([&] {
          const double* c = &xyz[3 * static_cast<std::size_t>(a)];
          const double radius = rg[static_cast<std::size_t>(i)];
          for (std::size_t j = 0; j < static_cast<std::size_t>(directions); ++j) {
            const double r[3] = {c[0] + radius * dir[3 * j], c[1] + radius * dir[3 * j + 1],
                                 c[2] + radius * dir[3 * j + 2]};
            // This fills the weights of all nuclei at the point, but only the share of nucleus a
            // is used, because the grids of the other nuclei account for the rest.
            becke_weights_point(xyz, r, {}, false, weights, dist);
            const double w = weights[static_cast<std::size_t>(a)];
            const double density = rho(r[0], r[1], r[2]);
            // The index depends only on (a, i, j), so threads write to separate entries and the
            // order is fixed: a = 1, i = 2, j = 3 gives 8600 + 172 + 3 = 8775.
            const std::size_t k = static_cast<std::size_t>(a) * per_atom + static_cast<std::size_t>(i) * directions + j;
            q.x[k] = static_cast<float>(r[0]);
            q.y[k] = static_cast<float>(r[1]);
            q.z[k] = static_cast<float>(r[2]);
            q.w[k] = static_cast<float>((w * wg[static_cast<std::size_t>(i)]) * (density * wl[j]));
          }
        });
  }
  // An exception must not leave an OpenMP region, so failure holds it inside and it is thrown
  // again here.
  failure.rethrow();
  return q;
}

float mespg(const mesp_quadrature& q, float xo, float yo, float zo) {
  double s = 0.0;
  for (std::size_t k = 0; k < q.w.size(); ++k) {
    const double dx = static_cast<double>(xo) - q.x[k];
    const double dy = static_cast<double>(yo) - q.y[k];
    const double dz = static_cast<double>(zo) - q.z[k];
    // The added 1e-10 keeps the root above zero: a point that coincides with (xo, yo, zo) counts
    // as 1e-5 bohr away and adds 1e5 times its weight.
    s += q.w[k] / std::sqrt(dx * dx + dy * dy + dz * dz + 1e-10);
  }
  return static_cast<float>(-4.0 * 3.141592653589793 * s);
}

void compute_mo(wfn_record& wfn) {
  const int nm = std::max(wfn.nmol, 0);
  const int n = std::max(wfn.ngto, 0);
  wfn.energy_mo.assign(static_cast<std::size_t>(nm), 0.0);
  // A matrix of another size is skipped rather than indexed out of range, and its term stays zero.
  const bool kinetic = wfn.ke_smunu.n == n && n > 0;
  const bool coulomb = wfn.csmunu.n == n && n > 0;
  for (int i = 0; i < nm; ++i) {
    const mo& m = wfn.mos[static_cast<std::size_t>(i)];
    // A missing or short imaginary part makes the orbital count as real. The real coefficients
    // have no such check and must number at least ngto.
    const bool imaginary = m.cim.size() >= static_cast<std::size_t>(n);
    auto p = [&m, imaginary](int u, int v) {
      double r = m.cre[static_cast<std::size_t>(u)] * m.cre[static_cast<std::size_t>(v)];
      if (imaginary) r += m.cim[static_cast<std::size_t>(u)] * m.cim[static_cast<std::size_t>(v)];
      return r;
    };
    double t = 0.0, v = 0.0;
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a) {
        if (kinetic) t += p(a, b) * wfn.ke_smunu(a, b);
        // Only a <= b is read; the factor 2 stands for the mirrored element, since p is symmetric.
        // For n = 2 the elements (0,0), (0,1) and (1,1) get total factors 0.5, 1 and 0.5.
        if (coulomb && a <= b) v += (a == b ? 1.0 : 2.0) * p(a, b) * 0.5 * wfn.csmunu(a, b);
      }
    wfn.energy_mo[static_cast<std::size_t>(i)] = -(t + v);
  }
}

}  // namespace quorvin
