// The Mathematica notebook of a wavefunction run.
#include "report/notebook.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "report/script_quoting.hpp"

namespace quorvin {

namespace {

// `v` in Mathematica's exact notation with ten significant digits ("1.234567890*^-5"),
// right-aligned in `w` columns when shorter.
std::string exact_form(double v, int w) {
  const std::string es(trim(fmt_es(v, 30, 9, 3)));
  const std::size_t e = es.find('E');
  std::string text = es;
  if (e != std::string::npos) {
    const auto exponent = parse_int(es.substr(e + 1));
    text = es.substr(0, e) + "*^" + fmt_i(exponent.value_or(0), 0);
  }
  return static_cast<int>(text.size()) < w ? nx(w - static_cast<int>(text.size())) + text : text;
}

// "(fw.d)" when the field holds `v` and |v| is 0 or at least `smallest`; the exact form otherwise
// (Mathematica takes no exponent letter).
std::string number(double v, int w, int d, double smallest) {
  if ((v == 0.0 || std::fabs(v) >= smallest) && f_fits(v, w, d)) return fmt_f(v, w, d);
  return exact_form(v, w);
}

// `open`, the items each followed by "," and the last by "}" ("{}" when there is none), a line end.
std::string list_line(std::string_view open, const std::vector<std::string>& items) {
  std::string out(open);
  for (const std::string& item : items) out += item + ",";
  if (items.empty()) out += "}";
  else out.back() = '}';
  return out + "\n";
}

// The two-character field of an element symbol as a Mathematica item: the symbol as it stands
// when it is one (letters and digits after a first letter, blank-filled), any other text as a
// string constant, so that no character of it can become Mathematica input.
std::string atom_item(std::string_view name) {
  const std::string field = field_head(name, 2);
  const std::string_view kept = rtrim(field);
  bool symbol = !kept.empty() && std::isalpha(static_cast<unsigned char>(kept[0])) != 0;
  for (const char c : kept) symbol = symbol && static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c)) != 0;
  return symbol ? field : mathematica_string(kept);
}

// An integer in its shortest form, left-aligned in a field of 10 characters.
std::string count_field(int n) {
  std::string s = fmt_i(n, 0);
  if (s.size() < 10) s.resize(10, ' ');
  return s;
}

}  // namespace

std::string notebook_name(std::string_view filewfn) {
  const std::string_view name = rtrim(filewfn);
  return std::string(name.substr(0, name.size() > 4 ? name.size() - 4 : 0)) + ".nb";
}

