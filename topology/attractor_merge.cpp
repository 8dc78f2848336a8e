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
  int code = 0;  // code of the entry in the closed-up list
  double trace = 0.0;
  int nucleus = 0;
};

int group_of(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    i = parent[static_cast<std::size_t>(i)];
  }
  return i;
}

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
// closest pairs examined first. Each group becomes one basin, represented by its first attractor
// in list order (the highest, the list being ordered by value); the basins keep the order of
// their representatives.
void merge_degenerate_maxima(assignment& a) {
  const std::vector<critical_points>& list = a.qct.attractor;
  const int nbas = std::min(a.mgrid.nbas, static_cast<int>(list.size()) - 1);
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

  // Ridge vertices every half grid step (at most 0.1 bohr).
  const double step =
      std::min({a.grid.offset_length(1, 0, 0), a.grid.offset_length(0, 1, 0), a.grid.offset_length(0, 0, 1)});
  const double spacing = std::min(0.1, 0.5 * step);
  std::vector<int> parent(static_cast<std::size_t>(nbas) + 1);
  std::iota(parent.begin(), parent.end(), 0);
  point_workspace ws(a.fields);
  auto joined = [&](const pair& p) {
    const vec3 pi = position(p.i), pj = position(p.j);
    const double fi = eval(a.fields, ws, pi[0], pi[1], pi[2]), fj = eval(a.fields, ws, pj[0], pj[1], pj[2]);
    if (!(std::min(fi, fj) > a.qct.th_spurious)) return false;
    const double higher = std::max(fi, fj);
    const double floor = higher - degenerate_dip * std::fabs(higher);
    return ridge_between(a.fields, ws, pi, pj, spacing, floor).low >= floor;
  };
  bool any = false;
  for (const pair& p : pairs) {
    const int gi = group_of(parent, p.i), gj = group_of(parent, p.j);
    if (gi == gj || !joined(p)) continue;
    parent[static_cast<std::size_t>(std::max(gi, gj))] = std::min(gi, gj);
    any = true;
  }
  if (!any) return;

  merged_attractors& out = a.merged;
  out.basin_of.assign(static_cast<std::size_t>(nbas) + 1, 0);
  out.representative.assign(1, 0);
  int merged = 0, groups = 0;
  std::vector<int> size(static_cast<std::size_t>(nbas) + 1, 0);
  for (int b = 1; b <= nbas; ++b) ++size[static_cast<std::size_t>(group_of(parent, b))];
  for (int b = 1; b <= nbas; ++b) {
    const int root = group_of(parent, b);
    if (root == b) {
      out.representative.push_back(b);
      out.basin_of[static_cast<std::size_t>(b)] = static_cast<int>(out.representative.size()) - 1;
      if (size[static_cast<std::size_t>(b)] > 1) {
        ++groups;
        merged += size[static_cast<std::size_t>(b)];
      }
    } else {
      out.basin_of[static_cast<std::size_t>(b)] = out.basin_of[static_cast<std::size_t>(root)];
    }
  }
  say_and_report(a.screen, a.report,
                 format("(1x,i0,\" attractors on degenerate maxima (rings, plateaus) merged into \",i0,\":\",1x,i0,"
                        "\" basins in all.\")",
                        {static_cast<long long>(merged), static_cast<long long>(groups),
                         static_cast<long long>(out.basins())}));
}

// Other fields: the attractors with one flat Hessian direction (sym 1), when there are at least
// as many as nuclei, merge by nearest nucleus and Hessian trace. The basins: the attractors
// without a flat direction in list order, then one per group of flat ones, represented by its
// first member (which takes sym 1). A flat attractor farther than 100 bohr from every nucleus
// leaves the list.
void merge_flat_attractors(assignment& a) {
  const general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  std::vector<critical_points>& list = a.qct.attractor;
  const int nbas = std::min(m.nbas, static_cast<int>(list.size()) - 1);
  int circular = 0;
  for (int i = 1; i <= nbas; ++i) circular += list[static_cast<std::size_t>(i)].sym == 1 ? 1 : 0;
  if (circular < 2) return;
  if (g.okprint) say_and_report(a.screen, a.report, fmt_i(circular, 3) + "  circular attractors are detected.\n");
  if (circular < g.natoms) return;
  const std::string text = "     circular attractors are merged.\n";
  if (g.okprint) {
    a.screen.say(text);
    a.report << "\n" << text;
  }
  // The list without the flat entries far from every nucleus; the flat ones set aside.
  std::vector<critical_points> kept;
  std::vector<flat_entry> flat;
  point_workspace ws(a.fields);
  for (int i = 1; i <= nbas; ++i) {
    const critical_points& c = list[static_cast<std::size_t>(i)];
    if (c.sym == 0) {
      kept.push_back(c);
      continue;
    }
    const int nucleus = nearest_nucleus(g, c.x, c.y, c.z);
    if (nucleus == 0) continue;
    mat3 h{};
    vec3 grad{};
    eval_hessian(a.fields, ws, c.x, c.y, c.z, h, grad);
    kept.push_back(c);
    flat.push_back({static_cast<int>(kept.size()), h[0][0] + h[1][1] + h[2][2], nucleus});
  }
  merged_attractors& out = a.merged;
  out.basin_of.assign(kept.size() + 1, 0);
  out.representative.assign(1, 0);
  for (std::size_t b = 1; b <= kept.size(); ++b)
    if (kept[b - 1].sym == 0) {
      out.representative.push_back(static_cast<int>(b));
      out.basin_of[b] = static_cast<int>(out.representative.size()) - 1;
    }
  for (std::size_t l = 0; l < flat.size(); ++l) {
    if (flat[l].nucleus == 0) continue;
    const int code = flat[l].code;
    kept[static_cast<std::size_t>(code) - 1].sym = 1;
    out.representative.push_back(code);
    const int basin = static_cast<int>(out.representative.size()) - 1;
    out.basin_of[static_cast<std::size_t>(code)] = basin;
    for (std::size_t k = l + 1; k < flat.size(); ++k) {
      flat_entry& e = flat[k];
      if (e.nucleus != flat[l].nucleus || std::fabs(e.trace - flat[l].trace) >= 0.01) continue;
      out.basin_of[static_cast<std::size_t>(e.code)] = basin;
      e.nucleus = 0;
    }
  }
  m.nbas = static_cast<int>(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) list[i + 1] = kept[i];
}

}  // namespace

