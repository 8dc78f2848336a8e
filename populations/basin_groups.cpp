// Symmetry groups of the basins and the group means of their results (see basin_groups.hpp).
#include "populations/basin_groups.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "numerics/matrix.hpp"

namespace quorvin {

// Fills both tables in one ascending pass over the basins. A negative nbas counts as 0, and entry
// 0 of group and rep stays 0.
basin_symmetry symmetry_of(const qct_record& qct, int nbas, bool select_domain) {
  basin_symmetry s;
  nbas = std::max(nbas, 0);
  s.nbas = nbas;
  const auto n = static_cast<std::size_t>(nbas) + 1;
  s.group.resize(n);
  s.rep.resize(n);
  // Groups are read at index b up to nbas, so the table needs nbas + 1 entries; a shorter one
  // turns grouping off instead of being read past its end.
  s.groups = !select_domain && qct.current_group > 0 && qct.group.size() >= n;
  std::map<int, int> first;  // group key -> its lowest-numbered basin
  for (int b = 1; b <= nbas; ++b) {
    const auto i = static_cast<std::size_t>(b);
    s.group[i] = s.groups ? qct.group[i] : b;
    // Basins without a proper group number stand alone.
    if (s.groups && (s.group[i] < 1 || s.group[i] > qct.current_group)) s.group[i] = -b;
    // try_emplace leaves an existing key alone, so with b ascending the stored basin is the lowest
    // of its group. The key -b can meet neither a proper group number nor another basin's key.
    // With current_group 2 and groups 2, 2, 0 for basins 1 to 3, the keys are 2, 2, -3 and the
    // representatives 1, 1, 3.
    const auto it = first.try_emplace(s.group[i], b).first;
    s.rep[i] = it->second;
  }
  return s;
}

// Sums are gathered at the index of the representative and written back in a second pass, so no
// entry of v is overwritten before it has been read. Both counted and v need nbas + 1 entries.
void group_mean(const basin_symmetry& sym, const std::vector<std::uint8_t>& counted, std::vector<double>& v) {
  const auto n = static_cast<std::size_t>(sym.nbas) + 1;
  std::vector<double> sum(n, 0.0);
  std::vector<int> count(n, 0);
  for (std::size_t b = 1; b < n; ++b)
    if (counted[b]) {
      const auto r = static_cast<std::size_t>(sym.rep[b]);
      sum[r] += v[b];
      ++count[r];
    }
  for (std::size_t b = 1; b < n; ++b) {
    const auto r = static_cast<std::size_t>(sym.rep[b]);
    // Basins that are not counted receive the mean too; a caller that must preserve their values
    // has to work on a copy.
    v[b] = count[r] > 0 ? sum[r] / count[r] : 0.0;
  }
}

// Distances are coded first and then split by group pair. The table has nbas + 1 rows and columns,
// so class[i][j] takes basin codes directly while the work arrays are 0-based.
std::vector<std::vector<int>> pair_classes(const qct_record& qct, const basin_symmetry& sym) {
  const int n = sym.nbas;
  const auto un = static_cast<std::size_t>(n);
  std::vector<std::vector<int>> cls(un + 1, std::vector<int>(un + 1, 0));
  if (!sym.groups || n < 2) return cls;
  // Squared attractor distances, column by column, and their distance classes.
  std::vector<double> d2(un * un);
  std::vector<int> code(un * un);
  for (std::size_t j = 0; j < un; ++j)
    for (std::size_t i = 0; i < un; ++i) {
      const basin& a = qct.bas[i + 1];
      const basin& b = qct.bas[j + 1];
      const double dx = a.xbas - b.xbas, dy = a.ybas - b.ybas, dz = a.zbas - b.zbas;
      d2[j * un + i] = dx * dx + dy * dy + dz * dz;
    }
  code_identiques(d2, code, n, n);
  // Refined by the pair of groups, numbered in order of first appearance row by row.
  std::map<std::tuple<int, int, int>, int> number;
  for (std::size_t i = 0; i < un; ++i)
    for (std::size_t j = 0; j < un; ++j) {
      const int c = code[j * un + i];
      if (c == 0 || i == j) continue;
      const int gi = sym.group[i + 1], gj = sym.group[j + 1];
      // Ordering the two groups makes (i, j) and (j, i) give the same key whenever their distance
      // codes agree.
      const auto key = std::make_tuple(c, std::min(gi, gj), std::max(gi, gj));
      // The size is taken before the insertion, so classes count up from 1 and 0 remains free for
      // pairs that stand alone.
      const auto it = number.try_emplace(key, static_cast<int>(number.size()) + 1).first;
      cls[i + 1][j + 1] = it->second;
    }
  return cls;
}

void average_pairs(const std::vector<std::vector<int>>& classes, std::vector<std::vector<double>>& m,
                   const std::vector<std::uint8_t>* counted) {
  // Without a mask every pair takes part; indices beyond the end of the mask count as left out.
  const auto in = [counted](std::size_t i, std::size_t j) {
    return counted == nullptr || (i < counted->size() && j < counted->size() && (*counted)[i] && (*counted)[j]);
  };
  int ncls = 0;
  for (const auto& row : classes)
    for (const int c : row) ncls = std::max(ncls, c);
  std::vector<double> sum(static_cast<std::size_t>(ncls) + 1, 0.0);
  std::vector<int> count(static_cast<std::size_t>(ncls) + 1, 0);
  for (std::size_t i = 0; i < classes.size(); ++i)
    for (std::size_t j = 0; j < classes[i].size(); ++j) {
      const auto c = static_cast<std::size_t>(classes[i][j]);
      if (c == 0 || !in(i, j)) continue;
      sum[c] += m[i][j];
      ++count[c];
    }
  for (std::size_t i = 0; i < classes.size(); ++i)
    for (std::size_t j = 0; j < classes[i].size(); ++j) {
      const auto c = static_cast<std::size_t>(classes[i][j]);
      // The same test as in the summing pass, so exactly the entries that were summed are replaced
      // and their total is kept: 0.2 and 0.4 both become 0.3.
      if (c != 0 && in(i, j) && count[c] > 0) m[i][j] = sum[c] / count[c];
    }
}

std::vector<std::uint8_t> kept_basins(const qct_record& qct, int nbas) {
  std::vector<std::uint8_t> kept(static_cast<std::size_t>(std::max(nbas, 0)) + 1, 0);
  for (int b = 1; b <= nbas && static_cast<std::size_t>(b) < qct.bas.size(); ++b)
    kept[static_cast<std::size_t>(b)] = qct.bas[static_cast<std::size_t>(b)].keep ? 1 : 0;
  return kept;
}

void basin_group_means(const qct_record& qct, int nbas, std::vector<double>& v) {
  nbas = std::min(covered_basins(nbas, qct), static_cast<int>(v.size()) - 1);
  const basin_symmetry sym = symmetry_of(qct, nbas, false);
  if (!sym.groups) return;
  const std::vector<std::uint8_t> kept = kept_basins(qct, nbas);
  // Works on a copy because group_mean also overwrites basins that are not kept; only kept entries
  // are copied back below.
  std::vector<double> mean(v.begin(), v.begin() + nbas + 1);
  group_mean(sym, kept, mean);
  for (int b = 1; b <= nbas; ++b)
    if (kept[static_cast<std::size_t>(b)]) v[static_cast<std::size_t>(b)] = mean[static_cast<std::size_t>(b)];
}

void basin_group_means(qct_record& qct, int nbas, std::initializer_list<double basin::*> fields) {
  nbas = covered_basins(nbas, qct);
  std::vector<double> v(static_cast<std::size_t>(nbas) + 1);
  for (double basin::*field : fields) {
    // Loads every basin, kept or not, so that the write-back returns the unkept ones unchanged.
    for (int b = 1; b <= nbas; ++b) v[static_cast<std::size_t>(b)] = qct.bas[static_cast<std::size_t>(b)].*field;
    basin_group_means(qct, nbas, v);
    for (int b = 1; b <= nbas; ++b) qct.bas[static_cast<std::size_t>(b)].*field = v[static_cast<std::size_t>(b)];
  }
}

void pair_group_means(const qct_record& qct, int nbas, std::vector<std::vector<double>>& m) {
  nbas = covered_basins(nbas, qct);
  const basin_symmetry sym = symmetry_of(qct, nbas, false);
  if (!sym.groups) return;
  const std::vector<std::uint8_t> kept = kept_basins(qct, nbas);
  // pair_classes gives the diagonal class 0, so this step leaves it untouched and it is averaged
  // separately below as a per-basin quantity.
  average_pairs(pair_classes(qct, sym), m, &kept);
  std::vector<double> diagonal(static_cast<std::size_t>(nbas) + 1, 0.0);
  for (int b = 1; b <= nbas; ++b) diagonal[static_cast<std::size_t>(b)] = m[static_cast<std::size_t>(b)][static_cast<std::size_t>(b)];
  basin_group_means(qct, nbas, diagonal);
  for (int b = 1; b <= nbas; ++b) m[static_cast<std::size_t>(b)][static_cast<std::size_t>(b)] = diagonal[static_cast<std::size_t>(b)];
}

}  // namespace quorvin
