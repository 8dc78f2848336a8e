// Source-function and atomic-contribution tables of report section 0.
#include "report/source_contrib_tables.hpp"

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

// Builds two independent text blocks for the report and returns them as strings, empty when their
// switch is off or the arrays they need are absent. The source-function block only reads its
// records and prints the points five to a group. The atomic-contribution block sums basin values
// into atom totals, then grows and partly zeroes q.bond_polarity before printing it, a change that
// stays with the caller. Up to 14 atoms it prints full tables, beyond that lists of the larger
// pairs.
constexpr double main_contribution = 0.04;  // electrons: pairs listed from 15 atoms on

// Header cell of a source point: its number n and its label, both without trailing blanks.
std::string point_cell(int n, std::string_view label) {
  // The blanks shrink as the number grows so that the label starts after six characters up to 999:
  // four blanks, "7" and a blank, or three blanks and "120". From 1000 on there is one blank only.
  const std::string number = fmt_i(n, 0);
  const std::string_view lab = rtrim(label);
  if (n <= 9) return nx(4) + number + " " + std::string(lab);
  if (n <= 99) return nx(4) + number + std::string(lab);
  if (n <= 999) return nx(3) + number + std::string(lab);
  return nx(1) + number + std::string(lab);
}

// Label of a source point: (rank,signature) of its critical point in density runs, the basin
// label cut to 20 characters in ELF runs, " CP" otherwise.
std::string point_label(const general_record& g, const wfn_record& w, const qct_record& q, std::size_t p) {
  const int number = w.sonum[p];
  // sonum holds a 0-based index into q.cp. An index outside q.cp is not an error here: the label
  // falls through to the ELF and " CP" cases. Rank 3 with signature -1 gives "(3,-1)".
  if (g.okrho && number >= 0 && static_cast<std::size_t>(number) < q.cp.size()) {
    const critical_points& c = q.cp[static_cast<std::size_t>(number)];
    return "(" + fmt_i(c.rang, 1) + "," + fmt_i(c.sign, 2) + ")";
  }
  if (g.okelf) return p < w.name_source.size() ? field_head(w.name_source[p], 20) : std::string();
  return " CP";
}

// The "(i4,1x,a10,"-",i3,1x,a3,1x,f15.3)" lines of the main contributions, value(i, j) printed,
// an empty line after each basin that had lines.
template <class Value>
std::string main_list(int natoms, int nbas, const qct_record& q, const std::vector<std::string>& symbols,
                      Value&& value) {
  std::string out;
  const layout line("(i4,1x,a10,\"-\",i3,1x,a3,1x,f15.3)");
  for (int i = 1; i <= nbas; ++i) {
    const basin& b = q.bas[static_cast<std::size_t>(i)];
    if (!b.keep) continue;
    const std::string name = field_head(b.name, 16);
    bool any = false;
    for (int j = 1; j <= natoms; ++j) {
      // The filter looks at the raw contribution in electrons, whatever value(i, j) prints, so the
      // three lists name the same pairs. A contribution of -0.05 is listed and 0.03 is not, even
      // if 0.03 is a large share of a small basin. Written as a negated comparison, it also skips
      // NaN.
      if (!(std::fabs(q.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]) > main_contribution))
        continue;
      out += line.format({static_cast<long long>(i), std::string_view(name), static_cast<long long>(j),
                          std::string_view(symbols[static_cast<std::size_t>(j)]), value(i, j)});
      any = true;
    }
    if (any) out += "\n";
  }
  return out;
}

}  // namespace

