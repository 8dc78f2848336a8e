// Files and selections at the end of the basin phase.
#include "topology/basin_output.hpp"

#include <cmath>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "extras/ml_export.hpp"
#include "extras/unassigned_nodes.hpp"
#include "report/basin_file.hpp"
#include "report/cube_writer.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"
#include "visual/vmd_scripts.hpp"

namespace quorvin {

// Reads which basins the user selected, writes the files that close the basin phase, and edits the
// state that later steps read. assign_grid parses the selection before any grid work, so a
// malformed item stops the run early, and applies it last, when the basin table is filled. In
// between, write_basin_files must come before remove_protonated_basins: the first writes the full
// partition, while the second zeroes codes and field values in place and then writes the reduced
// cubes from what is left.
domain_selection read_domain_selection(const general_record& g) {
  domain_selection s;
  if (!g.okselect_domain) return s;
  s.active = true;
  for (const std::string& item : g.param_atoms) {
    if (is_blank(item)) continue;
    // Without an "=" find returns npos and substr keeps the whole item, so "12" and "12=C1" both
    // give 12.
    const std::string_view first = trim(std::string_view(item).substr(0, item.find('=')));
    const auto b = parse_int(first);
    if (!b) fail(" ERROR: select_domain format.\n");
    // No range check is possible here because nbas is not known yet; apply_domain_selection drops
    // numbers that match no basin.
    s.basins.push_back(*b);
  }
  return s;
}

void write_basin_files(general_record& g, mgrid_record& m, qct_record& q, const field_context& fields,
                       report_file& report, console& screen) {
  screen.say(" WRITE OUTPUT CUBE FILES. PLEASE WAIT..\n");
  writesbf_bas(g, m, q, m.filebas);
  // The list of nodes left unassigned, and the machine-learning export built from it (the list
  // may come from an earlier run on the same grid); neither changes a code.
  if (g.ok_no_assign) non_assigned(g, m, screen);
  if (g.ok_machine_learning) data_machine_learning(fields, q, ml_data_file, screen);
  if (g.okelf || g.okelft || g.okmep) {
    writecube_bas(g, m, basin_cube_name(m.filebas));
    writecube_syn(g, m, q, report, m.filesyn);
  }
  if (g.okelf || (g.okelft && g.okvmd)) {
    m.filesyntype = elf_type_names(m.filebas);
    q.nsym = 5;
    for (int k = 1; k <= 5; ++k) writecube_bas_vmd(g, m, q, m.filesyntype[static_cast<std::size_t>(k)], k);
    // The VMD state script of the five basin types, which loads these cubes.
    vmd(m.filesyntype, g.filevmd, screen);
  }
  screen.say(" DONE.\n");
}

void remove_protonated_basins(const general_record& g, mgrid_record& m, const qct_record& q, report_file& report,
                              console& screen) {
  if (!g.oknoh || !(g.okelf || g.okelft)) return;
  say_and_report(screen, report, rule_line(47) + "  Output Cube Files Without Protonated Basins\n" + rule_line(47));
  // Basins whose attractor lies nearest to a hydrogen nucleus (first atom on equal distances).
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  // Indexed by basin code, so slot 0 stays unused.
  std::vector<char> protonated(static_cast<std::size_t>(m.nbas) + 1, 0);
  // With no atoms nothing is flagged, and the atom lookup at the end of the loop body is never
  // reached.
  for (int b = 1; b <= m.nbas && natoms > 0; ++b) {
    const critical_points& c = q.attractor[static_cast<std::size_t>(b)];
    int nearest = 0;
    double dmin = 0.0;
    for (int a = 0; a < natoms && natoms >= 2; ++a) {
      const atom& at = g.atoms[static_cast<std::size_t>(a)];
      const double d = std::sqrt((c.x - at.xat) * (c.x - at.xat) + (c.y - at.yat) * (c.y - at.yat) +
                                 (c.z - at.zat) * (c.z - at.zat));
      // The first atom has to seed dmin, since no distance is below its initial 0.0.
      if (a == 0 || d < dmin) {
        dmin = d;
        nearest = a;
      }
    }
    // Only the nearest atom counts, however far it is: an attractor 0.9 from H and 1.2 from C is
    // flagged, one 1.2 from H and 0.9 from C is not.
    protonated[static_cast<std::size_t>(b)] = g.atoms[static_cast<std::size_t>(nearest)].z == 1 ? 1 : 0;
  }
  const auto n = static_cast<std::int64_t>(m.gr.size());
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(static)
  // Each iteration writes only to its own node and just reads the flags, so the threads need no
  // lock.
  for (std::int64_t p = 0; p < n; ++p) {
    const int c = m.gr[static_cast<std::size_t>(p)].code;
    if (c >= 1 && c <= m.nbas && protonated[static_cast<std::size_t>(c)]) {
      m.gr[static_cast<std::size_t>(p)].code = 0;
      // grf may hold fewer values than gr, so the index is checked before the field is cleared.
      if (static_cast<std::size_t>(p) < m.grf.size()) m.grf[static_cast<std::size_t>(p)] = 0.0f;
    }
  }
  // The emptied basins keep no part of a boundary cell either.
  std::erase_if(m.shares, [&](const node_share& s) {
    // Only the receiving basin is tested; a share that an emptied node gives to a surviving basin
    // stays in the list.
    return s.basin >= 1 && s.basin <= m.nbas && protonated[static_cast<std::size_t>(s.basin)] != 0;
  });
  const std::string field_cube = without_h_cube_name(g.filecube);
  writecube_field(g, m, field_cube, free_line("ELF FILE"));
  say_and_report(screen, report, format("(\"Written New Cube File: \",a100)", {std::string_view(pad_field(field_cube))}));
  writecube_bas(g, m, without_h_basin_cube_name(m.filebas));
  m.filesyn = without_h_cube_name(m.filesyn);
  writecube_syn(g, m, q, report, m.filesyn);
}

void apply_domain_selection(const domain_selection& s, const mgrid_record& m, qct_record& q, report_file& report,
                            console& screen) {
  if (!s.active) return;
  // Clearing every flag first makes the selection exclusive. With 10 basins, the items 7, 2, 2, 99
  // keep basins 2 and 7, listed in ascending order.
  for (basin& b : q.bas) b.keep = false;
  // The numbers are compared as long long before the cast, so a huge value is rejected instead of
  // wrapping to a valid index.
  for (long long b : s.basins)
    if (b >= 1 && b <= m.nbas) q.bas[static_cast<std::size_t>(b)].keep = true;
  std::string text = "\n\n SELECTED DOMAINS\n";
  for (int b = 1; b <= m.nbas; ++b)
    if (q.bas[static_cast<std::size_t>(b)].keep)
      text += " BASIN:" + fmt_i(b, 6) + " " + std::string(trim(q.bas[static_cast<std::size_t>(b)].name)) + "\n";
  say_and_report(screen, report, text);
}

}  // namespace quorvin