std::string mathematica_text(const general_record& general, const wfn_record& wfn) {
  const int ngto = std::clamp(wfn.ngto, 0, static_cast<int>(wfn.gtos.size()));
  const int nmol = std::clamp(wfn.nmol, 0, static_cast<int>(wfn.mos.size()));
  const int natoms = std::clamp(general.natoms, 0, static_cast<int>(general.atoms.size()));
  std::string out;
  out += "ClearAll[\"Global`*\"]\n";
  out += "ao := 0.52917706\n";
  out += "natoms:=" + count_field(natoms) + "\n";
  out += "ngto:=" + count_field(ngto) + "\n";
  out += "nmol:=" + count_field(nmol) + "\n";

  std::vector<std::string> items;
  for (int axis = 0; axis < 3; ++axis) {
    items.clear();
    for (int mu = 0; mu < ngto; ++mu) {
      const int t = wfn.gtos[static_cast<std::size_t>(mu)].itype;
      const int power = t >= 1 && t <= 56 ? wfn.ptype[static_cast<std::size_t>(t - 1)][static_cast<std::size_t>(axis)] : 0;
      items.push_back(fmt_i(power, 1));
    }
    out += list_line(axis == 0 ? "i:={" : axis == 1 ? "j:={" : "k:={", items);
  }
  items.clear();
  for (int mu = 0; mu < ngto; ++mu) items.push_back(fmt_i(wfn.gtos[static_cast<std::size_t>(mu)].icent + 1, 3));
  out += list_line("icent:={", items);
  items.clear();
  for (int mu = 0; mu < ngto; ++mu) items.push_back(number(wfn.gtos[static_cast<std::size_t>(mu)].alfa, 15, 6, 1e-3));
  out += list_line("alpha:={", items);
  items.clear();
  for (int q = 0; q < nmol; ++q) items.push_back(number(wfn.mos[static_cast<std::size_t>(q)].occ, 6, 4, 0.0));
  out += list_line("occ:={", items);
  const char* const coordinate_open[3] = {"Rx:={", "Ry:={", "Rz:={"};
  for (int axis = 0; axis < 3; ++axis) {
    items.clear();
    for (int a = 0; a < natoms; ++a) {
      const atom& at = general.atoms[static_cast<std::size_t>(a)];
      items.push_back(number(axis == 0 ? at.xat : axis == 1 ? at.yat : at.zat, 10, 4, 0.0));
    }
    out += list_line(coordinate_open[axis], items);
  }
  items.clear();
  for (int a = 0; a < natoms; ++a) items.push_back(atom_item(general.atoms[static_cast<std::size_t>(a)].name));
  out += list_line("atom:={", items);

  // Real parts of the coefficients, one inner list per orbital.
  items.clear();
  std::vector<std::string> coefficients;
  for (int q = 0; q < nmol; ++q) {
    const std::vector<double>& cre = wfn.mos[static_cast<std::size_t>(q)].cre;
    coefficients.clear();
    for (int mu = 0; mu < ngto; ++mu)
      coefficients.push_back(number(static_cast<std::size_t>(mu) < cre.size() ? cre[static_cast<std::size_t>(mu)] : 0.0, 15, 10, 0.0));
    std::string inner = list_line("{", coefficients);
    inner.pop_back();
    items.push_back(inner);
  }
  out += list_line("c:={", items);

  out += "ki[x_, y_, z_, X_, Y_, Z_, ii_, jj_, kk_, a_, cc_] := cc (x - X + 10.0^(-8))^(ii) (y - Y + 10.0^(-8))^(jj) "
         "(z - Z +10.0^(-8))^(kk) Exp[-a ((x - X)^2 + (y - Y)^2 + (z - Z)^2)]\n";
  out += "phi[x_, y_, z_, imol_] :=Sum[ki[x, y, z, Rx[[icent[[mu]]]], Ry[[icent[[mu]]]],Rz[[icent[[mu]]]], i[[mu]], "
         "j[[mu]], k[[mu]], alpha[[mu]],c[[imol, mu]]], {mu, 1, ngto}]\n";
  out += "n[x_, y_, z_] := Quiet[Sum[occ[[imol]] (phi[x, y, z, imol])^2, {imol, 1, nmol}]]\n";
  out += "\n";
  out += "in := ToString[FileNameJoin[{NotebookDirectory[],\"atoms.xyz\"}]]\n";
  out += "Put[in]\n";
  out += "iat = 1;WriteString[in, natoms, \"\\n \\n\"];While[iat <= natoms,WriteString[in, atom[[iat]] , \" \", "
         "Rx[[iat]]*ao, \" \", Ry[[iat]]*ao, \" \",Rz[[iat]]*ao, \"\\n\"];iat++]\n";
  out += "Close[in]\n";
  out += "molecule = Import[in]\n";
  out += "Show[MoleculePlot3D[molecule], ImageSize -> Small]\n";
  out += "Quiet[DeleteFile[in]]\n";
  out += "\n";
  return out;
}

void print_mathematica(const general_record& general, wfn_record& wfn, console& screen) {
  wfn.filenb = notebook_name(wfn.filewfn);
  write_output_file(wfn.filenb, mathematica_text(general, wfn), "file");
  screen.say(" Data written in the mathematica notebook file: " + wfn.filenb + "\n\n");
}

}  // namespace quorvin
