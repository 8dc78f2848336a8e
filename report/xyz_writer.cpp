// Writers of the xyz files.
#include "report/xyz_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Builds each xyz text completely in memory, with positions scaled from bohr to Angstrom by ao,
// and hands it to write_output_file under a name stripped of trailing blanks. The atom writer and
// the critical-point writer then announce the file in the report, on the screen and through
// append_print_results, while the VMD writer stays silent. writexyzatt also changes its inputs: it
// can compact the attractor list and lower the caller's nb, so code that runs after it must use
// the new count.
void write_text_file(const std::string& namefile, const std::string& text, const char* what) {
  write_output_file(std::string(rtrim(namefile)), text, what);
}

// Report line first, then the same line on the screen unless the run is quiet.
void report_and_console(report_file& report, console& screen, const std::string& line) {
  report.write(line);
  screen.say(line);
}

// One row of the surface table of the MEP search (x, y, z in bohr and the potential).
std::string surface_row(const std::vector<float>& row) {
  // Columns absent from a short row print as 0 instead of being read past the end.
  auto at = [&](std::size_t k) { return k < row.size() ? static_cast<double>(row[k]) : 0.0; };
  return format("('X=',f8.3,'; Y=',f8.3,'; Z=',f8.3,'; MEP=',f12.6)", {at(0), at(1), at(2), at(3)});
}

// Extrema of the potential on the 0.001 density surface (rows ordered by decreasing potential).
void surface_block(const general_record& general, report_file& report, console& screen) {
  // A negative count becomes 0 before the cast to an unsigned type, where it would turn into a
  // huge number. With no rows, not even the headings are printed.
  const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(std::max(general.ncp_mep, 0)),
                                                 general.vs.size());
  if (rows == 0) return;
  // Takes two texts because the title line differs between screen and report by one trailing
  // blank; the other lines pass the same text twice.
  auto both = [&](const std::string& on_screen, const std::string& file) {
    screen.say(on_screen);
    report.write(file);
  };
  both("\n", "\n");
  both(format("('Molecular Electrostatic Potential Analysis on Vdw Surfaces ======')", {}),
       format("('Molecular Electrostatic Potential Analysis on Vdw Surfaces ====== ')", {}));
  const std::string minhead = format("('VS MIN COORDINATES ON VdW SURFACE (',f6.4,' e.bohr**(-3)) ')", {0.001});
  both(minhead, minhead);
  // The two lowest rows (the last one first); a table of one row lists it once.
  for (std::size_t r = rows; r >= 1 && r + 2 > rows; --r) {
    const std::string line = surface_row(general.vs[r - 1]);
    both(line, line);
  }
  both("\n", "\n");
  const std::string maxhead = format("('VS MAX COORDINATES ON VdW SURFACE (',f6.4,' e.bohr**(-3)) ')", {0.001});
  both(maxhead, maxhead);
  // Maxima come from the top of the same table, so short tables repeat rows: with 3 rows, row 2 is
  // listed under both headings.
  for (std::size_t r = 1; r <= std::min<std::size_t>(2, rows); ++r) {
    const std::string line = surface_row(general.vs[r - 1]);
    both(line, line);
  }
  const std::string rule = format("('============================================')", {});
  both(rule, rule);
  both("\n", "\n");
}

}  // namespace

void writexyz(const general_record& general, report_file& report, console& screen, const std::string& namefile,
              int nb) {
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(nb, 0)), general.atoms.size());
  // Three columns hold counts up to 999; larger ones switch to i0, which takes as many digits as
  // needed.
  std::string text = nb < 1000 ? format("(i3)", {static_cast<long long>(nb)}) : format("(i0)", {static_cast<long long>(nb)});
  // The format call already ends the count line, so this adds the empty second line that the xyz
  // format reserves for a title.
  text += "\n";
  for (std::size_t i = 0; i < n; ++i) {
    const atom& a = general.atoms[i];
    text += format("(a2,1x,3f20.8)", {std::string_view(field_head(a.name, 2)), a.xat * ao, a.yat * ao, a.zat * ao});
  }
  write_text_file(namefile, text, "xyz file");
  report_and_console(report, screen,
                     format("(' Atoms coordinates written in xyz file: ',a)", {std::string_view(pad_field(namefile))}));
  report.write("\n");
  append_print_results(
      format("('  Atoms coordinates (Angstrom) in the xyz file: ',a)", {rtrim(namefile)}));
}

