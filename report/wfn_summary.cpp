// Wavefunction summary and the end of wavefunction-only runs.
#include "report/wfn_summary.hpp"
#include "report/output_names.hpp"

#include <cmath>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/data_summary.hpp"
#include "report/xyz_writer.hpp"
#include "report/grid_summary.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Formats the wavefunction block of the report and closes runs that stop after it. print_wfn turns
// the wavefunction, molecule and fragment records into text with Fortran-style format strings, and
// calls a service only for values it has to fetch: the electron count and the three energies,
// which it stores back in the general record. end_wv builds the summaries, writes the remaining
// files, closes the report and then leaves by throwing, so nothing placed after it in a caller
// runs. The small helpers above them only build strings and never touch the report.
constexpr double quadrupole_factor = 1.3450357922549998;  // Debye per a.u. times Angstrom per bohr

double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The a15 fields right-align each title in a column as wide as the f15.4 values of the rows below,
// so a change of width here must be made in those rows too.
std::string heading(const char* a, const char* b, const char* c, const char* d) {
  return format("('                              ',4a15)",
                {std::string_view(a), std::string_view(b), std::string_view(c), std::string_view(d)});
}

// "(5i2,1x)" lists of atom numbers on the open line, then the line ends.
std::string atom_list(const general_record& general, bool in_a) {
  std::string line;
  // Bounded by the atoms really stored, so a natoms larger than the vector cannot index past its
  // end.
  const int natoms = std::min(general.natoms, static_cast<int>(general.atoms.size()));
  for (int i = 0; i < natoms; ++i)
    if (general.atoms[static_cast<std::size_t>(i)].ma == in_a)
      line += no_advance(format("(5i2,1x)", {static_cast<long long>(i + 1)}));
  return line + "\n";
}

// Values five to a line with "(5f12.3)".
std::string five_per_line(const std::vector<double>& v) {
  std::vector<fmt_value> items(v.begin(), v.end());
  // The format is reused for each group of five values: 12 values give lines of 5, 5 and 2.
  return format("(5f12.3)", items);
}

}  // namespace

