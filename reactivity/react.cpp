// The reaction-path mode (react:).
#include <omp.h>

#include <sstream>

#include "extras/progress.hpp"
#include "integrals/one_electron.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "reactivity/fragment_weights.hpp"
#include "reactivity/frontier.hpp"
#include "reactivity/iep.hpp"
#include "reactivity/path_input.hpp"
#include "reactivity/repulsion.hpp"
#include "reactivity/two_fragment.hpp"
#include "report/output_file.hpp"
#include "report/grid_summary.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

// Turns a 0-based index into the 1-based number used in the input file and the messages: index 0
// gives "1".
std::string number(std::size_t i) { return fmt_i(static_cast<long long>(i) + 1, 0); }

// The primitives and orbitals of the header (groups 9 to 13, each followed by a skipped line),
// checked, into wfn: every primitive on an atom of the file, of a type 1 to 56 with a positive
// exponent; every orbital with an occupation between 0 and 2; every reactant code between 1 and
// the number of reactants. Coefficients are sized, zero.
void read_basis(path_reader& in, const path_header& h, wfn_record& wfn) {
  const auto g = static_cast<std::size_t>(h.ngto), n = static_cast<std::size_t>(h.nmol);
  const std::vector<int> centre = in.ints(g, "the atom of each primitive (integers)");
  in.skip_line("the line after the atoms of the primitives");
  const std::vector<int> type = in.ints(g, "the type of each primitive (integers)");
  in.skip_line("the line after the primitive types");
  // The arrays start at zero because a value left out in the file keeps its entry. A missing
  // exponent thus stays 0 and is refused below, while a missing occupation or energy counts as 0
  // and passes.
  std::vector<double> exponent(g, 0.0), occupation(n, 0.0), energy(n, 0.0);
  in.reals(g, exponent, "the primitive exponents", max_gaussian_exponent);
  in.skip_line("the line after the exponents");
  in.reals(n, occupation, "the orbital occupations");
  in.skip_line("the line after the occupations");
  in.reals(n, energy, "the orbital energies", max_energy);
  in.skip_line("the line after the orbital energies");

  // read_path_atoms accepts any integer as a reactant code, so the range is checked here, before
  // the frontiers, the weights and the labels use the codes.
  const auto reactants = "; reactants are 1 to " + fmt_i(h.nreactant, 0);
  for (std::size_t i = 0; i < h.at_code.size(); ++i)
    if (h.at_code[i] < 1 || h.at_code[i] > h.nreactant)
      in.refuse("atom " + number(i) + " belongs to reactant " + fmt_i(h.at_code[i], 0) + reactants);
  for (std::size_t i = 0; i < n; ++i) {
    if (h.mo_code[i] < 1 || h.mo_code[i] > h.nreactant)
      in.refuse("orbital " + number(i) + " belongs to reactant " + fmt_i(h.mo_code[i], 0) + reactants);
    // The negated test also refuses a NaN, which would slip through a plain "below 0 or above 2"
    // comparison. The exponent test below is written the same way for the same reason.
    if (!(occupation[i] >= 0.0 && occupation[i] <= 2.0))
      in.refuse("orbital " + number(i) + " has the occupation " + fmt_f(occupation[i], 0, 4) +
                "; occupations lie between 0 and 2");
  }
  for (std::size_t k = 0; k < g; ++k) {
    if (centre[k] < 1 || centre[k] > h.natoms)
      in.refuse("primitive " + number(k) + " sits on atom " + fmt_i(centre[k], 0) + "; the atoms are 1 to " +
                fmt_i(h.natoms, 0));
    if (type[k] < 1 || type[k] > 56)
      in.refuse("primitive " + number(k) + " has the type " + fmt_i(type[k], 0) + "; types are 1 to 56");
    if (!(exponent[k] > 0.0))
      in.refuse("primitive " + number(k) + " has the exponent " + fmt_f(exponent[k], 0, 6) +
                "; exponents are positive");
  }

  wfn.ngto = wfn.ngto_max = h.ngto;
  wfn.nmol = h.nmol;
  wfn.ptype = default_ptype;
  wfn.gtos.assign(g, cgto{});
  for (std::size_t k = 0; k < g; ++k) {
    // The file counts atoms from 1 and icent from 0, so atom 1 becomes 0. The range check above
    // keeps the result within general.atoms.
    wfn.gtos[k].icent = centre[k] - 1;
    wfn.gtos[k].itype = type[k];
    wfn.gtos[k].alfa = exponent[k];
  }
  wfn.mos.assign(n, mo{});
  for (std::size_t i = 0; i < n; ++i) {
    mo& m = wfn.mos[i];
    m.occ = static_cast<float>(occupation[i]);
    m.energy = energy[i];
    // The length set here is also the number of coefficients that react_path reads per orbital,
    // since it asks for cre.size() values. cre and creim must keep equal lengths for the copy
    // between them.
    m.cre.assign(g, 0.0);
    m.creim.assign(g, cplx(0.0));
  }
}

