// The "data.sum" summary and the per-field summary.
#include "report/data_summary.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/grid_summary.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Builds two texts in memory, the full summary in s.d and the per-field one in s.f, and only then
// touches the disk. make_data_summaries runs the section builders in file order; each appends to
// the same string, so the order of the calls is the layout of the file. population_rows and
// fukui_rows also append to s.f, and only when field_open is set. write_data_summaries then
// replaces the files, and print_data joins the two steps. Basin numbers are used as indices from
// 1, while atoms, orbitals and critical points are indexed from 0 and printed from 1.
constexpr std::size_t max_values_per_line = 1000;

// The view borrows the characters of the string, so a temporary passed in, such as the result of
// field_head, may be used only within the same full expression.
std::string_view sv(const std::string& s) { return s; }
double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// "(lead,1000f<w>.3)"-style lines: the label and at most 1000 values per line; longer
// lists continue on further lines that begin with the label again.
std::string labelled_values(std::string_view layout, std::string_view label, const std::vector<double>& values) {
  std::string out;
  std::size_t start = 0;
  // The body runs once even for an empty list, so the labelled line is still written. 2500 values
  // give lines of 1000, 1000 and 500.
  do {
    const std::size_t end = std::min(values.size(), start + max_values_per_line);
    std::vector<fmt_value> items;
    // An empty label adds no item, because it would take the first value field. The MULLIKEN
    // layout carries its label as a literal and relies on this.
    if (!label.empty()) items.emplace_back(label);
    for (std::size_t k = start; k < end; ++k) items.emplace_back(values[k]);
    out += format(layout, items);
    start = end;
  } while (start < values.size());
  return out;
}

// Written under a temporary name and renamed (a link under the name is replaced, never followed).
void write_file(const std::string& name, const std::string& text) { write_output_file(name, text, "file"); }

// Orbital label of the Fukui parameter table (0-based orbital k).
const char* orbital_label(int k, int homo, int lumo) {
  // Each label fills the a7 column exactly. With homo = 7, orbital k = 5 matches d = 2 and gets
  // "HOMO-2:"; orbitals more than four places from both frontiers keep "MO:". The LUMO test comes
  // second, so it wins if both match, and a negative homo or lumo skips its own test.
  const char* label = "MO:    ";
  static constexpr const char* homo_labels[] = {"HOMO-4:", "HOMO-3:", "HOMO-2:", "HOMO-1:", "HOMO:  "};
  static constexpr const char* lumo_labels[] = {"LUMO:  ", "LUMO+1:", "LUMO+2:", "LUMO+3:", "LUMO+4:"};
  if (homo >= 0)
    for (int d = 4; d >= 0; --d)
      if (k == homo - d) label = homo_labels[4 - d];
  if (lumo >= 0)
    for (int d = 0; d <= 4; ++d)
      if (k == lumo + d) label = lumo_labels[d];
  return label;
}

// Entry (i, j) of the matrix, or 0.0 where the row or the column does not exist, since rows may be
// shorter than the basin count. Negative indices are refused before the cast, which would turn
// them into huge positive ones. Callers pass basin numbers from 1 unchanged.
double ldm_at(const qct_record& qct, int i, int j) {
  if (i < 0 || static_cast<std::size_t>(i) >= qct.ldm.size()) return 0.0;
  const auto& row = qct.ldm[static_cast<std::size_t>(i)];
  return j >= 0 && static_cast<std::size_t>(j) < row.size() ? row[static_cast<std::size_t>(j)] : 0.0;
}

// The two summaries being built: "data.sum" and the per-field summary (written only when
// `field_open`).
struct summaries {
  std::string d, f;
  bool field_open = false;
};


