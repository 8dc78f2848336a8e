// Merging of degenerate attractors. ELF-type fields: the attractors that lie on one ring-shaped
// (or otherwise degenerate) maximum become one basin. Other fields: the attractors with a flat
// Hessian direction that share a nucleus and a Hessian trace become one basin.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "topology/assignment.hpp"
#include "topology/cp_filters.hpp"

namespace quorvin {

namespace {

// Index (1-based) of the nucleus nearest to p within 100 bohr, the later one on ties; 0 when none.
int nearest_nucleus(const general_record& g, double x, double y, double z) {
  int best = 0;
  double dmin = 100.0;
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  for (int a = 0; a < natoms; ++a) {
    const atom& at = g.atoms[static_cast<std::size_t>(a)];
    const double d = std::sqrt((x - at.xat) * (x - at.xat) + (y - at.yat) * (y - at.yat) + (z - at.zat) * (z - at.zat));
    if (d <= dmin) {
      dmin = d;
      best = a + 1;
    }
  }
  return best;
}

struct flat_entry {
  critical_points cp;
  double trace = 0.0;
  int nucleus = 0;
};

// Gives the 3x3x3 block of nodes around the node nearest to p the code `code` (nodes outside an
// ordinary grid are skipped; a periodic cell wraps them).
void code_block(assignment& a, const vec3& p, int code) {
  node_index c;
  if (!a.grid.nearest(p, c)) return;
  node_index b;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      for (int dk = -1; dk <= 1; ++dk)
        if (a.grid.shifted(c.i, c.j, c.k, di, dj, dk, b))
          a.mgrid.gr[static_cast<std::size_t>(a.grid.node(b.i, b.j, b.k))].code = code;
}

int group_of(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    i = parent[static_cast<std::size_t>(i)];
  }
  return i;
}

struct link {
  int from;                  // an attractor of the group
  std::vector<vec3> ridge;   // the ridge that joined it
};

// ELF-type fields. The rule: two attractors lie on one degenerate maximum when the field along
// the ridge that joins them (ridge_between) stays within degenerate_dip (0.2 %) of the higher of
// the two, so that the two are as high as each other to that share and no pass deeper than that
// separates them. Around a ring the field does not dip at all; distinct maxima are separated by a
// deeper pass (water's two lone pairs 1.25 %, ethylene's two V(C,C) above and below its plane
// 0.94 %; a core and anything beyond its shell by far more). Measuring from the higher attractor
// keeps a soft saddle listed as an attractor from joining two distinct maxima. A point that the
// search found on the plateau of a core (ELF within 1e-8 of 1 up to a bohr from a lithium
// nucleus) joins the core, and the two nuclei of H2 (ELF 1 all along the bond) one basin. Pairs
// farther apart than degenerate_reach, and points where the field is at most th_spurious (no
// attractor of the field: a list made for another field), are not examined. Groups are
// closed over the links (a ring of attractors is one group when each is joined to the next), the
// closest pairs examined first; then the ridges from every attractor of a group to its two
// nearest partners are traced too (the one that closes a ring). Each group keeps its first
// attractor in list order (the highest, the list being ordered by value) at its place; the other
// attractors leave the list, which closes up in its order, and the 3x3x3 node blocks around them
// and around the vertices of the joining ridges take the kept attractor's code, so that the
// ascent of the whole ring ends in its basin.
void merge_degenerate_maxima(assignment& a) {
  mgrid_record& m = a.mgrid;
  std::vector<critical_points>& list = a.qct.attractor;
  const int nbas = std::min(m.nbas, static_cast<int>(list.size()) - 1);
  if (nbas < 2) return;
  auto position = [&](int b) {
    const critical_points& c = list[static_cast<std::size_t>(b)];
    return vec3{c.x, c.y, c.z};
  };
  auto apart = [](const vec3& p, const vec3& q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
  };
  struct pair {
    int i, j;
    double d;
  };
  std::vector<pair> pairs;
  for (int u = 1; u <= nbas; ++u)
    for (int v = u + 1; v <= nbas; ++v) {
      const double d = apart(position(u), position(v));
      if (d <= degenerate_reach) pairs.push_back({u, v, d});
    }
  if (pairs.empty()) return;
  std::stable_sort(pairs.begin(), pairs.end(), [](const pair& p, const pair& q) { return p.d < q.d; });

  // Ridge vertices every half grid step (at most 0.1 bohr), so that their node blocks overlap.
  const double step =
      std::min({a.grid.offset_length(1, 0, 0), a.grid.offset_length(0, 1, 0), a.grid.offset_length(0, 0, 1)});
  const double spacing = std::min(0.1, 0.5 * step);
  std::vector<int> parent(static_cast<std::size_t>(nbas) + 1);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<link> links;
  std::vector<char> traced(pairs.size(), 0);
  point_workspace ws(a.fields);
  auto trace = [&](std::size_t k) {
    const pair& p = pairs[k];
    traced[k] = 1;
    const vec3 pi = position(p.i), pj = position(p.j);
    const double fi = eval(a.fields, ws, pi[0], pi[1], pi[2]), fj = eval(a.fields, ws, pj[0], pj[1], pj[2]);
    if (!(std::min(fi, fj) > a.qct.th_spurious)) return false;
    const double higher = std::max(fi, fj);
    const double floor = higher - degenerate_dip * std::fabs(higher);
    ridge_path r = ridge_between(a.fields, ws, pi, pj, spacing, floor);
    if (!(r.low >= floor)) return false;
    links.push_back({p.i, std::move(r.points)});
    return true;
  };
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const int gi = group_of(parent, pairs[k].i), gj = group_of(parent, pairs[k].j);
    if (gi != gj && trace(k)) parent[static_cast<std::size_t>(std::max(gi, gj))] = std::min(gi, gj);
  }
  if (links.empty()) return;
  // The ridges from every attractor of a group to its two nearest partners, so that the ridge
  // closing a ring is coded too.
  std::vector<int> partners(static_cast<std::size_t>(nbas) + 1, 0);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const pair& p = pairs[k];
    int& ni = partners[static_cast<std::size_t>(p.i)];
    int& nj = partners[static_cast<std::size_t>(p.j)];
    if (group_of(parent, p.i) != group_of(parent, p.j) || (ni >= 2 && nj >= 2)) continue;
    ++ni;
    ++nj;
    if (!traced[k]) trace(k);
  }

  // The node blocks of the dropped attractors, then the list closes up; every attractor's new code
  // is its group's.
  std::vector<int> code(static_cast<std::size_t>(nbas) + 1, 0);
  std::vector<vec3> dropped;
  for (int b = 1; b <= nbas; ++b)
    if (group_of(parent, b) != b) dropped.push_back(position(b));
  int kept = 0, merged = 0, groups = 0;
  std::vector<int> size(static_cast<std::size_t>(nbas) + 1, 0);
  for (int b = 1; b <= nbas; ++b) ++size[static_cast<std::size_t>(group_of(parent, b))];
  for (int b = 1; b <= nbas; ++b) {
    const int root = group_of(parent, b);
    if (root == b) {
      code[static_cast<std::size_t>(b)] = ++kept;
      if (kept != b) list[static_cast<std::size_t>(kept)] = list[static_cast<std::size_t>(b)];
      if (size[static_cast<std::size_t>(b)] > 1) {
        ++groups;
        merged += size[static_cast<std::size_t>(b)];
      }
    } else {
      code[static_cast<std::size_t>(b)] = code[static_cast<std::size_t>(root)];
    }
  }
  std::size_t next = 0;
  for (int b = 1; b <= nbas; ++b)
    if (group_of(parent, b) != b) code_block(a, dropped[next++], code[static_cast<std::size_t>(b)]);
  for (const link& l : links)
    for (const vec3& p : l.ridge) code_block(a, p, code[static_cast<std::size_t>(l.from)]);
  m.nbas = kept;
  say_and_report(a.screen, a.report,
                 format("(1x,i0,\" attractors on degenerate maxima (rings, plateaus) merged into \",i0,\":\",1x,i0,"
                        "\" basins in all.\")",
                        {static_cast<long long>(merged), static_cast<long long>(groups),
                         static_cast<long long>(kept)}));
}

