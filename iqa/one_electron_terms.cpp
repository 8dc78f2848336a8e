// Nucleus-nucleus and electron-nucleus IQA terms (see one_electron_terms.hpp).
#include "iqa/one_electron_terms.hpp"

#include <algorithm>
#include <cmath>

#include "populations/block_sums.hpp"

namespace quorvin {

namespace {

constexpr double four_pi = 12.566370614359172;

double distance(double ax, double ay, double az, double bx, double by, double bz) {
  return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

}  // namespace

void qct_vnn(int nbas, qct_record& qct, iqa_qct_record& iqa) {
  const auto n = static_cast<std::size_t>(nbas) + 1;
  iqa.vnn.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t b = 0; b < std::min(n, qct.bas.size()); ++b) qct.bas[b].vnn = 0.0;
  for (int i = 1; i <= nbas; ++i) {
    basin& bi = qct.bas[static_cast<std::size_t>(i)];
    double sum = 0.0;
    for (int j = 1; j <= nbas; ++j) {
      const basin& bj = qct.bas[static_cast<std::size_t>(j)];
      const double d = distance(bi.xbas, bi.ybas, bi.zbas, bj.xbas, bj.ybas, bj.zbas);
      if (d <= 0.01) continue;
      const double v = static_cast<double>(bi.z) * static_cast<double>(bj.z) / (d + 1e-10);
      iqa.vnn[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
      sum += v;
    }
    bi.vnn = 0.5 * sum;
  }
}

void onecoulomb(const general_record& g, const basin_symmetry& sym, int nthreads, qct_record& qct,
                iqa_qct_record& iqa) {
  const int nbas = sym.nbas;
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  const auto na = static_cast<std::size_t>(natoms);
  iqa.ven.assign(static_cast<std::size_t>(nbas) + 1, std::vector<double>(na, 0.0));
  if (g.periodicity == "y" || natoms == 0) {
    for (int b = 1; b <= nbas; ++b) qct.bas[static_cast<std::size_t>(b)].ven = 0.0;
    return;
  }
  std::vector<double> nuclei(3 * na);
  for (std::size_t k = 0; k < na; ++k) {
    nuclei[3 * k] = g.atoms[k].xat;
    nuclei[3 * k + 1] = g.atoms[k].yat;
    nuclei[3 * k + 2] = g.atoms[k].zat;
  }
  for (int b = 1; b <= nbas; ++b) {
    if (static_cast<std::size_t>(b) >= iqa.points.size()) continue;
    const basin_points& p = iqa.points[static_cast<std::size_t>(b)];
    const std::vector<double> s =
        ordered_block_sums(static_cast<std::int64_t>(p.size()), na, nthreads, [] { return 0; },
                           [&](int, std::int64_t n, double* acc) {
                             const auto q = static_cast<std::size_t>(n);
                             const double wr = p.sdbas[q] * (p.srbasa[q] + p.srbasb[q]);
                             for (std::size_t k = 0; k < na; ++k) {
                               const double dx = p.xbas[q] - nuclei[3 * k], dy = p.ybas[q] - nuclei[3 * k + 1],
                                            dz = p.zbas[q] - nuclei[3 * k + 2];
                               acc[k] += wr / std::sqrt(dx * dx + dy * dy + dz * dz + 1e-10);
                             }
                           });
    for (std::size_t k = 0; k < na; ++k) iqa.ven[static_cast<std::size_t>(b)][k] = -g.atoms[k].charge * four_pi * s[k];
  }

  // Group members: the representative's value of the nucleus of the same element at the same
  // distance from the attractor (the last such nucleus in atom order); a nucleus without partner
  // keeps the member's own value.
  for (int b = 1; b <= nbas; ++b) {
    const int r = sym.rep[static_cast<std::size_t>(b)];
    if (r == b) continue;
    const basin& bb = qct.bas[static_cast<std::size_t>(b)];
    const basin& br = qct.bas[static_cast<std::size_t>(r)];
    std::vector<double>& row = iqa.ven[static_cast<std::size_t>(b)];
    for (std::size_t k = 0; k < na; ++k) {
      const atom& ak = g.atoms[k];
      const double d2 = distance(bb.xbas, bb.ybas, bb.zbas, ak.xat, ak.yat, ak.zat);
      int partner = -1;
      for (std::size_t j = 0; j < na; ++j) {
        const atom& aj = g.atoms[j];
        if (aj.z != ak.z || aj.charge != ak.charge) continue;
        const double d1 = distance(br.xbas, br.ybas, br.zbas, aj.xat, aj.yat, aj.zat);
        if (std::fabs(d1 - d2) < 0.01) partner = static_cast<int>(j);
      }
      if (partner >= 0) row[k] = iqa.ven[static_cast<std::size_t>(r)][static_cast<std::size_t>(partner)];
    }
  }
  for (int b = 1; b <= nbas; ++b) {
    double sum = 0.0;
    for (const double v : iqa.ven[static_cast<std::size_t>(b)]) sum += v;
    qct.bas[static_cast<std::size_t>(b)].ven = sum;
  }
}

}  // namespace quorvin