void writexyzatt(const general_record& general, bool okso, qct_record& qct, report_file& report, console& screen,
                 const std::string& namefile, int& nb) {
  std::string text;
  if (general.okrho) {
    // nb is a reference: the caller gets back the count limited to the points that exist.
    nb = std::clamp(nb, 0, static_cast<int>(qct.cp.size()));
    text = format("(i8)", {static_cast<long long>(nb)}) + "\n";
    for (int i = 0; i < nb; ++i) {
      const critical_points& p = qct.cp[static_cast<std::size_t>(i)];
      text += format("(a2,1x,3f20.8,1x,i3)", {std::string_view(field_head(p.name, 2)), p.x * ao, p.y * ao,
                                                p.z * ao, static_cast<long long>(p.sign)});
    }
  } else {
    // attractor[1..nb] is the list; entry 0 belongs to the unassigned nodes.
    nb = std::clamp(nb, 0, std::max(0, static_cast<int>(qct.attractor.size()) - 1));
    if (nb > 0 && !okso && !general.if_pseudo) {
      int kept = 0;
      for (int i = 1; i <= nb; ++i) {
        const auto& a = qct.attractor[static_cast<std::size_t>(i)];
        // Compacts in place: kept never passes i, so no unread entry is overwritten. With a
        // threshold of 0.001, values 0.9, 0.00001, 0.8 leave 0.9 and 0.8 in slots 1 and 2. The
        // negated test keeps a value equal to the threshold, and also a NaN.
        if (!(std::fabs(a.f) < qct.th_spurious)) qct.attractor[static_cast<std::size_t>(++kept)] = a;
      }
      // The vector is not shortened, so entries beyond nb are leftovers, and a number given to an
      // attractor earlier may now mean another one.
      nb = kept;
    }
    text = format("(i8)", {static_cast<long long>(nb)}) + "\n";
    for (int i = 1; i <= nb; ++i) {
      const critical_points& a = qct.attractor[static_cast<std::size_t>(i)];
      text += format("(a2,1x,3f20.8,1x,i3,1x,f20.8)", {std::string_view(field_head(a.name, 2)), a.x * ao, a.y * ao,
                                                         a.z * ao, static_cast<long long>(a.sym), a.f});
    }
  }
  write_text_file(namefile, text, "xyz file");
  report_and_console(report, screen, format("(' CP coordinates written xyz file: ',a)", {rtrim(namefile)}));
  if (general.okmep && general.okprint) surface_block(general, report, screen);
  report.write("\n");
  append_print_results(format("('  Critical points coordinates in the xyz file: ',a)", {rtrim(namefile)}));
}

void writexyz_vmd(const mgrid_record& mgrid, const qct_record& qct, int nb) {
  const int n = std::clamp(nb, 0, static_cast<int>(qct.cp.size()));
  std::string body;
  long long listed = 0;
  for (int i = 0; i < n; ++i) {
    const critical_points& p = qct.cp[static_cast<std::size_t>(i)];
    const char* label = p.sign == -1 ? "bcp-" : p.sign == 1 ? "ring-" : p.sign == 3 ? "cage-" : nullptr;
    if (!label) continue;
    // The number is the position in cp, not a running count: signatures -3, -3, -1 give one row
    // labelled bcp-3. The line end is removed so that the label stays on the row of its
    // coordinates.
    const std::string tag = label + std::string(no_advance(format("(i0)", {static_cast<long long>(i + 1)})));
    body += format("(a,1x,3f20.8,1x,i3)", {std::string_view(tag), p.x * ao, p.y * ao, p.z * ao,
                                             static_cast<long long>(p.sign)});
    ++listed;
  }
  write_text_file(mgrid.filecpvmd, format("(i8)", {listed}) + "\n" + body, "xyz file");
}

}  // namespace quorvin
