// The .wfx writer.
#include "extras/wfx_writer.hpp"

#include <vector>

#include "extras/wfn_export.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"

namespace quorvin {

namespace {

// A tag line: the tag left-aligned in 80 columns.
std::string tag(std::string_view text) { return pad_field(text, 80) + "\n"; }

// `count` values, `per_line` to a line, each through `field`; one empty line for none.
template <class Field>
std::string list_lines(std::size_t count, std::size_t per_line, Field field) {
  if (count == 0) return "\n";
  std::string t;
  for (std::size_t k = 0; k < count; ++k) {
    t += field(k);
    // A line ends after each full group and after the last value, in one test, so a full last line
    // gets no second break. With 7 values at 5 per line, breaks follow k = 4 and k = 6; with 10
    // values, k = 9 meets both conditions but adds one break.
    if ((k + 1) % per_line == 0 || k + 1 == count) t += "\n";
  }
  return t;
}

// A section: opening tag, its lines, closing tag.
std::string section(std::string_view name, const std::string& lines) {
  return tag("<" + std::string(name) + ">") + lines + tag("</" + std::string(name) + ">");
}

std::string spin_type(const mo& m) {
  // Both weights are tested together first; otherwise a doubly occupied orbital would stop at the
  // alpha test and be labelled "Alpha".
  if (m.alfa > 0.0f && m.beta > 0.0f) return "Alpha and Beta";
  if (m.alfa > 0.0f) return "Alpha";
  if (m.beta > 0.0f) return "Beta";
  // Empty orbitals carry no weight: their spin code decides.
  return m.spin == 1 ? "Alpha" : (m.spin == -1 ? "Beta" : "Alpha and Beta");
}

}  // namespace

std::string wfx_text(const general_record& g, const wfn_record& w) {
  // Each count is limited to the length of its array, and a negative count becomes 0, so the
  // numbers written always match the lists below them.
  const std::size_t ngto = std::min(static_cast<std::size_t>(std::max(w.ngto, 0)), w.gtos.size());
  // Holds indices into w.gtos, not copies. Centres, types, exponents and orbital coefficients are
  // all read through it, which keeps the four lists in step. With exponents 50, 3 and 0.5 it holds
  // {1, 2}, so the first coefficient written for an orbital is c[1].
  std::vector<std::size_t> kept;
  for (std::size_t mu = 0; mu < ngto; ++mu)
    if (w.gtos[mu].alfa < wfx_exponent_limit) kept.push_back(mu);
  const std::size_t natoms = std::min(static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size());
  const std::size_t nmol = std::min(static_cast<std::size_t>(std::max(w.nmol, 0)), w.mos.size());
  auto i8 = [](long long v) { return fmt_i(v, 8); };
  auto one = [&](long long v) { return i8(v) + "\n"; };

  std::string t = "<Title>\n test\n</Title>\n<Keywords>\n GTO\n</Keywords>\n";
  t += section("Number of Core Electrons", one(g.ncore));
  // These functions are written without the exponent limit, and a coefficient absent from the
  // array is written as 0, so that the list has as many entries as the primitive count announces.
  if (g.ncore != 0) {
    const std::size_t nedf = std::min({static_cast<std::size_t>(std::max(w.ngto_edf, 0)), w.gto_edf.size()});
    const std::vector<double>& c = w.mo_edf.cre;
    t += section("Number of EDF Primitives", one(static_cast<long long>(nedf)));
    t += section("EDF Primitive Centers", list_lines(nedf, 5, [&](std::size_t k) { return i8(w.gto_edf[k].icent + 1); }));
    t += section("EDF Primitive Types", list_lines(nedf, 5, [&](std::size_t k) { return i8(w.gto_edf[k].itype); }));
    t += section("EDF Primitive Exponents", list_lines(nedf, 5, [&](std::size_t k) { return fmt_f(w.gto_edf[k].alfa, 20, 8); }));
    t += section("EDF Primitive Coefficients",
                 list_lines(nedf, 4, [&](std::size_t k) { return fmt_f(k < c.size() ? c[k] : 0.0, 20, 8); }));
  }
  t += section("Number of Nuclei", one(static_cast<long long>(natoms)));
  t += section("Nuclear Cartesian Coordinates", list_lines(natoms, 1, [&](std::size_t i) {
                 const atom& a = g.atoms[i];
                 return fmt_f(a.xat, 20, 8) + fmt_f(a.yat, 20, 8) + fmt_f(a.zat, 20, 8);
               }));
  t += section("Atomic Numbers", list_lines(natoms, 1, [&](std::size_t i) { return i8(g.atoms[i].z); }));
  t += section("Nuclear Charges", list_lines(natoms, 1, [&](std::size_t i) { return fmt_list(g.atoms[i].charge); }));
  t += section("Number of Primitives", one(static_cast<long long>(kept.size())));
  // Centres are 0-based in memory and 1-based in the file. They need no renumbering, because
  // leaving out primitives removes no nucleus.
  t += section("Primitive Centers", list_lines(kept.size(), 5, [&](std::size_t k) { return i8(w.gtos[kept[k]].icent + 1); }));
  t += section("Primitive Types", list_lines(kept.size(), 5, [&](std::size_t k) { return i8(w.gtos[kept[k]].itype); }));
  t += section("Primitive Exponents",
               list_lines(kept.size(), 5, [&](std::size_t k) { return fmt_f(w.gtos[kept[k]].alfa, 20, 8); }));
  // This count covers every orbital in memory with no test of its occupation; the spin,
  // occupation, energy and coefficient lists below all run over the same nmol.
  t += section("Number of Occupied Molecular Orbitals", one(static_cast<long long>(nmol)));
  std::string spins;
  for (std::size_t i = 0; i < nmol; ++i) spins += spin_type(w.mos[i]) + "\n";
  t += section("Molecular Orbital Spin Types", spins);
  t += section("Molecular Orbital Occupation Numbers",
               list_lines(nmol, 1, [&](std::size_t i) { return fmt_f(static_cast<double>(w.mos[i].occ), 20, 8); }));
  t += section("Molecular Orbital Energies", list_lines(nmol, 1, [&](std::size_t i) { return fmt_f(w.mos[i].energy, 20, 8); }));
  t += section("Number of Alpha Electrons", one(w.nmola));
  t += section("Number of Beta Electrons", one(w.nmolb));
  std::string coefficients;
  for (std::size_t i = 0; i < nmol; ++i) {
    const std::vector<double>& c = w.mos[i].cre;
    coefficients += section("MO Number", one(static_cast<long long>(i + 1)));
    // The index k runs over the written primitives and kept[k] over the loaded ones. An orbital
    // with a shorter coefficient array is filled up with 0, since each block must have one value
    // per written primitive.
    coefficients += list_lines(kept.size(), 4, [&](std::size_t k) { return fmt_f(kept[k] < c.size() ? c[kept[k]] : 0.0, 20, 8); });
  }
  t += section("Molecular Orbital Primitive Coefficients", coefficients);
  t += section("Virial Ratio (-V/T)", fmt_f(g.virial, 20, 8) + "\n");
  t += section("Energy = T + Vne + Vee + Vnn", fmt_f(g.total_energy, 20, 8) + "\n");
  return t;
}

// Only the file loses the tight primitives: the arrays in memory keep them, and keep their
// numbering, until the wavefunction is loaded again.
void write_wfx(general_record& g, wfn_record& w, console& screen) {
  // The name must be derived before filewfn is replaced below. "mol.wfn" gives "mol_t.wfx"; a
  // second call would start from that name and give "mol_t_t.wfx".
  const std::string name = wavefunction_stem(w.filewfn, "_t.wfx");
  long long erased = 0;
  // The negated comparison is the exact complement of the test in wfx_text, so erased and written
  // primitives add up to the total. An exponent of exactly 40.0 counts as erased, and so does a
  // NaN, which `>=` would miss.
  for (std::size_t mu = 0; mu < std::min(static_cast<std::size_t>(std::max(w.ngto, 0)), w.gtos.size()); ++mu)
    if (!(w.gtos[mu].alfa < wfx_exponent_limit)) ++erased;
  write_output_file(name, wfx_text(g, w), export_failure_texts());
  screen.always(" Number of erased primitives :" + fmt_i(erased, 6) + "\n");
  screen.always(" Written wfx file:" + pad_field(name, 80) + "\n");
  // The switch comes after the write, so filewfn does not name the new file before it has been
  // handed to the writer. The name and okwfx change together because a reload needs both the path
  // and its layout.
  w.filewfn = name;
  g.okwfx = true;
}

}  // namespace quorvin
