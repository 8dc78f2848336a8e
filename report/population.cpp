// Report dispatcher and section 0: basin populations and condensed Fukui tables.
#include "report/population.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "report/block_matrix.hpp"
#include "report/covariance_section.hpp"
#include "report/moments_section.hpp"
#include "report/orbital_section.hpp"
#include "report/section_rows.hpp"
#include "report/source_contrib_tables.hpp"

namespace quorvin {

namespace {

// The 16-character label with its leading blanks moved to the end.
std::string left_label(const std::string& name) { return left_justify(field_head(name, 16)); }

// The view points into the caller's string, so that string must stay alive until format has read
// it.
std::string_view sv(const std::string& s) { return s; }

// The condensed nucleophilic (HOMO) or electrophilic (LUMO) table.
void fukui_table(std::string& out, qct_record& qct, int nbas, const char* heading, double basin::*value) {
  // The heading is itself a format string, with its own spacing and tab codes, not plain text to
  // print.
  out += format(heading, {});
  out += free_line("==================");
  out += format("(//,t3,'basin',t25,'vol.',t35,'pop.',t45,'  ',//)", {});
  double total = 0.0;
  for (int i = 1; i <= nbas; ++i) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    // A dropped basin is left out of both the rows and the total, but the row number stays the
    // index in the record, so numbers may skip.
    if (!b.keep) continue;
    // A tiny negative such as -3e-11 becomes 7e-11, while the shift is far below the four decimals
    // printed. It is written back to the record, so the value stays shifted after the table is
    // done.
    b.*value += 1e-10;
    total += b.*value;
    const std::string name = field_head(b.name, 16);
    out += format("(i3,1x,a16,f8.3,2x,f9.4)", {static_cast<long long>(i), sv(name), b.vol, b.*value});
  }
  out += format("(//,' total basin condensation',f12.3,/)", {total});
}

// Builds the text in order: populations unless okmo is set, the Fukui or dual descriptor tables
// under oksuper, then the source function and atomic contribution tables, which depend on neither
// switch here. The record is not const because the printed values are adjusted in place.
void section0(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
              qct_record& qct, std::string& out) {
  const int nbas = covered_basins(mgrid.nbas, qct);
  const bool open_shell = wfn.okuhf || wfn.okrohf;
  if (!general.okmo) {
    out += format("(//,t3,'Populations')", {});
    out += free_line("==================");
    double total = 0.0, spin = 0.0;
    for (int i = 1; i <= nbas; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      // This loop has no keep test, so the totals also count basins that get no row below.
      b.pop += 1e-10;
      if (open_shell) b.sd += 1e-10;
      total += b.pop;
      if (open_shell) spin += b.sd;
    }
    // Fragment A: in density runs basin i is the basin of atom i; basins beyond the atom
    // list (non-nuclear attractors) belong to no fragment.
    double frag_a = 0.0;
    if (general.okma && general.okrho) {
      // The smallest of the three counts keeps both lookups in range: atoms is indexed from 0 and
      // bas from 1, so atom i - 1 pairs with basin i.
      const int n = std::min({nbas, general.natoms, static_cast<int>(general.atoms.size())});
      for (int i = 1; i <= n; ++i)
        if (general.atoms[static_cast<std::size_t>(i - 1)].ma) frag_a += qct.bas[static_cast<std::size_t>(i)].pop;
    }
    const bool with_error = general.okpoperror && general.okrho;
    if (open_shell && with_error)
      out += format("(//,t3,'basin',t25,'vol.',t35,'pop.',t45,'q.',t56,'Error',t65,'Spin Density',//)", {});
    else if (open_shell)
      out += format("(//,t3,'basin',t25,'vol.',t35,'pop.',t45,'q.',t55,'Spin Density',//)", {});
    else if (with_error)
      out += format("(//,t3,'basin',t25,'vol.',t35,'pop.',t45,'q.',t56,'Error',//)", {});
    else
      out += format("(//,t3,'basin',t25,'vol.',t35,'pop.',t45,'q.',t56,//)", {});
    for (int i = 1; i <= nbas; ++i) {
      const basin& b = qct.bas[static_cast<std::size_t>(i)];
      if (!b.keep) continue;
      const std::string label = left_label(b.name);
      const auto num = static_cast<long long>(i);
      // The charge is z minus the electron population: z = 8 with pop = 9.1 gives -1.1.
      const double q = static_cast<double>(b.z) - b.pop;
      // These branches test the same conditions in the same order as the header chain above;
      // change both together so that columns and titles agree. The repeat count in each format
      // equals the number of values after the volume.
      if (open_shell && with_error)
        out += format("(i3,1x,a16,f8.3,4(2x,f9.4))", {num, sv(label), b.vol, b.pop, q, b.err, b.sd});
      else if (open_shell)
        out += format("(i3,1x,a16,f8.3,3(2x,f9.4))", {num, sv(label), b.vol, b.pop, q, b.sd});
      else if (with_error)
        out += format("(i3,1x,a16,f8.3,3(2x,f9.4))", {num, sv(label), b.vol, b.pop, q, b.err});
      else
        out += format("(i3,1x,a16,f8.3,2(2x,f9.4))", {num, sv(label), b.vol, b.pop, q});
    }
    if (open_shell) {
      out += format("(//,'Total population',f14.3)", {total});
      out += format("('Total spin density',f12.3,/)", {spin});
    } else {
      out += format("(//,' Total population',f12.3,/)", {total});
    }
    // frag_a stays 0 unless okrho is also set, so the fragment block then disappears. MB is the
    // remainder of the total, not a sum of its own.
    if (general.okma && frag_a > 1e-5) {
      out += free_line(std::string(34, '='));
      out += format("(' Total MA population',f14.3)", {frag_a});
      out += format("(' Total MB population',f14.3)", {total - frag_a});
      out += free_line(std::string(34, '='));
    }
  }

  if (general.oksuper) {
    if (general.okhomo && general.oklumo) {
      out += format("(//,t3,'Condensed Canonical Ensemble Dual Descriptor')", {});
      out += format("(//,t3,'--------------------------------------------')", {});
      out += format("('   basin',5x,'    f+       f-       f0      DD')", {});
      out += format("('----------------------------------------------------')", {});
      double total = 0.0;
      for (int i = 1; i <= nbas; ++i) {
        basin& b = qct.bas[static_cast<std::size_t>(i)];
        if (!b.keep) continue;
        // dd and nuc are read as stored; print_pop fills them for code 0 before this section runs.
        b.dd += 1e-10;
        total += b.dd;
        const char* cls = b.nuc == 0 ? "Elec." : b.nuc == 1 ? "Nucl." : "     ";
        const std::string name = field_head(b.name, 16);
        // f0 is the mean of the two Fukui values: lumo = 0.30 and homo = 0.10 give f0 = 0.20, and
        // DD is also 0.20.
        out += format("(i3,1x,a10,4f8.3,1x,a5)", {static_cast<long long>(i), sv(name), b.lumo, b.homo,
                                                    (b.homo + b.lumo) / 2.0, b.dd, std::string_view(cls)});
      }
      out += format("(//,' total DD basin condensation',f12.3,/)", {total});
    } else if (general.okhomo) {
      // The member pointer selects which basin field the shared table shifts, sums and prints.
      fukui_table(out, qct, nbas, "(//,t3,'Condensed Canonical Ensemble Nucleophilic Fukui')", &basin::homo);
    } else if (general.oklumo) {
      fukui_table(out, qct, nbas, "(//,t3,'Condensed Canonical Ensemble Electrophilic Fukui')", &basin::lumo);
    }
  }
  out += source_function_tables(general, wfn, qct);
  out += atomic_contribution_tables(general, nbas, qct);
}

}  // namespace

