// Nucleus-nucleus and electron-nucleus IQA terms (see one_electron_terms.hpp).
#include "iqa/one_electron_terms.hpp"

#include <algorithm>
#include <cmath>

#include "populations/block_sums.hpp"

namespace quorvin {

namespace {

// Fills the nucleus-nucleus and electron-nucleus tables together with the per-basin totals in
// qct.bas. The two functions do not use each other's results, but both need the attractor
// positions in qct.bas, and onecoulomb also needs the quadrature points in iqa.points.
// Electron-nucleus entries are integrated basin by basin, then averaged in place over
// symmetry-equivalent entries, and only then added up per basin, so the totals agree with the
// averaged table.
constexpr double four_pi = 12.566370614359172;

double distance(double ax, double ay, double az, double bx, double by, double bz) {
  return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

}  // namespace

// Precondition: qct.bas holds at least nbas + 1 entries; only the clearing loop is clamped to its
// size. Each pair is visited in both orders, and the halved row sums make the total over basins
// count it once: z = 1 and 8 at 2 bohr give 4 in both entries and 2 for each basin.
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
      // Skips the basin itself, and also a different basin whose attractor practically coincides.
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
  // Zeroing comes first, so the early return and basins without a point list leave valid zero
  // rows.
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
    // One pass over the points accumulates the sums for all nuclei, one slot per nucleus.
    const std::vector<double> s =
        ordered_block_sums(static_cast<std::int64_t>(p.size()), na, nthreads, [] { return 0; },
                           [&](int, std::int64_t n, double* acc) {
                             const auto q = static_cast<std::size_t>(n);
                             const double wr = p.sdbas[q] * (p.srbasa[q] + p.srbasb[q]);
                             for (std::size_t k = 0; k < na; ++k) {
                               const double dx = p.xbas[q] - nuclei[3 * k], dy = p.ybas[q] - nuclei[3 * k + 1],
                                            dz = p.zbas[q] - nuclei[3 * k + 2];
                               // The 1e-10 bounds the term for a point on a nucleus: at zero
                               // distance the factor is 1e5 instead of infinity.
                               acc[k] += wr / std::sqrt(dx * dx + dy * dy + dz * dz + 1e-10);
                             }
                           });
    for (std::size_t k = 0; k < na; ++k) iqa.ven[static_cast<std::size_t>(b)][k] = -g.atoms[k].charge * four_pi * s[k];
  }

  // Within a group, the entries of nuclei of one element at one distance from their basin's
  // attractor (within 0.01 bohr of the first such entry) are equivalent: each takes their mean.
  if (sym.groups)
    for (int r = 1; r <= nbas; ++r) {
      // Handles each group once, at its representative. The member scan starts at r, so it relies
      // on the representative having the group's lowest code.
      if (sym.rep[static_cast<std::size_t>(r)] != r) continue;
      struct entry {
        std::size_t b, k;
        double d;
        int cls;
      };
      std::vector<entry> entries;
      for (int b = r; b <= nbas; ++b) {
        if (sym.rep[static_cast<std::size_t>(b)] != r) continue;
        const basin& bb = qct.bas[static_cast<std::size_t>(b)];
        for (std::size_t k = 0; k < na; ++k)
          entries.push_back({static_cast<std::size_t>(b), k, distance(bb.xbas, bb.ybas, bb.zbas, g.atoms[k].xat, g.atoms[k].yat, g.atoms[k].zat), -1});
      }
      int ncls = 0;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        // An unclassified entry opens a class, and later ones are compared with that opener, not
        // with each other. Distances 2.000, 2.008 and 2.016 give two classes, the third lying
        // 0.016 from the opener.
        if (entries[e].cls >= 0) continue;
        const atom& ae = g.atoms[entries[e].k];
        entries[e].cls = ncls;
        for (std::size_t f = e + 1; f < entries.size(); ++f) {
          const atom& af = g.atoms[entries[f].k];
          if (entries[f].cls < 0 && af.z == ae.z && af.charge == ae.charge && std::fabs(entries[f].d - entries[e].d) < 0.01)
            entries[f].cls = ncls;
        }
        ++ncls;
      }
      std::vector<double> sum(static_cast<std::size_t>(ncls), 0.0);
      std::vector<int> count(static_cast<std::size_t>(ncls), 0);
      // Sums are completed before anything is overwritten; each class contains its opener, so no
      // count is zero.
      for (const entry& e : entries) {
        sum[static_cast<std::size_t>(e.cls)] += iqa.ven[e.b][e.k];
        ++count[static_cast<std::size_t>(e.cls)];
      }
      for (const entry& e : entries)
        iqa.ven[e.b][e.k] = sum[static_cast<std::size_t>(e.cls)] / count[static_cast<std::size_t>(e.cls)];
    }
  for (int b = 1; b <= nbas; ++b) {
    double sum = 0.0;
    for (const double v : iqa.ven[static_cast<std::size_t>(b)]) sum += v;
    qct.bas[static_cast<std::size_t>(b)].ven = sum;
  }
}

}  // namespace quorvin