// A. The molecule: counts, atom coordinates, the fragment descriptors of cwv runs.
void molecule_section(const general_record& general, const wfn_record& wfn, const supermolecule_record& supermolecule,
                      std::string& d) {
  d += format("(i5,1x,a)", {static_cast<long long>(general.natoms), std::string_view("atomic centres.")});
  if (general.okwfn) {
    d += format("(i5,1x,a)", {static_cast<long long>(wfn.nmol), std::string_view("molecular orbitals.")});
    d += format("(i5,1x,a)", {static_cast<long long>(wfn.ngto), std::string_view("primitive functions.")});
  }
  d += free_line(std::string(36, '='));
  d += format("(a25)", {std::string_view("ATOMS COORDINATES (a.u.)")});
  // The loop is held to the atoms really stored, so a count that disagrees with the list cannot
  // index past its end; the line above prints the count as recorded.
  const int natoms = std::clamp(general.natoms, 0, static_cast<int>(general.atoms.size()));
  for (int i = 0; i < natoms; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    d += format("(i3,1x,a2,1x,3f12.4)", {static_cast<long long>(i + 1), sv(field_head(a.name, 2)), a.xat, a.yat, a.zat});
  }
  if (general.okwfn && general.okcwv) {
    d += format("(1x,\"Chemical Potential MA :\",1x,f10.6)", {static_cast<double>(supermolecule.mua)});
    d += format("(1x,\"Chemical Potential MB :\",1x,f10.6)", {static_cast<double>(supermolecule.mub)});
    d += format("(1x,\"Chemical hardness MA  :\",1x,f10.6)", {static_cast<double>(supermolecule.etaa)});
    d += format("(1x,\"Chemical hardness MB  :\",1x,f10.6)", {static_cast<double>(supermolecule.etab)});
    d += format("(1x,\"Charge Transfer MA-MB :\",1x,f10.6)", {static_cast<double>(supermolecule.dn)});
  }
}

// Basin rows of populations (charges for the density), in both summaries.
void population_rows(const general_record& general, const mgrid_record& mgrid, const qct_record& qct, summaries& s) {
  double tot = 0.0;
  // Basins start at 1, so element 0 of qct.bas is never listed. covered_basins gives the last
  // index.
  for (int i = 1; i <= covered_basins(mgrid.nbas, qct); ++i) {
    const basin& b = qct.bas[static_cast<std::size_t>(i)];
    // For the density the row shows a charge, nuclear charge minus population: z = 8 with a
    // population of 8.6 gives -0.6. Other fields show the population itself.
    const double v = general.okrho ? static_cast<double>(b.z) - b.pop : b.pop;
    const std::string name = field_head(b.name, 16);
    const auto num = static_cast<long long>(i);
    s.d += format("(i3,\"_\",a16,\"_\",f12.4,\"_\",f12.4,\"_\",f12.4,\"_\",f12.4)",
                  {num, sv(name), b.xbas, b.ybas, b.zbas, v});
    // For fields other than the density the per-field summary drops basins with a population of
    // 0.005 or less. They still appear in "data.sum" and still count in the total.
    if (s.field_open && (general.okrho || b.pop > 0.005))
      s.f += format("(i3,\"_\",a16,\"_\",f12.4,\" \",f12.4,\" \",f12.4,\" \",f12.4)",
                    {num, sv(name), b.xbas, b.ybas, b.zbas, v});
    tot += v;
  }
  s.d += format("(\"Total population/charge:\",f12.4)", {tot});
  s.d += "\n";
}

// Condensed Fukui functions (HOMO side negated) and the dual descriptor, in both summaries.
void fukui_rows(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                const qct_record& qct, summaries& s) {
  const int nbas = covered_basins(mgrid.nbas, qct);
  const int nmol = std::clamp(wfn.nmol, 0, static_cast<int>(wfn.mos.size()));
  // An orbital index outside the list yields energy 0.0, so an index of -1 is printed as orbital 0
  // with zero energy instead of reading outside the list.
  auto energy_of = [&](int k) { return k >= 0 && k < nmol ? wfn.mos[static_cast<std::size_t>(k)].energy : 0.0; };
  // One block serves both frontier orbitals: the member pointer picks the basin column to read and
  // sign sets how it is shown. A stored HOMO value of 0.25 is listed as -0.25, and the total adds
  // the signed values.
  auto block = [&](const char* head, int orbital, const char* title, double sign, double basin::*value,
                   const char* total_layout) {
    s.d += format(head, {static_cast<long long>(orbital + 1), energy_of(orbital)});
    s.d += format(title, {});
    double tot = 0.0;
    for (int i = 1; i <= nbas; ++i) {
      const basin& b = qct.bas[static_cast<std::size_t>(i)];
      const double v = sign * (b.*value);
      const std::string row = format("(i3,1x,a16,1x,4f12.4)", {static_cast<long long>(i),
                                                                 sv(field_head(b.name, 16)), b.xbas, b.ybas, b.zbas, v});
      s.d += row;
      // Only the rows go to the per-field summary; headings and totals stay in "data.sum".
      if (s.field_open) s.f += row;
      tot += v;
    }
    s.d += format(total_layout, {tot});
    s.d += "\n";
  };
  if (general.okhomo)
    block("(\"HOMO. EHOMO \",1x,i6,1x,f12.7)", wfn.homo, "(\"Nucleophilic.\")", -1.0, &basin::homo,
          "(\"Total HOMO condensed fukui:\",f12.4)");
  if (general.oklumo)
    block("(\"LUMO. ELUMO \",1x,i6,1x,f12.7)", wfn.lumo, "(\"Electrophilic.\")", 1.0, &basin::lumo,
          "(\"Total LUMO condensed fukui:\",f12.4)");
  // The descriptor is read from b.dd as stored, not formed from the two columns above, and is
  // listed only when both orbitals are present.
  if (general.okhomo && general.oklumo) {
    s.d += format("(\"Dual Descriptor.\")", {});
    double tot = 0.0;
    for (int i = 1; i <= nbas; ++i) {
      const basin& b = qct.bas[static_cast<std::size_t>(i)];
      const std::string name = field_head(b.name, 16);
      const auto num = static_cast<long long>(i);
      s.d += format("(i3,\"_\",a16,\"_\",f12.4,\"_\",f12.4,\"_\",f12.4,\"_\",f12.4)",
                    {num, sv(name), b.xbas, b.ybas, b.zbas, b.dd});
      // The two files use different layouts for this row, so it is formatted twice, unlike the
      // shared row of the HOMO and LUMO blocks.
      if (s.field_open)
        s.f += format("(i3,\"_\",1x,a16,\"_\",1x,4f12.4)", {num, sv(name), b.xbas, b.ybas, b.zbas, b.dd});
      tot += b.dd;
    }
    s.d += format("(\"Total Dual Descriptor condensed fukui:\",f12.4)", {tot});
    s.d += "\n";
  }
}