// Translates a report code into one or more sections of print_population; a code without a case,
// such as 2, prints nothing.
void print_pop(const general_record& general, wfn_record& wfn, const mgrid_record& mgrid, qct_record& qct,
               report_file& report, int code) {
  switch (code) {
    case 0: {
      const int nbas = covered_basins(mgrid.nbas, qct);
      for (int i = 1; i <= nbas; ++i) {
        basin& b = qct.bas[static_cast<std::size_t>(i)];
        b.dd = b.lumo - b.homo;
        // Values from -0.01 to 0.01 inclusive count as neutral: 0.05 gives 0, -0.05 gives 1 and
        // 0.01 itself gives -1, which the table shows as a blank class.
        b.nuc = b.dd > 0.01 ? 0 : b.dd < -0.01 ? 1 : -1;
      }
      print_population(general, wfn, mgrid, qct, report, 0);
      break;
    }
    // One code yields both moment sections, first moments before second.
    case 1:
      print_population(general, wfn, mgrid, qct, report, 1);
      print_population(general, wfn, mgrid, qct, report, 2);
      break;
    case 4:
    case 5:
      print_population(general, wfn, mgrid, qct, report, code);
      break;
    default:
      break;
  }
}

void print_population(const general_record& general, wfn_record& wfn, const mgrid_record& mgrid, qct_record& qct,
                      report_file& report, int rank) {
  // An already open report is reused, so successive sections follow one another in it; with an
  // empty file name no open is attempted.
  if (!report.is_open() && !general.outfile.empty()) report.open_append(general.outfile);
  const int nbas = covered_basins(mgrid.nbas, qct);
  std::string out;
  int matrices = 0;
  switch (rank) {
    case 0:
      section0(general, wfn, mgrid, qct, out);
      break;
    case 1:
      out = first_moments_section(general, nbas, qct);
      break;
    case 2:
      out = second_moments_section(nbas, qct);
      break;
    // The braces limit the scope of s; without them the jump to case 5 would cross its
    // initialization, which C++ rejects.
    case 4: {
      section_text s = covariance_section(general, nbas, qct);
      out = std::move(s.text);
      matrices = s.block_matrices;
      break;
    }
    case 5:
      out = orbital_section(wfn, nbas, qct);
      break;
    default:
      break;
  }
  report.write(out);
  // The count is nonzero only for the covariance section, and the matrices are appended after its
  // text has been passed to the report.
  for (int k = 0; k < matrices; ++k) append_notebook_ldm(general, wfn, qct, nbas, nbas);
}

}  // namespace quorvin