std::string source_function_tables(const general_record& g, const wfn_record& w, const qct_record& q) {
  if (!g.oksource || (w.ldm_source.empty() && w.sonum.empty())) return {};
  // The shortest of the four arrays sets the number of points, which keeps the indexing by p below
  // in range: with 7 rows of contributions but 5 exact densities, 5 points are printed. With no
  // points, the title and rule still appear.
  const std::size_t points =
      std::min({w.ldm_source.size(), w.sonum.size(), w.source_rho.size(), w.sourcer.size()});
  const int natoms = std::clamp(g.natoms, 0, static_cast<int>(g.atoms.size()));
  std::string out = format("(//,' Atomic Source Function (%)',/)", {}) + rule_line(39) + "\n";
  const layout atom_row("(\" Atom:\",i3,1x,a10,5f12.3)");
  std::vector<fmt_value> items;
  // Twelve points give groups 0-4, 5-9 and 10-11; the step has to match the five value columns of
  // the row layouts.
  for (std::size_t first = 0; first < points; first += 5) {
    const std::size_t last = std::min(points, first + 5);
    // Twenty blanks equal the head of an atom row (6 + 3 + 1 + 10 characters); the heads of the
    // three closing rows are padded to 20 as well.
    out += "\n" + nx(20);
    std::vector<double> sums;
    for (std::size_t p = first; p < last; ++p) {
      double s = 0.0;
      // A row shorter than natoms counts as 0.0 for the atoms it lacks, both in this sum and in
      // the printed rows.
      for (int k = 0; k < natoms; ++k) s += k < static_cast<int>(w.ldm_source[p].size()) ? w.ldm_source[p][static_cast<std::size_t>(k)] : 0.0;
      sums.push_back(s);
      out += point_cell(w.sonum[p] + 1, point_label(g, w, q, p));
    }
    out += "\n";
    for (int k = 0; k < natoms; ++k) {
      const std::string symbol = field_head(g.atoms[static_cast<std::size_t>(k)].name, 2);
      items = {static_cast<long long>(k + 1), std::string_view(symbol)};
      for (std::size_t p = first; p < last; ++p)
        items.emplace_back(k < static_cast<int>(w.ldm_source[p].size()) ? w.ldm_source[p][static_cast<std::size_t>(k)] : 0.0);
      out += atom_row.format(items);
    }
    out += "\n";
    items.clear();
    for (double s : sums) items.emplace_back(s);
    out += format("(\"Sum.% \",14x,5f12.3)", items);
    items.clear();
    for (std::size_t p = first; p < last; ++p) items.emplace_back(w.source_rho[p]);
    out += format("(\"rho exact\",11x,5f12.3)", items);
    items.clear();
    for (std::size_t p = first; p < last; ++p) items.emplace_back(w.sourcer[p]);
    out += format("(\"rho source\",10x,5f12.3)", items);
  }
  return out + "\n";
}

