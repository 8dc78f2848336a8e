// Merging of ring attractors: the attractors with a flat Hessian direction that share a nucleus
// and a Hessian trace become one basin.
#include <cmath>

#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "topology/assignment.hpp"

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

}  // namespace

void merge_circular(assignment& a) {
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