void merge_circular(assignment& a) {
  const general_record& g = a.general;
  a.merged = {};
  if (g.okelf || g.okelft || g.okelfx)
    merge_degenerate_maxima(a);
  else
    merge_flat_attractors(a);

  // The basins as they will be once the assignment has joined the merged attractors.
  const std::vector<critical_points>& list = a.qct.attractor;
  const int basins = a.merged.empty() ? a.mgrid.nbas : a.merged.basins();
  a.screen.say("\n");
  if (basins <= 20) {
    std::string text = " Basins.\n";
    for (int i = 1; i <= basins; ++i) {
      const int b = a.merged.empty() ? i : a.merged.representative[static_cast<std::size_t>(i)];
      text += fmt_i(i, 2) + " " + pad_field(list[static_cast<std::size_t>(b)].name, 16) + "\n";
    }
    say_and_report(a.screen, a.report, text);
  }
  a.screen.say("\n");
}

void join_merged_basins(assignment& a) {
  merged_attractors& merged = a.merged;
  if (merged.empty()) return;
  mgrid_record& m = a.mgrid;
  qct_record& q = a.qct;
  const int attractors = static_cast<int>(merged.basin_of.size()) - 1;
  const int basins = merged.basins();
  const std::vector<int>& basin_of = merged.basin_of;
  const std::int64_t n = static_cast<std::int64_t>(m.gr.size());
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
  for (std::int64_t p = 0; p < n; ++p) {
    int& c = m.gr[static_cast<std::size_t>(p)].code;
    if (c >= 1 && c <= attractors) c = basin_of[static_cast<std::size_t>(c)];
  }
  std::vector<basin> bas(static_cast<std::size_t>(basins) + 1);
  std::vector<critical_points> list(static_cast<std::size_t>(basins) + 1);
  bas[0] = q.bas[0];
  list[0] = q.attractor[0];
  for (int c = 1; c <= basins; ++c) {
    const auto r = static_cast<std::size_t>(merged.representative[static_cast<std::size_t>(c)]);
    bas[static_cast<std::size_t>(c)] = q.bas[r];
    list[static_cast<std::size_t>(c)] = q.attractor[r];
  }
  for (int b = 1; b <= attractors; ++b) {
    const int c = basin_of[static_cast<std::size_t>(b)];
    if (c < 1 || merged.representative[static_cast<std::size_t>(c)] == b) continue;
    const basin& s = q.bas[static_cast<std::size_t>(b)];
    bas[static_cast<std::size_t>(c)].merged.push_back({s.xbas, s.ybas, s.zbas});
  }
  q.bas = std::move(bas);
  q.attractor = std::move(list);
  m.nbas = basins;
  // Split cells: a share between two attractors of one group is no share any more; shares of a
  // cell in several attractors of one group add up.
  auto relabel = [&](std::vector<node_share>& shares) {
    std::vector<node_share> out;
    out.reserve(shares.size());
    for (node_share s : shares) {
      if (s.basin >= 1 && s.basin <= attractors) s.basin = basin_of[static_cast<std::size_t>(s.basin)];
      if (s.basin == m.gr[static_cast<std::size_t>(s.node)].code) continue;
      out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(), share_order{});
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (kept > 0 && out[kept - 1].node == out[k].node && out[kept - 1].basin == out[k].basin) {
        out[kept - 1].fraction += out[k].fraction;
        out[kept - 1].weight += out[k].weight;
      } else {
        out[kept++] = out[k];
      }
    }
    out.resize(kept);
    shares = std::move(out);
  };
  relabel(m.shares);
  relabel(a.tie_shares);
  merged = {};
}

}  // namespace quorvin