// Every reactant needs a HOMO with an orbital after it.
void check_frontiers(const path_reader& in, const std::vector<reactant_frontier>& frontiers) {
  for (std::size_t k = 0; k < frontiers.size(); ++k) {
    // A negative index means that the orbital was not found. The HOMO is tested first because the
    // message for a missing LUMO prints the HOMO index.
    if (frontiers[k].homo < 0)
      in.refuse("reactant " + number(k) + " has no occupied orbital (occupation above 0.9)");
    if (frontiers[k].lumo < 0)
      in.refuse("the highest occupied orbital of reactant " + number(k) + " (orbital " +
                number(static_cast<std::size_t>(frontiers[k].homo)) +
                ") is the last orbital of the file: no orbital follows it for the chemical potential");
  }
}

// Label of a reactant code in the Fukui table: A, B, C, ... (7 characters).
std::string reactant_label(int code) {
  // Code 3 gives "C" and code 27, past the alphabet, gives "27". Padding to 7 characters fills the
  // a7 column of the table.
  std::string t = code >= 1 && code <= 26 ? std::string(1, static_cast<char>('A' + code - 1)) : fmt_i(code, 0);
  t.resize(7, ' ');
  return t;
}

// Prints the weights held in wfn.mos, so it has to run after react_weight has set them.
std::string fukui_table(const wfn_record& wfn, const std::vector<int>& mo_code) {
  std::string t = " ============ Fukui Parameters ===========\n";
  t += " ============================ ===========\n";
  t += "                  Occ_i.             W-MO_i              ei \n";
  const layout row("(1x,a7,2x,a4,3x,f5.2,7x,f15.6,4x,f15.4)");
  for (int i = 0; i < wfn.nmol; ++i) {
    const mo& m = wfn.mos[static_cast<std::size_t>(i)];
    const std::string label = reactant_label(mo_code[static_cast<std::size_t>(i)]);
    const std::string num = orbital_number(i);
    t += row.format({std::string_view(label), std::string_view(num), static_cast<double>(m.occ), m.w, m.energy});
  }
  return t;
}

}  // namespace

