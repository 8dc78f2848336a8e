// Steps shared by the population drivers (see stage_common.hpp).
#include "populations/stage_common.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "report/basin_file.hpp"

namespace quorvin {


// Gives the population drivers their atomic node codes, their rescaled basin-by-atom tables and
// their node kernels. atomic_partition prefers a basin file over the service, and its false result
// means that no codes were set. scale_contributions works in place on tables that must already
// have their size, such as those of basin_atom_table, whose two extra entries make the indices
// 1..n valid.
bool atomic_partition(general_record& g, mgrid_record& m, qct_record& qct, console& screen, report_file& report,
                      const population_services& services, bool elf_off) {
  const std::string& file = m.filerbas;
  std::error_code ec;
  if (!file.empty() && std::filesystem::is_regular_file(file, ec) && !ec) {
    readsbf_bas(g, m, qct, report, screen, file);
    return true;
  }
  if (services.assign_grid_contrib) {
    // The atomic basins are those of the density: the field's ELF switch is off meanwhile and
    // comes back as it was.
    const bool okelf = g.okelf;
    if (elf_off) g.okelf = false;
    try {
      services.assign_grid_contrib();
    } catch (...) {
      // Restored on failure too, so that a caller catching the exception does not go on with the
      // switch off.
      g.okelf = okelf;
      throw;
    }
    g.okelf = okelf;
    return true;
  }
  say_and_report(screen, report, " Atomic contributions skipped: no atomic partition of the density is available.\n");
  return false;
}

void scale_contributions(qct_record& qct, int nbas, int natoms) {
  for (int i = 1; i <= nbas; ++i) {
    std::vector<double>& row = qct.atom_contrib[static_cast<std::size_t>(i)];
    const double pop = qct.bas[static_cast<std::size_t>(i)].pop;
    // Starting at 1e-10 keeps the division finite for a row of zeros, which stays zero. A row 1, 3
    // with population 8 becomes 2, 6.
    double s = 1e-10;
    for (int j = 1; j <= natoms; ++j) s += row[static_cast<std::size_t>(j)];
    for (int j = 1; j <= natoms; ++j) row[static_cast<std::size_t>(j)] *= pop / s;
  }
  for (int i = 1; i <= nbas; ++i) {
    // Basins that are not kept have been rescaled above, but their polarities are left untouched.
    if (!qct.bas[static_cast<std::size_t>(i)].keep) continue;
    const std::vector<double>& row = qct.atom_contrib[static_cast<std::size_t>(i)];
    const double pop = qct.bas[static_cast<std::size_t>(i)].pop;
    double total = 0.0;
    for (int j = 1; j <= natoms; ++j) total += row[static_cast<std::size_t>(j)];
    for (int j = 1; j <= natoms; ++j) {
      // Shares of 6 and 2 in a population of 8 give polarities 0.5 and -0.5.
      const double own = row[static_cast<std::size_t>(j)];
      // A basin without electrons has no polarity.
      qct.bond_polarity[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          std::fabs(pop) > 1e-12 ? (own - (total - own)) / pop : 0.0;
    }
  }
}

grid_kernels population_kernels(const general_record& g, const wfn_record& w, const mgrid_record& m) {
  return prepare_kernels(g, w, m, g.okkeepngto ? list_source::kept : list_source::single, 0);
}

std::vector<std::vector<double>> basin_atom_table(int nbas, int natoms) {
  return std::vector<std::vector<double>>(static_cast<std::size_t>(std::max(nbas, 0)) + 2,
                                          std::vector<double>(static_cast<std::size_t>(std::max(natoms, 0)) + 2, 0.0));
}

}  // namespace quorvin