std::string atomic_contribution_tables(const general_record& g, int nbas, qct_record& q) {
  const int natoms = std::clamp(g.natoms, 0, static_cast<int>(g.atoms.size()));
  // nbas is cut down before the size check, because the lambdas below index bas and atom_contrib
  // without checks of their own.
  nbas = covered_basins(nbas, q);
  if (!g.ok_atom_contrib || !covers(q.atom_contrib, nbas, natoms)) return {};
  auto ac = [&q](int i, int j) { return q.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
  auto pop = [&q](int i) { return q.bas[static_cast<std::size_t>(i)].pop; };

  // QTAIM populations: every basin, kept or not.
  std::vector<double> popa(static_cast<std::size_t>(natoms) + 1, 0.0);
  // The total is printed only in the list form used from 15 atoms on.
  double total = 0.0;
  for (int j = 1; j <= natoms; ++j) {
    // Atom j collects its share from all basins: 1.2 and 0.3 electrons give 1.5. Since the tables
    // leave out basins that are not kept, a printed column may add up to less or more than this
    // population.
    for (int i = 1; i <= nbas; ++i) popa[static_cast<std::size_t>(j)] += ac(i, j);
    total += popa[static_cast<std::size_t>(j)];
  }

  // Bond polarities: created when absent; pairs of relative contribution up to float(0.01) are 0.
  q.bond_polarity.resize(std::max(q.bond_polarity.size(), static_cast<std::size_t>(nbas) + 2));
  // Rows only grow, so values already present survive and new cells start at 0. The extra two
  // places leave room for indices counted from 1.
  for (auto& row : q.bond_polarity) row.resize(std::max(row.size(), static_cast<std::size_t>(natoms) + 2), 0.0);
  // The float constant is slightly below the double 0.01, so a share of exactly 0.01 in double
  // precision is not zeroed.
  const double small = static_cast<double>(0.01f);
  // The share is relative to the basin population: 0.02 of 4 electrons is 0.005 and clears the
  // stored polarity, while 0.02 of 1 electron leaves it. This must come before the tables, which
  // read the stored values through bpi.
  for (int i = 1; i <= nbas; ++i)
    for (int j = 1; j <= natoms; ++j)
      if (std::fabs(ac(i, j) / pop(i)) <= small) q.bond_polarity[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 0.0;
  auto bpi = [&q](int i, int j) { return q.bond_polarity[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
  // The absolute value drops the sign: -0.3 in a basin of 1.5 electrons prints as 0.200.
  auto normalized = [&](int i, int j) { return std::fabs(ac(i, j) / pop(i)); };

  // Slot 0 stays empty so that symbols, popa and atom_contrib share the atom index j from 1, while
  // g.atoms counts from 0.
  std::vector<std::string> symbols(static_cast<std::size_t>(natoms) + 1);
  for (int j = 1; j <= natoms; ++j) symbols[static_cast<std::size_t>(j)] = field_head(g.atoms[static_cast<std::size_t>(j - 1)].name, 2);

  std::string out;
  if (natoms <= 14) {
    std::vector<fmt_value> items;
    for (int j = 1; j <= natoms; ++j) {
      items.emplace_back(static_cast<long long>(j));
      items.emplace_back(std::string_view(symbols[static_cast<std::size_t>(j)]));
    }
    const std::string header = format("(22x,20(i3,\"-\",a3,8x))", items);
    const layout row("(i3,1x,a10,20f15.3)");
    // One row builder serves the three tables; passing ac, normalized or bpi changes only the cell
    // values, so the columns stay under the same header.
    auto rows = [&](auto&& value) {
      return kept_basin_rows(q, nbas, row, [&](int i, std::vector<fmt_value>& cells) {
        for (int j = 1; j <= natoms; ++j) cells.emplace_back(value(i, j));
      });
    };
    out += format("(//,' atomic contributions (electrons)',/)", {}) + rule_line(23) + header + rows(ac);
    out += format("(//,t3,'Normalized atomic contributions (restricted [0-1]) ')", {}) + header + rows(normalized);
    items = {std::string_view("QTAIM populations.")};
    for (int j = 1; j <= natoms; ++j) items.emplace_back(popa[static_cast<std::size_t>(j)]);
    out += "\n" + format("(a17,20f14.3)", items);
    out += format("(//,' Bond Polarity Index (electrons)',/)", {}) + rule_line(23) + header + rows(bpi);
    out += "\n";
  } else {
    // The list form replaces the wide rows, and each of its lists goes through main_list with its
    // own value function.
    out += format("(//,' Main atomic contributions (electrons)',/)", {});
    out += main_list(natoms, nbas, q, symbols, ac);
    out += "\n" + free_line("                QTAIM pop. ");
    const layout atom_line("(a3,\"-\",i3,1x,f15.3)");
    for (int j = 1; j <= natoms; ++j)
      out += atom_line.format({std::string_view(symbols[static_cast<std::size_t>(j)]), static_cast<long long>(j),
                               popa[static_cast<std::size_t>(j)]});
    out += format("(' total QTAIM population=',f12.3,/)", {total});
    out += "\n" + format("(//,'Main Normalized atomic contributions (restricted [0-1]) ')", {});
    out += main_list(natoms, nbas, q, symbols, normalized);
    out += format("(//,' Main Bond Polarity Index (electrons)',/)", {}) + rule_line(23);
    out += main_list(natoms, nbas, q, symbols, bpi);
  }
  return out;
}

}  // namespace quorvin
