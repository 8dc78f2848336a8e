#pragma once
// Pieces shared by the sections of the ".pop" report: the basins a section may list, the rules
// of "=" signs, and the rows of the kept basins (number, 16-character label, values).

#include <algorithm>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/report_file.hpp"
#include "state/qct.hpp"

namespace quorvin {



// One line through `row` per kept basin i = 1..nbas: the items i, the basin's 16-character label
// and what values(i, items) appends.
template <class Values>
std::string kept_basin_rows(const qct_record& qct, int nbas, const layout& row, Values&& values) {
  std::string out;
  std::vector<fmt_value> items;
  for (int i = 1; i <= covered_basins(nbas, qct); ++i) {
    const basin& b = qct.bas[static_cast<std::size_t>(i)];
    if (!b.keep) continue;
    const std::string label = field_head(b.name, 16);
    items = {static_cast<long long>(i), std::string_view(label)};
    values(i, items);
    out += row.format(items);
  }
  return out;
}

}  // namespace quorvin