// Reads the header and basis once, fixes the orbital weights, then handles the structures one at a
// time in file order. Each structure overwrites the positions, coefficients and overlaps in
// general and wfn, so on return these records describe the last structure. Input that cannot be
// used ends the run instead of returning.
reaction_path react_path(general_record& general, wfn_record& wfn, supermolecule_record& sm, console& screen) {
  const double start = omp_get_wtime();
  general.oendgrid0 = start;
  const std::string file = sm.filereact;
  const path_names names = path_output_names(file, general.outfile);
  check_path_outputs(names, {file, repulsion_file});

  path_reader in(file, " ERROR: cannot open the reaction path file " + file + "\n");
  path_header h = read_path_counts(in, true);
  // Only the counts are known here, and the check must come before read_basis sizes the
  // coefficients. With 1,000 orbitals and 5,000 primitives these alone take 24 bytes each, 120 MB.
  check_path_memory(in, h.natoms, h.nmol, h.ngto, general.nbproc);
  screen.always(path_count_lines(h));
  read_path_atoms(in, h);
  read_basis(in, h, wfn);
  fill_path_atoms(h, general);
  // Frontiers and repulsion table are dealt with before the report is opened, so an input error up
  // to this point leaves no report begun.
  const std::vector<reactant_frontier> frontiers = reactant_frontiers(wfn, h.mo_code, h.nreactant);
  check_frontiers(in, frontiers);
  const repulsion_table repulsion = read_repulsion_table();

  // The report appears under its name only when complete.
  output_file report_out;
  report_out.open(names.report, failure_texts("file"));
  report_file report;
  report.open(report_out.temporary_name());
  report << path_count_report(h);

  // An orbital that react_weight leaves alone keeps the full weight 1.
  for (mo& m : wfn.mos) m.w = 1.0;
  {
    std::ostringstream lines;
    react_weight(wfn, h.mo_code, frontiers, sm, general.delta, screen, lines);
    report << lines.str();
  }
  report << fukui_table(wfn, h.mo_code);

  // Weighted electron count, the same for the whole path because the weights no longer change. Two
  // orbitals of occupation 2 with weights 1 and 0.5 give 3, from which the IEP takes floor(3 / 2)
  // = 1 eigenvalue.
  double nbe = 0.0;
  for (const mo& m : wfn.mos) nbe += static_cast<double>(m.occ) * m.w;
  const std::string electrons = format("(' Number of electrons ',f6.1)", {nbe});
  screen.always(electrons);
  report << electrons;
  screen.always(fmt_list_line({h.nbstructure}));

  const auto a = static_cast<std::size_t>(h.natoms);
  const auto nb = static_cast<std::size_t>(h.nbstructure);
  // Each structure: its energies, three coordinate groups and one group per orbital, each with
  // its skipped line.
  in.need_lines(2.0 * (4.0 + h.nmol) * h.nbstructure, h.nbstructure, "its structures");
  // These arrays are sized by the structure count only after the line check above: 10 orbitals and
  // 200 structures need 2 * (4 + 10) * 200 = 5,600 lines.
  reaction_path path;
  path.energy.assign(nb, 0.0);
  path.iep.assign(nb, 0.0);
  path.rep.assign(nb, 0.0);
  path.total.assign(nb, 0.0);
  // The coordinates, like the coefficients, are not cleared between structures: a value left out
  // keeps that of the structure before, or 0 in the first.
  std::vector<double> x(a, 0.0), y(a, 0.0), z(a, 0.0), energies;
  const int threads = general.nbproc;
  for (std::size_t s = 0; s < nb; ++s) {
    const std::string structure = " of structure " + number(s);
    // One energy per reactant plus a last one, which becomes the path energy: with 2 reactants,
    // the third value. Clearing them here keeps a left-out energy from inheriting the previous
    // structure's.
    energies.assign(static_cast<std::size_t>(h.nreactant) + 1, 0.0);
    in.reals(energies.size(), energies, "the energies" + structure, max_energy);
    in.skip_line("the line after the energies" + structure);
    in.reals(a, x, "the x coordinates" + structure, max_nuclear_coordinate);
    in.skip_line("the line after the x coordinates" + structure);
    in.reals(a, y, "the y coordinates" + structure, max_nuclear_coordinate);
    in.skip_line("the line after the y coordinates" + structure);
    in.reals(a, z, "the z coordinates" + structure, max_nuclear_coordinate);
    in.skip_line("the line after the z coordinates" + structure);
    for (std::size_t i = 0; i < wfn.mos.size(); ++i) {
      mo& m = wfn.mos[i];
      in.reals(m.cre.size(), m.cre, "the coefficients of orbital " + number(i) + structure, max_orbital_coefficient);
      in.skip_line("the line after the coefficients of orbital " + number(i) + structure);
      // iep_react works with the complex creim, so the real values just read must be copied for
      // each structure.
      for (std::size_t k = 0; k < m.cre.size(); ++k) m.creim[k] = cplx(m.cre[k], 0.0);
    }
    for (std::size_t i = 0; i < a; ++i) {
      general.atoms[i].xat = x[i];
      general.atoms[i].yat = y[i];
      general.atoms[i].zat = z[i];
    }

    report << "\n" << format("(' Structure number : ',i8)", {static_cast<long long>(s) + 1});
    // The order matters: overlap needs the new positions, mo_overlap builds wfn.smo from its
    // result, and iep_react reads wfn.smo. Called earlier, iep_react would combine new
    // coefficients with the overlaps of the previous structure.
    overlap(general, wfn, 0, 0, 0, 0, 0, 0, 0);
    print_atoms(general, report, screen);
    mo_overlap(wfn, threads);
    sm.iep = iep_react(general, wfn, nbe, h.mo_code, threads);
    path.energy[s] = energies.back();
    path.iep[s] = sm.iep;
    path.rep[s] = coulomb(general, h.at_code, repulsion);
    path.total[s] = path.iep[s] + path.rep[s];
    if (general.oktimer) showprog(static_cast<int>(s) + 1, h.nbstructure, screen.stream());
  }
  // Scaling needs the minimum and maximum of the whole path, hence after the loop. Energies -10,
  // -9.5 and -9 become 0, about 0.5 and just below 1. The data file gets these values, the report
  // the unscaled ones.
  path.nenergy = normalised_path(path.energy);
  path.ntotal = normalised_path(path.total);

  report << "\n" << format("('           Total Energy          IEP           REP         TOTAL IEP')", {});
  const layout summary("(i8,1x,4f15.8)");
  for (std::size_t s = 0; s < nb; ++s)
    report << summary.format({static_cast<long long>(s) + 1, path.energy[s], path.iep[s], path.rep[s], path.total[s]});
  write_output_file(names.data, path_data_text(path.nenergy, path.ntotal), "file");
  // The report is closed first so that its whole text is in the temporary file when that file
  // takes the final name.
  report.close();
  report_out.commit_or_fail();

  path_closing(names, start, screen);
  general.oendgrid = omp_get_wtime();
  return path;
}

// Entry for a run that ends with this mode: the results stay in the files and the returned path is
// dropped. A caller that needs the numbers uses react_path.
void react(general_record& general, wfn_record& wfn, supermolecule_record& sm, console& screen) {
  react_path(general, wfn, sm, screen);
  stop_run();
}

}  // namespace quorvin
