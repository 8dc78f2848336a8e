// The reduced wavefunction writer of `cut_atoms`.
#include "extras/wfn_export.hpp"

#include "extras/molecule_move.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {

namespace {

// Values written `per_line` to a line, each through `field`; one empty line for an empty list.
template <class Field>
std::string value_lines(std::size_t count, std::size_t per_line, const std::string& label, Field field) {
  std::string t;
  if (count == 0) return label + "\n";
  for (std::size_t k = 0; k < count; k += per_line) {
    t += label;
    for (std::size_t f = k; f < std::min(count, k + per_line); ++f) t += field(f);
    t += "\n";
  }
  return t;
}

// The spin code of an orbital line: F3.1 where it fits (codes 0 to 9), the minimal width
// otherwise (a beta orbital of a .wfx file, code -1, reads back as "-1.0").
std::string spin_field(int spin) {
  const double code = static_cast<double>(spin);
  return fmt_f(code, f_fits(code, 3, 1) ? 3 : 0, 1);
}

}  // namespace

std::string wavefunction_stem(const std::string& filewfn, const std::string& suffix) {
  const std::string_view name = rtrim(filewfn);
  return std::string(ltrim(name.size() > 4 ? name.substr(0, name.size() - 4) : std::string_view())) + suffix;
}

std::vector<bool> kept_nuclei(const std::vector<std::string>& param_cut, int natoms) {
  std::vector<bool> keep(static_cast<std::size_t>(std::max(natoms, 0)), true);
  for (const std::string& item : param_cut) {
    const std::string_view text = trim(item);
    if (text.empty()) continue;
    const std::optional<long long> n = parse_int(text);
    if (!n) fail_input(" ERROR: cut_atoms: \"" + std::string(text) + "\" in atoms.dat is not an atom number\n", "atoms.dat");
    if (*n < 1 || *n > natoms)
      fail_input(" ERROR: cut_atoms: atom " + std::string(text) + " of atoms.dat is not in the molecule (atoms 1 to " +
                     fmt_i(natoms, 0) + ")\n",
                 "atoms.dat");
    keep[static_cast<std::size_t>(*n - 1)] = false;
  }
  return keep;
}

std::string reduced_wfn_text(const general_record& g, const wfn_record& w, const std::vector<bool>& keep,
                             const std::string& own_name) {
  const std::size_t natoms = std::min({static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size(), keep.size()});
  // New 1-based numbers of the kept nuclei (0 for a removed one).
  std::vector<int> renumber(natoms, 0);
  int nkept = 0;
  for (std::size_t i = 0; i < natoms; ++i)
    if (keep[i]) renumber[i] = ++nkept;
  std::vector<std::size_t> prims;
  const std::size_t ngto = std::min(static_cast<std::size_t>(std::max(w.ngto, 0)), w.gtos.size());
  for (std::size_t mu = 0; mu < ngto; ++mu) {
    const int c = w.gtos[mu].icent;
    if (c >= 0 && static_cast<std::size_t>(c) < natoms && keep[static_cast<std::size_t>(c)]) prims.push_back(mu);
  }
  if (nkept == 0) fail(" ERROR: cut_atoms lists every nucleus: the reduced wavefunction would be empty\n");
  if (prims.empty()) fail(" ERROR: cut_atoms leaves no primitive: the reduced wavefunction would be empty\n");

  const std::size_t np = prims.size();
  std::string t = " " + fmt_a(own_name, -1);
  if (own_name.size() < 100) t.append(100 - own_name.size(), ' ');
  t += "\n";
  t += "GAUSSIAN" + fmt_i(w.nmol, 15) + " MOL ORBITALS" + fmt_i(static_cast<long long>(np), 7) + " PRIMITIVES" +
       fmt_i(nkept, 9) + " NUCLEI\n";
  for (std::size_t i = 0; i < natoms; ++i) {
    if (!keep[i]) continue;
    const atom& a = g.atoms[i];
    std::string name = a.name.substr(0, 2);
    name.resize(2, ' ');
    t += "  " + name + fmt_i(renumber[i], 4) + "    (CENTRE" + fmt_i(renumber[i], 3) + ") " + fmt_f(a.xat, 18, 8) +
         fmt_f(a.yat, 18, 8) + fmt_f(a.zat, 18, 8) + "  CHARGE =" + fmt_f(a.charge, 5, 1) + "\n";
  }
  t += value_lines(np, 20, "CENTRE ASSIGNMENTS  ",
                   [&](std::size_t k) { return fmt_i(renumber[static_cast<std::size_t>(w.gtos[prims[k]].icent)], 3); });
  t += value_lines(np, 20, "TYPE ASSIGNMENTS    ", [&](std::size_t k) { return fmt_i(w.gtos[prims[k]].itype, 3); });
  // Exponents and coefficients in the 1P form of the .wfn files (d.ddddD+xx, one significant digit
  // more than the 0.dddD+xx form in the same width), so that no digit of the input is lost.
  t += value_lines(np, 5, "EXPONENTS ", [&](std::size_t k) { return fmt_d(w.gtos[prims[k]].alfa, 14, 7, 1); });
  const std::size_t nmol = std::min(static_cast<std::size_t>(std::max(w.nmol, 0)), w.mos.size());
  // Orbital numbers as the .wfn layout marks spin blocks: the beta block starts again at 1.
  long long number = 0;
  for (std::size_t i = 0; i < nmol; ++i) {
    const mo& m = w.mos[i];
    number = (m.spin == -1 && i > 0 && w.mos[i - 1].spin != -1) ? 1 : number + 1;
    t += "MO" + fmt_i(number, 5) + "     MO " + spin_field(m.spin) + nx(8) + "OCC NO = " +
         fmt_f(static_cast<double>(m.occ), 12, 7) + "  ORB. ENERGY =" + fmt_f(m.energy, 12, 6) + "\n";
    auto coefficients = [&](const std::vector<double>& c) {
      return value_lines(np, 5, "", [&](std::size_t k) { return fmt_d(prims[k] < c.size() ? c[prims[k]] : 0.0, 16, 8, 1); });
    };
    t += coefficients(m.cre);
    if (w.okso) t += coefficients(m.cim);
  }
  t += "END DATA\n";
  t += " TOTAL ENERGY =    " + fmt_f(g.total_energy, 18, 12) + " THE VIRIAL(-V/T)= " + fmt_f(g.virial, 12, 8) + "\n";
  return t;
}

void write_wfn(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, console& screen) {
  const std::string name = wavefunction_stem(wfn.filewfn, "_reduce.wfn");
  load_services services;
  services.molecule_move = [&] { molecule_move(general, wfn, screen); };
  read_wfn(general, wfn, supermolecule, screen, false, services);
  const std::vector<bool> keep = kept_nuclei(general.param_cut, general.natoms);
  write_output_file(name, reduced_wfn_text(general, wfn, keep, name), export_failure_texts());
  screen.always(" ======================== \n");
  screen.always(" WFN written in the file: " + name + "\n");
  screen.always(" \033[92m " + std::string(61, '=') + " \033[0m\n");
  screen.always(" Normal Termination.\n");
  stop_run();
}

}  // namespace quorvin