// Other fields: the attractors with one flat Hessian direction (sym 1), when there are at least
// as many as nuclei, merge by nearest nucleus and Hessian trace.
void merge_flat_attractors(assignment& a) {
  const general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  std::vector<critical_points>& list = a.qct.attractor;
  const int nbas = std::min(m.nbas, static_cast<int>(list.size()) - 1);
  int circular = 0;
  for (int i = 1; i <= nbas; ++i) circular += list[static_cast<std::size_t>(i)].sym == 1 ? 1 : 0;

  if (circular >= 2) {
    if (g.okprint) say_and_report(a.screen, a.report, fmt_i(circular, 3) + "  circular attractors are detected.\n");
    if (circular >= g.natoms) {
      const std::string merged = "     circular attractors are merged.\n";
      if (g.okprint) {
        a.screen.say(merged);
        a.report << "\n" << merged;
      }
      std::vector<critical_points> keep;
      std::vector<flat_entry> flat;
      point_workspace ws(a.fields);
      for (int i = 1; i <= nbas; ++i) {
        const critical_points& c = list[static_cast<std::size_t>(i)];
        if (c.sym == 0) {
          keep.push_back(c);
          continue;
        }
        mat3 h{};
        vec3 grad{};
        eval_hessian(a.fields, ws, c.x, c.y, c.z, h, grad);
        flat.push_back({c, h[0][0] + h[1][1] + h[2][2], nearest_nucleus(g, c.x, c.y, c.z)});
      }
      for (std::size_t l = 0; l < flat.size(); ++l) {
        // An entry far from every nucleus is dropped and merges nothing.
        if (flat[l].nucleus == 0) continue;
        keep.push_back(flat[l].cp);
        keep.back().sym = 1;
        const int code = static_cast<int>(keep.size());
        for (std::size_t k = l + 1; k < flat.size(); ++k) {
          flat_entry& e = flat[k];
          if (e.nucleus != flat[l].nucleus || std::fabs(e.trace - flat[l].trace) >= 0.01) continue;
          node_index c;
          if (a.grid.nearest({e.cp.x, e.cp.y, e.cp.z}, c) && c.i >= 2 && c.i <= a.grid.npx - 3 && c.j >= 2 &&
              c.j <= a.grid.npy - 3 && c.k >= 2 && c.k <= a.grid.npz - 3) {
            for (int di = -1; di <= 1; ++di)
              for (int dj = -1; dj <= 1; ++dj)
                for (int dk = -1; dk <= 1; ++dk)
                  m.gr[static_cast<std::size_t>(a.grid.node(c.i + di, c.j + dj, c.k + dk))].code = code;
          }
          e.nucleus = 0;
        }
      }
      m.nbas = static_cast<int>(keep.size());
      for (std::size_t i = 0; i < keep.size(); ++i) list[i + 1] = keep[i];
    }
  }
}

}  // namespace

void merge_circular(assignment& a) {
  const general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  const std::vector<critical_points>& list = a.qct.attractor;
  if (g.okelf || g.okelft || g.okelfx)
    merge_degenerate_maxima(a);
  else
    merge_flat_attractors(a);

  a.screen.say("\n");
  if (m.nbas <= 20) {
    std::string text = " Basins.\n";
    for (int i = 1; i <= m.nbas; ++i)
      text += fmt_i(i, 2) + " " + pad_field(list[static_cast<std::size_t>(i)].name, 16) + "\n";
    say_and_report(a.screen, a.report, text);
  }
  a.screen.say("\n");
}

}  // namespace quorvin
