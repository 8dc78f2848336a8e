// Exact exchange between basins (see exchange.hpp).
#include "iqa/exchange.hpp"

#include <algorithm>

#include "iqa/coulomb.hpp"

namespace quorvin {

// Entry m of each weight vector belongs to orbitals[m], the order the quadrature values are held
// in. An empty list or weights that are all zero return count 0.
exchange_channels make_exchange_channels(const wfn_record& w, const std::vector<int>& orbitals) {
  exchange_channels x;
  std::vector<double> a, b;
  bool any = false, same = true;
  for (const int q : orbitals) {
    const mo& o = w.mos[static_cast<std::size_t>(q)];
    a.push_back(o.alfa);
    b.push_back(o.beta);
    any = any || o.alfa != 0.0f || o.beta != 0.0f;
    same = same && o.alfa == o.beta;
  }
  if (!any) return x;
  // Equality is exact, so one differing orbital keeps both channels.
  if (same) {
    x.count = 1;
    x.factor[0] = 2.0;
    x.weight[0] = std::move(a);
  } else {
    x.count = 2;
    x.factor[0] = x.factor[1] = 1.0;
    x.weight[0] = std::move(a);
    x.weight[1] = std::move(b);
  }
  return x;
}

}  // namespace quorvin
