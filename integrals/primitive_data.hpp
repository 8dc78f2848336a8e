#pragma once
// The data of one primitive that the integral routines need, gathered once per call.

#include <algorithm>
#include <vector>

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

struct primitive_data {
  double alfa = 0.0;
  double centre[3] = {0.0, 0.0, 0.0};  // position of its atom (bohr)
  int l[3] = {0, 0, 0};                // powers of x, y, z
  int atom = 0;                        // 0-based atom index
};

inline primitive_data primitive_of(const general_record& general, const wfn_record& wfn, int mu) {
  const cgto& g = wfn.gtos[static_cast<std::size_t>(mu)];
  const atom& a = general.atoms[static_cast<std::size_t>(g.icent)];
  const auto& t = wfn.ptype[static_cast<std::size_t>(g.itype - 1)];
  primitive_data p;
  p.alfa = g.alfa;
  p.centre[0] = a.xat;
  p.centre[1] = a.yat;
  p.centre[2] = a.zat;
  for (int k = 0; k < 3; ++k) p.l[k] = t[static_cast<std::size_t>(k)];
  p.atom = g.icent;
  return p;
}

inline std::vector<primitive_data> primitives_of(const general_record& general, const wfn_record& wfn) {
  std::vector<primitive_data> v(static_cast<std::size_t>(std::max(wfn.ngto, 0)));
  for (int mu = 0; mu < wfn.ngto; ++mu) v[static_cast<std::size_t>(mu)] = primitive_of(general, wfn, mu);
  return v;
}

}  // namespace quorvin