// The orbital table of the frontier weights.
void fukui_parameters(const wfn_record& wfn, std::string& d) {
  d += free_line("============ Fukui Parameters ===========");
  d += free_line("============================ ===========");
  d += free_line("                 Occ_i.             W-MO_i              Norm_i ");
  const int nmol = std::clamp(wfn.nmol, 0, static_cast<int>(wfn.mos.size()));
  for (int k = 0; k < nmol; ++k) {
    const mo& m = wfn.mos[static_cast<std::size_t>(k)];
    // The number is formatted to four columns, loses its line end and is then moved to the left,
    // so orbital 12 becomes "12" followed by two blanks and fills the a4 column.
    const std::string number = left_justify(no_advance(format("(i4)", {static_cast<long long>(k + 1)})));
    // The last column is the square of the stored norm; the weight before it is printed as stored.
    d += format("(1x,a7,2x,a4,3x,f5.2,7x,f15.6,4x,f15.4)",
                {std::string_view(orbital_label(k, wfn.homo, wfn.lumo)), sv(number),
                 static_cast<double>(m.occ), m.w, m.norm * m.norm});
  }
}

// B. Basins: populations, condensed Fukui values, the frontier weights.
void basin_section(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                   const qct_record& qct, summaries& s) {
  s.d += free_line(std::string(36, '='));
  s.d += format("(a55)", {std::string_view("BASINS COORDINATES (a.u.) AND POPULATIONS/CHARGES (e).")});
  // The heading above is written whatever the run type, and the flags then choose the blocks
  // independently of each other. The orbital table goes to "data.sum" alone.
  if (general.okbas) population_rows(general, mgrid, qct, s);
  if (general.oksuper) fukui_rows(general, wfn, mgrid, qct, s);
  if (general.okelfx || general.oksuper) fukui_parameters(wfn, s.d);
  s.d += "\n";
}

// C. The grid block (box and lattice lines as the report writes them).
void grid_section(const general_record& general, const mgrid_record& mgrid, std::string& d) {
  d += free_line("=========== Grid Parameters (bohr) ==========================");
  d += grid_box_lines(general, mgrid);
  d += lattice_lines(mgrid);
  // The cell name is blank when no cell type was recognised, and the line is then left out.
  if (!rtrim(mgrid.systeme).empty())
    d += format("(a7,2x,a11,1x,a)", {std::string_view("System"), sv(field_head(mgrid.systeme, 11)),
                                     std::string_view("cell.")});
}

