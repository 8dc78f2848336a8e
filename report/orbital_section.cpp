// Report section 5: orbital contributions to the basins.
#include "report/orbital_section.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/block_matrix.hpp"
#include "report/report_file.hpp"
#include "report/section_rows.hpp"

namespace quorvin {

namespace {

// Blanks before a number of `digits` digits in the 12-character heading fields of the first
// table (the number and its code fill the rest; from four digits on, five blanks).
int lead_blanks(std::size_t digits) { return digits >= 4 ? 5 : 9 - static_cast<int>(digits); }

}  // namespace

std::string orbital_code(const mo& orbital) {
  // Occupation is tested before spin, so an orbital with occupation 0.4 is " V " whatever its spin
  // weights. Weights that round to neither 1 and 0 nor 0 and 1 fall through to " AB".
  if (std::lround(orbital.occ) == 0) return " V ";
  const long a = std::lround(orbital.alfa), b = std::lround(orbital.beta);
  if (a == 1 && b == 0) return " A ";
  if (a == 0 && b == 1) return " B ";
  return " AB";
}

std::string orbital_section(const wfn_record& w, int nbas, const qct_record& q) {
  nbas = covered_basins(nbas, q);
  const int nmol = std::clamp(w.nmol, 0, static_cast<int>(w.mos.size()));
  std::string out = format("(//,' Basins To Molecular Orbital Contributions (electrons)',/)", {}) + rule_line(39);
  const auto& oc = w.orbital_contrib;
  // Checked before an element is read, with the last orbital as a 0-based index. Without orbitals
  // there is nothing to check, and the tables are still headed.
  if (nmol > 0 && !covers(oc, nbas, nmol - 1)) {
    return out + free_line("Orbital contributions were not computed in this run.");
  }
  // Orbital numbers count from 1 as printed, while the columns count from 0; the basin number is
  // used as the row index unchanged.
  auto value = [&oc](int k, int m) { return oc[static_cast<std::size_t>(k)][static_cast<std::size_t>(m - 1)]; };
  auto kept = [&q](int k) { return q.bas[static_cast<std::size_t>(k)].keep; };
  out += free_line(" A: Single Occupied Alpha MO ; B  Single Occupied  Beta MO ; AB Double Occupied MO ; V Virtual MO");
  out += "\n";

  // Basins by orbital.
  const layout basin_row("(\"Basin:\",i3,1x,a10,5f12.3)");
  std::vector<fmt_value> items;
  // Twelve orbitals give the blocks 1-5, 6-10 and 11-12.
  for (int first = 1; first <= nmol; first += 5) {
    const int last = std::min(nmol, first + 4);
    // Twenty blanks span the row prefix: "Basin:" 6, number 3, blank 1, name 10.
    out += "\n" + nx(20);
    for (int m = first; m <= last; ++m) {
      const std::string number = fmt_i(m, 0);
      // Orbital 12 takes 7 blanks, 2 digits and a 3-character code, 12 in all, the width of the
      // f12.3 column below it.
      out += nx(lead_blanks(number.size())) + number + orbital_code(w.mos[static_cast<std::size_t>(m - 1)]);
    }
    out += "\n";
    // Fresh for each block, and indexed by the position within it, m - first.
    std::vector<double> sums(5, 0.0);
    out += kept_basin_rows(q, nbas, basin_row, [&](int k, std::vector<fmt_value>& row) {
      for (int m = first; m <= last; ++m) {
        row.emplace_back(value(k, m));
        sums[static_cast<std::size_t>(m - first)] += value(k, m);
      }
    });
    items.clear();
    for (int m = first; m <= last; ++m) items.emplace_back(sums[static_cast<std::size_t>(m - first)]);
    out += "\n" + format("(\"Sum.  \",14x,5f12.3)", items);
  }
  out += "\n";

  // Orbitals by basin.
  out += format("(//,' Molecular Orbital Contributions To Basins (electrons)',/)", {}) + rule_line(39);
  const layout mo_row("(\"MO:\",i3,1x,5a12)");
  std::vector<std::string> cells;
  for (int first = 1; first <= nbas; first += 5) {
    const int last = std::min(nbas, first + 4);
    out += "\nBasin Number   ";
    for (int b = first; b <= last; ++b) {
      const std::string number = fmt_i(b, 0);
      // Pads a number of up to four digits to the 12 columns of a cell: 1 + 11, 3 + 9, 4 + 8.
      out += number + nx(std::max(8, 12 - static_cast<int>(number.size())));
    }
    out += "\n";
    std::vector<double> sums(5, 0.0);
    for (int m = 1; m <= nmol; ++m) {
      cells.clear();
      for (int b = first; b <= last; ++b) {
        if (!kept(b)) {
          // A basin that is not kept still gets an empty cell, so the later columns stay under
          // their headings; its sum prints as zero.
          cells.emplace_back();
          continue;
        }
        cells.emplace_back(rtrim(fmt_f(value(b, m), 5, 2)));
        // The unrounded value is added, so a sum can differ from its printed cells: three values
        // of 0.004 show as 0.00 but add up to 0.012.
        sums[static_cast<std::size_t>(b - first)] += value(b, m);
      }
      items = {static_cast<long long>(m)};
      // The items are views into `cells`, so they are made after the last cell is added and used
      // before the next clear.
      for (const std::string& c : cells) items.emplace_back(std::string_view(c));
      out += mo_row.format(items);
    }
    items.clear();
    for (int b = first; b <= last; ++b) items.emplace_back(sums[static_cast<std::size_t>(b - first)]);
    out += "\n" + format("(\"Sum.  \",1x,5f12.3)", items);
  }
  return out + "\n";
}

}  // namespace quorvin
