// Symmetry-equivalent basins: grouping by the distances between attractors, mean volumes of the
// groups, and the check that a density group joins atoms of one element.
#include <algorithm>
#include <array>
#include <cmath>

#include "numerics/formatted_io.hpp"
#include "topology/basins.hpp"

namespace quorvin {

namespace {

constexpr float pair_tolerance = 0.02f;  // bohr

// Listing of the groups: one line per group, "  GROUP", its number, " :" and the members.
std::string group_lines(const qct_record& q, int n) {
  std::string text;
  for (int g = 1; g <= q.current_group; ++g) {
    text += "  GROUP" + fmt_i(g, 3) + " :";
    for (int b = 1; b <= n; ++b)
      if (q.group[static_cast<std::size_t>(b)] == g) text += fmt_i(b, 4) + " ";
    text += "\n";
  }
  return text;
}

// Whether every entry of column i pairs with its own entry of column j within the tolerance, the
// entries of j taken greedily in index order.
bool columns_pair(const std::vector<std::vector<float>>& tab, int n, int i, int j, std::vector<char>& matched) {
  std::fill(matched.begin(), matched.end(), 0);
  for (int k = 1; k <= n; ++k) {
    const float a = tab[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
    bool found = false;
    for (int l = 1; l <= n && !found; ++l) {
      if (matched[static_cast<std::size_t>(l)]) continue;
      if (std::fabs(a - tab[static_cast<std::size_t>(l)][static_cast<std::size_t>(j)]) < pair_tolerance) {
        matched[static_cast<std::size_t>(l)] = 1;
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Groups of the basins 1..n: basin j joins the group of the first earlier basin i whose column of
// distances pairs with its own. Columns whose sorted entries differ by the tolerance somewhere
// cannot pair at all (sorted order is the best pairing), which settles most pairs at once.
void compare_columns(qct_record& q, report_file& report, console& screen, int n) {
  const auto& tab = q.basin_distance;
  std::vector<std::vector<float>> sorted(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    auto& s = sorted[static_cast<std::size_t>(i)];
    for (int k = 1; k <= n; ++k) s.push_back(tab[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]);
    std::sort(s.begin(), s.end());
  }
  auto sorted_pair = [&](int i, int j) {
    const auto& a = sorted[static_cast<std::size_t>(i)];
    const auto& b = sorted[static_cast<std::size_t>(j)];
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!(std::fabs(a[k] - b[k]) < pair_tolerance)) return false;
    return true;
  };
  std::fill(q.group.begin(), q.group.end(), 0);
  q.current_group = 0;
  std::vector<char> matched(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    if (q.group[static_cast<std::size_t>(i)] != 0) continue;
    q.group[static_cast<std::size_t>(i)] = ++q.current_group;
    for (int j = i + 1; j <= n; ++j)
      if (q.group[static_cast<std::size_t>(j)] == 0 && sorted_pair(i, j) && columns_pair(tab, n, i, j, matched))
        q.group[static_cast<std::size_t>(j)] = q.current_group;
  }
  std::vector<char> seen(static_cast<std::size_t>(q.current_group) + 1, 0);
  for (int b = 1; b <= n; ++b) {
    const int grp = q.group[static_cast<std::size_t>(b)];
    q.symm[static_cast<std::size_t>(b)] = !seen[static_cast<std::size_t>(grp)];
    seen[static_cast<std::size_t>(grp)] = 1;
  }
  const std::string title = " ==== SYMMETRICALLY EQUIVALENT BASINS:\n";
  const std::string lines = group_lines(q, n);
  screen.say("\n" + title + lines);
  report << "\n" + title + lines + "\n";
}

}  // namespace

void assign_distance(const general_record& g, qct_record& q, report_file& report, console& screen, int n) {
  n = covered_basins(n, q);
  q.basin_distance.assign(static_cast<std::size_t>(n) + 1, std::vector<float>(static_cast<std::size_t>(n) + 1, 0.0f));
  // Where each basin lies: its attractor, or the centre of the attractors merged into it (which a
  // symmetry operation maps as it maps the group, whichever member represents it).
  std::vector<std::array<double, 3>> centre(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    const basin& a = q.bas[static_cast<std::size_t>(i)];
    std::array<double, 3> c = {a.xbas, a.ybas, a.zbas};
    for (const auto& p : a.merged)
      for (int d = 0; d < 3; ++d) c[static_cast<std::size_t>(d)] += p[static_cast<std::size_t>(d)];
    for (double& x : c) x /= static_cast<double>(a.merged.size() + 1);
    centre[static_cast<std::size_t>(i)] = c;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const auto& a = centre[static_cast<std::size_t>(i)];
      const auto& b = centre[static_cast<std::size_t>(j)];
      const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
      q.basin_distance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = static_cast<float>(d);
    }
  q.group.assign(static_cast<std::size_t>(n) + 1, 0);
  q.symm.assign(static_cast<std::size_t>(n) + 1, true);
  for (int i = 1; i <= n; ++i) q.group[static_cast<std::size_t>(i)] = i;
  q.current_group = n;
  if (n >= 3) {
    compare_columns(q, report, screen, n);
  } else if (n == 2 && g.natoms == 2 && g.atoms.size() >= 2 && g.atoms[0].z == g.atoms[1].z) {
    // Two basins of a homonuclear diatomic form one group.
    q.group[2] = 1;
    q.symm[2] = false;
    q.current_group = 1;
  }
}

void domain_symmetry(const general_record& g, qct_record& q, report_file& report, console& screen, int n) {
  assign_distance(g, q, report, screen, n);
  n = static_cast<int>(q.group.size()) - 1;
  if (n < 1) return;
  // Mean volume of every group.
  for (int grp = 1; grp <= q.current_group; ++grp) {
    double sum = 0.0;
    int members = 0;
    for (int b = 1; b <= n; ++b)
      if (q.group[static_cast<std::size_t>(b)] == grp) {
        sum += q.bas[static_cast<std::size_t>(b)].vol;
        ++members;
      }
    if (members == 0) continue;
    for (int b = 1; b <= n; ++b)
      if (q.group[static_cast<std::size_t>(b)] == grp) q.bas[static_cast<std::size_t>(b)].vol = sum / members;
  }
  if (!g.okrho) return;
  // A density group must join atoms of one element (basins without an atom are not compared).
  bool mixed = false;
  for (int grp = 1; grp <= q.current_group && !mixed; ++grp) {
    int first_z = -1;
    for (int b = 1; b <= n && !mixed; ++b) {
      if (q.group[static_cast<std::size_t>(b)] != grp) continue;
      const int z = q.bas[static_cast<std::size_t>(b)].z;
      if (first_z < 0)
        first_z = z;
      else if (z > 0 && z != first_z)
        mixed = true;
    }
  }
  if (!mixed) return;
  for (int b = 1; b <= n; ++b) {
    q.group[static_cast<std::size_t>(b)] = b;
    q.symm[static_cast<std::size_t>(b)] = true;
  }
  q.current_group = n;
  const std::string text = " ==== CORRECTED SYMMETRICALLY EQUIVALENT BASINS:\n" + group_lines(q, n);
  screen.always(text);
  report << text;
}

}  // namespace quorvin