// The critical points with their descriptors (from the report's point evaluators).
void critical_point_section(const general_record& general, const qct_record& qct, const report_services& services,
                            std::string& d) {
  // The count is that of the point blocks that follow.
  const int ncp = std::clamp(general.save_ncp, 0, static_cast<int>(qct.cp.size()));
  d += format("('NB_CRTICAL_POINT',i6)", {static_cast<long long>(ncp)});
  d += format("('SECTION_CRITICAL_POINTS')", {});
  // Position, sign and symmetry are written for each point; the descriptor lines follow only for
  // these fields.
  const bool descriptors = general.okrho || general.okrho2 || general.okelf || general.okelfx || general.okmep;
  // The evaluator is demanded only when it will be called, so a run without critical points or
  // without descriptors may leave it unset. Testing here stops the run before the first block is
  // built.
  if (descriptors && ncp > 0 && !services.sample_point)
    fail(" ERROR: internal: no point evaluator for the critical-point summary\n");
  for (int i = 0; i < ncp; ++i) {
    const critical_points& p = qct.cp[static_cast<std::size_t>(i)];
    d += format("('BEGIN',1x,i6)", {static_cast<long long>(i + 1)});
    // The two integers are converted because the layout has one real format for all five values.
    d += format("('X Y Z SIGN SYM',5f15.5)", {p.x, p.y, p.z, static_cast<double>(p.sign), static_cast<double>(p.sym)});
    if (descriptors) d += print_function_sum(general, p.x, p.y, p.z, services.sample_point(p.x, p.y, p.z));
    d += format("('END')", {});
  }
}

// Basin populations, condensed Fukui values, localisation and delocalisation indices as rows.
void population_lines(const general_record& general, const mgrid_record& mgrid, const qct_record& qct,
                      std::string& d) {
  const int nbas = covered_basins(mgrid.nbas, qct);
  // Later tests override earlier ones, so okdd, okfm and okfp replace a label set by okelf or
  // okelfx, and an elfx run with both orbitals ends as "POP_ELFX_E". Every label is padded to ten
  // characters to keep the values in the same columns.
  std::string poptype = "POP_QTAIM ";
  if (general.okelf) poptype = "POP_ELF   ";
  if (general.okmep) poptype = "POP_MEP   ";
  if (general.okelfx && general.okhomo) poptype = "POP_ELFX_N";
  if (general.okelfx && general.oklumo) poptype = "POP_ELFX_E";
  if (general.okdd) poptype = "POP_DD    ";
  if (general.okfm) poptype = "POP_FM    ";
  if (general.okfp) poptype = "POP_FP    ";
  // Collects one basin member in basin order, so the first value belongs to basin 1.
  auto column = [&](double basin::*value) {
    std::vector<double> v;
    for (int i = 1; i <= nbas; ++i) v.push_back(qct.bas[static_cast<std::size_t>(i)].*value);
    return v;
  };
  // These are the populations as stored, also for the density, where population_rows lists
  // charges.
  d += labelled_values("(a,1x,1000f10.3)", poptype, column(&basin::pop));
  if (general.oksuper) {
    if (general.okhomo && general.oklumo) d += labelled_values("(a,1x,1000f10.3)", "CONDENSED_DD", column(&basin::dd));
    if (general.okhomo) d += labelled_values("(a,1x,1000f10.3)", "CONDENSED_FUKUIM", column(&basin::homo));
    if (general.oklumo) d += labelled_values("(a,1x,1000f10.3)", "CONDENSED_FUKUIP", column(&basin::lumo));
  }
  if (general.okwfn && general.levelpop == "cov" && !general.oknum) {
    d += format("('LI')", {});
    std::vector<fmt_value> li;
    // The localisation index of a basin is twice its diagonal element.
    for (int i = 1; i <= nbas; ++i) li.emplace_back(2.0 * ldm_at(qct, i, i));
    d += format("(100f15.5)", li);
    d += format("('DI')", {});
    for (int i = 1; i <= nbas; ++i) {
      std::vector<fmt_value> di;
      // Only pairs with j > i are listed. With three basins, row 1 holds pairs 1-2 and 1-3, row 2
      // holds 2-3, and row 3 has no value.
      for (int j = i + 1; j <= nbas; ++j) di.emplace_back(2.0 * ldm_at(qct, i, j));
      d += format("(100f15.5)", di);
    }
  }
}