// The text is collected in r and written in pieces. Everything after the atom coordinates reaches
// the report only in the last write, so an exception from a service call leaves that whole part
// out of the report.
void print_wfn(general_record& general, const wfn_record& wfn, const supermolecule_record& sm,
               report_file& report, const report_services& services) {
  std::string r;
  r += "\n";
  r += free_line(std::string(61, '='));
  r += free_line("================ WAVEFUNCTION ANALYSIS=======================");
  r += format("(\"   Wfn file name:\",1x,a25)", {std::string_view(pad_field(wfn.filewfn))});
  r += format("(i4,' molecular orbitals/2c-spinors')", {static_cast<long long>(wfn.nmol)});
  r += format("(i4,' primitive functions')", {static_cast<long long>(wfn.ngto)});
  r += format("(i4,' atomic centres')", {static_cast<long long>(general.natoms)});
  r += format("(i4,' inner molecular orbitals/2c-spinors')", {static_cast<long long>(general.norbcore)});
  // These tests are independent, not a chain: a wavefunction with several flags set gets one line
  // for each, and one with no flag set gets none.
  if (wfn.okrhf) r += free_line(" Restricted closed-shell wavefunction ");
  if (wfn.okrohf) r += free_line("Restricted open shell wavefunction ");
  if (wfn.okuhf) r += free_line("Unrestricted open shell wavefunction ");
  if (wfn.oknat) r += free_line("Natural orbitals");
  if (wfn.okso) r += free_line("2c-spinors wavefunction");
  r += "\n";
  // Written out now because the atom coordinates go straight to the report; text still held in r
  // would otherwise land after them.
  report.write(r);
  r.clear();
  if (general.okprint)
    report.write(atom_coordinates_text(general));
  if (general.okma) {
    r += format("('  Supermolecule == ')", {});
    // Each list line is ended by the empty line written after it (no blank line follows).
    r += no_advance(format("('  MA atoms:')", {}));
    r += atom_list(general, true);
    r += no_advance(format("('  MB atoms:')", {}));
    r += atom_list(general, false);
    r += free_line(std::string(28, '='));
    r += "\n";
  }
  const int nmol = std::min(wfn.nmol, static_cast<int>(wfn.mos.size()));
  // Spinor wavefunctions skip the whole orbital listing, including the population summed from the
  // occupations; the integrated population below is printed for them as well.
  if (!wfn.okso) {
    std::vector<double> occ, energy;
    double total = 0.0;
    for (int k = 0; k < nmol; ++k) {
      const mo& m = wfn.mos[static_cast<std::size_t>(k)];
      occ.push_back(m.occ);
      energy.push_back(m.energy);
      total += static_cast<double>(m.occ);
    }
    r += free_line("Orbitals Occupation numbers:");
    r += five_per_line(occ);
    r += no_advance(format("(\" Total Population from occupations: \")", {}));
    r += format("(f12.3)", {total});
    r += free_line("Orbitals Energies(hartree):");
    r += five_per_line(energy);
    r += "\n";
  }
  r += "\n";
  r += no_advance(format("(\" Total population from integrated density: \")", {}));
  // The integer part serves as the "not yet computed" mark, so any value strictly between -1 and 1
  // is fetched again: 0.4 is replaced, 1.2 is kept. The result is stored in general, where later
  // code finds it.
  if (std::trunc(general.total_charge) == 0.0) general.total_charge = call_service(services.charge, "charge");
  r += format("(f20.4)", {general.total_charge});
  // The fragment values are printed as they stand in sm; nothing here computes them, so they must
  // be filled before this call in okcwv runs.
  if (general.okcwv) {
    r += no_advance(format("(\"Population MA from integrated density:    \")", {}));
    r += format("(f20.4)", {sm.chargema});
    r += no_advance(format("(\"Population MB from integrated density:    \")", {}));
    r += format("(f20.4)", {sm.chargemb});
  }
  const auto& cc = general.center_charge;
  const auto& cm = general.center_mass;
  r += "\n";
  r += heading("X", "Y", "Z", "Norm");
  // The fourth column is the distance of the centre from the coordinate origin, not a charge or a
  // mass.
  r += format("(' Nuclear Center of Charges       ',4f15.4)", {cc[0], cc[1], cc[2], norm3(cc[0], cc[1], cc[2])});
  r += format("(' Nuclear Center of Mass          ',4f15.4)", {cm[0], cm[1], cm[2], norm3(cm[0], cm[1], cm[2])});
  if (general.okcwv) {
    r += format("(' Nuclear Center of Mass MA       ',4f15.4)",
                {sm.cdmax, sm.cdmay, sm.cdmaz, norm3(sm.cdmax, sm.cdmay, sm.cdmaz)});
    r += format("(' Nuclear Center of Mass MB       ',4f15.4)",
                {sm.cdmbx, sm.cdmby, sm.cdmbz, norm3(sm.cdmbx, sm.cdmby, sm.cdmbz)});
  }
  const auto& in = general.inertie;
  r += "\n";
  r += heading("X", "Y", "Z", "Trace/Norm");
  r += "\n";
  // Only the diagonal is read, so the tensor must already be in its principal axes for this row to
  // hold the principal moments. The last column is their sum, unlike the norms of the other rows.
  r += format("(' Inertia Principal               ',4f15.4)",
              {in[0][0], in[1][1], in[2][2], in[0][0] + in[1][1] + in[2][2]});
  r += "\n";
  // Stored dipoles stay in atomic units; the conversion is done only for printing. A component of
  // 2 a.u. appears as 5.0835.
  r += format("(' Molecular Dipole(Debye)         ',4f15.4)",
              {general.dipolex * debye, general.dipoley * debye, general.dipolez * debye, general.norm_dipole * debye});
  if (general.okcwv) {
    r += format("(' Molecular Dipole MA(Debye)      ',4f15.4)",
                {sm.dipoleax * debye, sm.dipoleay * debye, sm.dipoleaz * debye, sm.normdipolea * debye});
    r += format("(' Molecular Dipole MB(Debye)      ',4f15.4)",
                {sm.dipolebx * debye, sm.dipoleby * debye, sm.dipolebz * debye, sm.normdipoleb * debye});
  }
  const auto& tq = general.traceless_qua;
  r += "\n";
  r += heading("XX", "YY", "ZZ", "Trace");
  // A diagonal of 1, 1, -2 prints as 1.3450, 1.3450, -2.6901 with trace 0.0000; a last column away
  // from zero shows that the stored tensor is not traceless.
  r += format("(' Traceless Quadrupole(Bohr.Debye)',4f15.4)",
              {tq[0][0] * quadrupole_factor, tq[1][1] * quadrupole_factor, tq[2][2] * quadrupole_factor,
               tq[0][0] + tq[1][1] + tq[2][2]});
  r += "\n";
  // The three energies are stored before they are printed, so they remain in general for later
  // use. The one-electron sum leaves out the nucleus-nucleus term: T = 1.1 and EN = -3.6 give -2.5
  // whatever NN is.
  if (general.okawv) {
    general.ken = call_service(services.ke, "ke");
    general.enu = call_service(services.pe, "pe");
    general.nunu = call_service(services.nn, "nn");
    r += "\n";
    r += format("(\"Energies (hartree) :\")", {});
    r += format("(\"====================\")", {});
    r += format("(\"Nucleus-Nucleus (NN)  : \",f18.6)", {general.nunu});
    r += format("(\"Kinetic (T)           : \",f18.6)", {general.ken});
    r += format("(\"Electron-Nucleus (EN) : \",f18.6)", {general.enu});
    r += format("(\"---------------------\")", {});
    r += format("(\"One-Electron : T + EN : \",f18.6)", {general.ken + general.enu});
    r += "\n";
  }
  report.write(r);
}

void end_wv(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid, const qct_record& qct,
            const supermolecule_record& supermolecule, report_file& report, console& screen,
            const report_services& services) {
  // Built before any closing message or file, and written only after the xyz file; an exception
  // while building them therefore comes before the screen announces a normal end.
  const data_summaries summaries = make_data_summaries(general, wfn, mgrid, qct, supermolecule, services, false);
  // The escape codes switch the terminal to bright yellow for the notice and back to its default
  // before the file name.
  screen.say(free_line("\033[93m ==== Results are written in the output file: \033[0m" + pad_field(general.outfile)));
  screen.say(free_line(" Normal Termination."));
  // The report holds nothing more than its end: the xyz notice goes to the screen alone, and
  // "Normal Termination." follows the last file (a failure before ends the report with its message).
  report_file finished;
  writexyz(general, finished, screen, molecule_xyz_name(general), general.natoms);
  write_data_summaries(general, summaries, screen);
  screen.flush();
  report.write(free_line(" Normal Termination."));
  report.close();
  // Throws run_stop with empty text and exit_ok, which exit_status_of turns into status 0. The
  // report has to be closed before this point because no later statement runs.
  stop_run();
}

}  // namespace quorvin
