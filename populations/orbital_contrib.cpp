// Orbital-resolved condensations (see orbital_contrib.hpp).
#include "populations/orbital_contrib.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "populations/block_sums.hpp"

namespace quorvin {

// Condenses a range of orbitals onto the basins in two steps: the first function adds up node
// values per basin code, the second multiplies those raw sums by dv and may rescale them. Both
// results are indexed by basin code, so the sums of one go straight into the other.
std::vector<double> condensed_frontier_sums(const grid_kernels& k, const mgrid_record& m, const qct_record& qct, int begin,
                                            int fin, int nthreads) {
  const int nbas = covered_basins(m.nbas, qct);
  field_request req{node_field::rhox};
  req.begin = begin;
  req.fin = fin;
  check_request(k, req);
  const int npz = m.npz;
  struct scratch {
    kernel_scratch ks;
    std::vector<double> line;
  };
  return ordered_block_sums(
      static_cast<std::int64_t>(m.npx) * m.npy, static_cast<std::size_t>(nbas) + 1, nthreads,
      [&] { return scratch{kernel_scratch(k), std::vector<double>(static_cast<std::size_t>(npz))}; },
      [&](scratch& s, std::int64_t l, double* acc) {
        const std::int64_t n0 = l * npz;
        // First even node number of the line.
        const int k0 = static_cast<int>(n0 % 2);
        if (k0 >= npz) return;
        eval_line(k, s.ks, static_cast<int>(l / m.npy), static_cast<int>(l % m.npy), req, s.line.data());
        for (int kk = k0; kk < npz; kk += 2) {
          const int b = m.gr[static_cast<std::size_t>(n0 + kk)].code;
          // The range tests come first because b indexes both qct.bas and the nbas + 1 slots of
          // acc.
          if (b < 0 || b > nbas || !qct.bas[static_cast<std::size_t>(b)].keep) continue;
          acc[b] += s.line[static_cast<std::size_t>(kk)];
        }
      });
}

// A total of 0.9, for example, multiplies every value by about 1.1111.
std::vector<double> condensed_frontier_values(const std::vector<double>& sums, const qct_record& qct, int nbas, double dv) {
  std::vector<double> v(static_cast<std::size_t>(std::max(nbas, 0)) + 1, 0.0);
  double t = 0.0;
  // A basin beyond the end of sums keeps the value 0.
  for (int i = 1; i <= nbas && static_cast<std::size_t>(i) < sums.size(); ++i) {
    if (!qct.bas[static_cast<std::size_t>(i)].keep) continue;
    v[static_cast<std::size_t>(i)] = dv * sums[static_cast<std::size_t>(i)];
    t += v[static_cast<std::size_t>(i)];
  }
  // The window is tested on the total itself (a total of exactly 0.8 stays as it is).
  if (std::fabs(t) > 0.8 && std::fabs(t) < 1.0)
    for (double& x : v) x *= 1.0 / (t + 1e-10 + 1e-7);
  return v;
}

}  // namespace quorvin