// E. Molecular data of the fast wavefunction modes.
void molecular_data_section(const general_record& general, const mgrid_record& mgrid, const qct_record& qct,
                            const report_services& services, std::string& d) {
  if (general.okwfn) d += format("(\"TOTAL_CHARGE\",f15.5)", {call_service(services.charge, "charge")});
  // Only the diagonal elements of the inertia tensor are written.
  d += format("('INERTIA',3f15.5)", {general.inertie[0][0], general.inertie[1][1], general.inertie[2][2]});
  if (general.okwfn) {
    d += format("('DIPOLE',3f15.5)", {general.dipolex * debye, general.dipoley * debye, general.dipolez * debye});
    std::vector<double> q;
    const int natoms = std::clamp(general.natoms, 0, static_cast<int>(general.atoms.size()));
    for (int i = 0; i < natoms; ++i) q.push_back(general.atoms[static_cast<std::size_t>(i)].q_mulliken);
    d += labelled_values("('MULLIKEN',1000f8.3)", {}, q);
  }
  // Mode "o" gives the critical points without the population lines; mode "y" gives both when
  // okpop is set.
  if (general.sokcp == "o" || general.sokcp == "y") critical_point_section(general, qct, services, d);
  if (general.okpop && general.sokcp != "o") population_lines(general, mgrid, qct, d);
}

// F. The arguments of the run; the manifest heading unless cvb.
void argument_section(const general_record& general, std::string& d) {
  d += free_line(std::string(32, '='));
  d += format("(i2,1x,'USED ARGUMENTS:')", {static_cast<long long>(general.nbarg)});
  const int nargs = std::clamp(general.nbarg, 0, static_cast<int>(general.arguments.size()));
  for (int i = 0; i < nargs; ++i) {
    d += free_line(trim(general.arguments[static_cast<std::size_t>(i)]));
  }
  // This heading has to stay the last text of the summary, because write_data_summaries appends
  // the manifest lines directly after it.
  if (!general.okcvb) {
    d += free_line(std::string(32, '='));
    d += format("('OUTPUT FILES : ')", {});
  }
}

}  // namespace

// Later tests override earlier ones: "data_rho.sum" remains for a field that no test names, and an
// elfx run with both orbitals set takes the "elu" name.
std::string per_field_summary_name(const general_record& general) {
  std::string name = "data_rho.sum";
  if (general.okelf) name = "data_elf.sum";
  if (general.okmep) name = "data_mep.sum";
  if (general.okelfx) {
    if (general.okhomo) name = "data_elfx_elh.sum";
    if (general.oklumo) name = "data_elfx_elu.sum";
  }
  return name;
}

// Builds everything without writing, so a failure in a section comes before write_data_summaries
// has removed the earlier files.
data_summaries make_data_summaries(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                                   const qct_record& qct, const supermolecule_record& supermolecule,
                                   const report_services& services, bool flag) {
  summaries s;
  // Must be set before basin_section runs, since the row builders test it before adding to s.f.
  s.field_open = !general.okval;
  molecule_section(general, wfn, supermolecule, s.d);
  if (flag) basin_section(general, wfn, mgrid, qct, s);
  if (mgrid.npz > 0) grid_section(general, mgrid, s.d);
  // D. Centre of mass.
  const auto& cm = general.center_mass;
  // The fourth number is the distance of the centre from the origin: (3, 4, 0) gives 5.
  s.d += format("('Center_of_Mass ',4f15.5)", {cm[0], cm[1], cm[2], norm3(cm[0], cm[1], cm[2])});
  if (general.okfwv) molecular_data_section(general, mgrid, qct, services, s.d);
  data_summaries out;
  argument_section(general, s.d);
  // s.d is given away here, so each section has to be appended before this line.
  out.sum = std::move(s.d);
  out.field = std::move(s.f);
  out.field_open = s.field_open;
  return out;
}

void write_data_summaries(const general_record& general, const data_summaries& summaries, console& screen,
                          std::string_view manifest) {
  const std::string field_name = per_field_summary_name(general);
  std::error_code ec;
  // The error code is ignored on purpose: a file that is not there is no failure.
  std::filesystem::remove("data.sum", ec);
  // In cwv runs the earlier per-field summary is not removed here; it is replaced only if a new
  // one is written below.
  if (!general.okcwv) std::filesystem::remove(field_name, ec);
  write_file("data.sum", manifest.empty() ? summaries.sum : summaries.sum + std::string(manifest));
  // In val: runs outside cwv the earlier per-field summary is therefore removed and none takes its
  // place.
  if (summaries.field_open) write_file(field_name, summaries.field);
  if (!general.okcvb)
    screen.say(format("(2x,a20,1x,a10)", {std::string_view("written in the file:"), std::string_view("data.sum")}));
}

void print_data(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                const qct_record& qct, const supermolecule_record& supermolecule,
                const report_services& services, console& screen, bool flag) {
  // Both texts are complete before the writer is entered. No manifest is passed, so the file ends
  // where argument_section stopped.
  write_data_summaries(general, make_data_summaries(general, wfn, mgrid, qct, supermolecule, services, flag), screen);
}

}  // namespace quorvin
