// The ".wfn" file of one fragment.
#include "reactivity/fragment_wfn.hpp"

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

// Takes one fragment's orbitals out of a combined wavefunction and stores them as a file of their
// own. write_wfn_react checks that the code lists fit the wavefunction, forms the name, has
// fragment_wfn_text build the whole text in memory and only then passes it to write_output_file.
// fragment_wfn_text indexes both code lists without a check, so a direct caller has to supply one
// code per orbital and one per atom.
std::string fragment_wfn_name(const std::string& filewfn, int reactant) {
  const int keep = std::max(longstr(filewfn) - 4, 0);
  return std::string(ltrim(filewfn.substr(0, static_cast<std::size_t>(keep)))) + "_reactant" + fmt_i(reactant, 0) +
         ".wfn";
}

std::string fragment_wfn_text(const general_record& general, const wfn_record& wfn, const std::vector<int>& mo_code,
                              const std::vector<int>& at_code, int reactant, const std::string& name) {
  // Indices into wfn.mos, collected first because their number goes into the sizes line ahead of
  // any orbital.
  std::vector<int> selected;
  for (int i = 0; i < wfn.nmol; ++i)
    if (mo_code[static_cast<std::size_t>(i)] == reactant) selected.push_back(i);

  std::string t = " " + field_head(name, 100) + "\n";
  t += format("('GAUSSIAN',i15,' MOL ORBITALS',i7,' PRIMITIVES',i9,' NUCLEI')",
              {static_cast<long long>(selected.size()), static_cast<long long>(wfn.ngto),
               static_cast<long long>(general.natoms)});
  const layout nucleus("(2x,a,i4,4x,'(CENTRE',i3,')',1x,3f18.8,'  CHARGE =',f5.1)");
  for (int i = 0; i < general.natoms; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    const bool own = at_code[static_cast<std::size_t>(i)] == reactant;
    const std::string symbol = own ? field_head(a.name, 2) : "GH";
    t += nucleus.format({std::string_view(symbol), static_cast<long long>(i) + 1, static_cast<long long>(i) + 1, a.xat,
                         a.yat, a.zat, own ? a.charge : 0.0});
  }
  std::vector<fmt_value> centres, types, exponents;
  for (const cgto& g : wfn.gtos) {
    // icent is 0-based in memory and 1-based in the file, matching the i + 1 of the nucleus lines;
    // itype is written as stored.
    centres.emplace_back(static_cast<long long>(g.icent) + 1);
    types.emplace_back(static_cast<long long>(g.itype));
    exponents.emplace_back(g.alfa);
  }
  t += format("('CENTRE ASSIGNMENTS  ',20i3)", centres);
  t += format("('TYPE ASSIGNMENTS    ',20i3)", types);
  t += format("('EXPONENTS ',5D14.7)", exponents);

  const layout header("('MO',I5,'     MO ',f3.1,8x,'OCC NO = ',f12.7,'  ORB. ENERGY =', f12.6)");
  const layout coefficients("(5D16.8)");
  std::vector<double> c;
  for (std::size_t k = 0; k < selected.size(); ++k) {
    const mo& m = wfn.mos[static_cast<std::size_t>(selected[k])];
    t += header.format({static_cast<long long>(k) + 1, m.occ < 0.0f ? 1.0 : 0.0, static_cast<double>(m.occ), m.energy});
    // Zeroed for each orbital, so a short coefficient list is padded and a long one cut: every
    // block holds exactly ngto values, as the sizes line promises.
    c.assign(static_cast<std::size_t>(wfn.ngto), 0.0);
    for (std::size_t mu = 0; mu < c.size() && mu < m.cre.size(); ++mu) c[mu] = m.cre[mu];
    coefficients.format_reals_to(t, c.data(), c.size());
    if (wfn.okso) {
      c.assign(static_cast<std::size_t>(wfn.ngto), 0.0);
      for (std::size_t mu = 0; mu < c.size() && mu < m.cim.size(); ++mu) c[mu] = m.cim[mu];
      coefficients.format_reals_to(t, c.data(), c.size());
    }
  }
  // Energy and virial are copied from general; nothing is recomputed for the fragment.
  t += format("('END DATA',/,' TOTAL ENERGY =    ',f18.12,' THE VIRIAL(-V/T)= ',f12.8)",
              {general.total_energy, general.virial});
  return t;
}

std::string write_wfn_react(const general_record& general, const wfn_record& wfn, const std::vector<int>& mo_code,
                            const std::vector<int>& at_code, int reactant, console& screen) {
  // Clamping at 0 makes a negative count match an empty list; a direct cast would wrap to a huge
  // unsigned size.
  if (mo_code.size() != static_cast<std::size_t>(std::max(wfn.nmol, 0)) ||
      at_code.size() != static_cast<std::size_t>(std::max(general.natoms, 0)))
    fail(" ERROR: the fragment codes do not match the orbitals and atoms of the wavefunction\n");
  const std::string name = fragment_wfn_name(wfn.filewfn, reactant);
  write_output_file(name, fragment_wfn_text(general, wfn, mo_code, at_code, reactant, name), "file");
  screen.always(" ======================== \n");
  screen.always(" WFN written in the file: " + std::string(rtrim(name)) + "\n");
  return name;
}

}  // namespace quorvin
