// Reader of ".wfx" files.
//
// The file is held in memory and indexed in one pass: the first line of every tag (a line
// whose text, blanks around it ignored, is "<...>") and every "<MO Number>" block. Sections
// are then read from the index in any order. Values are free-format items (blanks, tabs or
// commas between them, E or D exponents) running over as many lines as needed; a tag line met
// before a section has all its values means the section is short: bad format. Every number is
// held to the limits of numerics/input_limits.hpp (bad format beyond them).

#include "wavefunction/wfx_reader.hpp"

#include <cmath>
#include <unordered_map>

#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "wavefunction/reader_text.hpp"
#include "wavefunction/wfn_reader.hpp"

namespace quorvin {
namespace {

bool is_tag_text(std::string_view t) { return t.size() >= 2 && t.front() == '<' && t.back() == '>'; }

class wfx_reader {
 public:
  wfx_reader(general_record& g, wfn_record& w, console& screen, bool verbose, std::string contents,
             std::ostream* report)
      : g_(g), w_(w), screen_(screen), verbose_(verbose), report_(report), t_(std::move(contents)) {}

  void read();

 private:
  general_record& g_;
  wfn_record& w_;
  console& screen_;
  bool verbose_;
  std::ostream* report_;
  text_lines t_;
  std::unordered_map<std::string_view, std::size_t> first_tag_;  // tag -> its first line
  std::vector<std::size_t> mo_blocks_;                          // lines of "<MO Number>"

  [[noreturn]] void bad(std::string_view token = {}, std::size_t line = 0) const {
    fail_input(bad_format_text("wfx", w_.filewfn, g_.noquiet), w_.filewfn, static_cast<long>(line),
               std::string(token));
  }

  void index_tags();
  std::size_t find_tag(std::string_view tag) const;
  // The first n items after line `from` (exclusive); `next` receives the line after the last
  // one used. With `whole`, the items must be all the section holds: one more before the next
  // tag line (a count in the file that is too small) is refused.
  std::vector<std::string_view> items_after(std::size_t from, std::size_t n, std::size_t* next = nullptr,
                                            bool whole = true) const;
  std::vector<std::string_view> section(std::string_view tag, std::size_t n) const {
    return items_after(find_tag(tag), n);
  }
  bool has_tag(std::string_view tag) const { return first_tag_.count(tag) != 0; }
  long long int_value(std::string_view item, long long lo, long long hi) const {
    const auto v = read_int_item(item);
    if (!v || *v < lo || *v > hi) bad(item);
    return *v;
  }
  // A real within [-limit, limit] (numerics/input_limits.hpp).
  double real_value(std::string_view item, double limit) const {
    const auto v = read_real_item(item);
    if (!v || !(std::fabs(*v) <= limit)) bad(item);
    return *v;
  }
  double exponent_value(std::string_view item) const {
    const double v = real_value(item, max_gaussian_exponent);
    if (!(v > 0.0)) bad(item);
    return v;
  }
  long long count(std::string_view tag, long long lo) const {
    return int_value(section(tag, 1)[0], lo, 1000000000LL);
  }
  void read_core_density(long long size_limit);
  void read_orbital_blocks();
  void read_spin_types();
};

void wfx_reader::index_tags() {
  for (std::size_t i = 0; i < t_.size(); ++i) {
    const std::string_view l = trim_space(t_[i]);
    if (!is_tag_text(l)) continue;
    first_tag_.emplace(l, i);
    if (l == "<MO Number>") mo_blocks_.push_back(i);
  }
}

std::size_t wfx_reader::find_tag(std::string_view tag) const {
  const auto it = first_tag_.find(tag);
  if (it == first_tag_.end()) bad(tag);
  return it->second;
}

std::vector<std::string_view> wfx_reader::items_after(std::size_t from, std::size_t n, std::size_t* next,
                                                      bool whole) const {
  std::vector<std::string_view> items;
  items.reserve(n);
  // The next item of line l from position p on (empty when the line holds no more).
  auto item = [](std::string_view l, std::size_t& p) {
    while (p < l.size() && (l[p] == ' ' || l[p] == '\t' || l[p] == ',')) ++p;
    const std::size_t b = p;
    while (p < l.size() && l[p] != ' ' && l[p] != '\t' && l[p] != ',') ++p;
    return l.substr(b, p - b);
  };
  std::size_t i = from + 1;
  std::size_t p = 0;
  for (; items.size() < n; ++i) {
    if (i >= t_.size()) bad("end of file", i);
    const std::string_view l = t_[i];
    if (trim_space(l).substr(0, 1) == "<") bad(trim_space(l), i + 1);
    p = 0;
    while (p < l.size() && items.size() < n) {
      const std::string_view it = item(l, p);
      if (!it.empty()) items.push_back(it);
    }
  }
  if (next) *next = i;
  // Nothing more up to the next tag: the rest of the last line used, then whole lines.
  for (std::size_t j = i - 1; whole && j < t_.size(); ++j) {
    const std::string_view l = t_[j];
    if (j >= i && trim_space(l).substr(0, 1) == "<") break;
    std::size_t q = j + 1 == i ? p : 0;
    const std::string_view extra = j + 1 == i && n == 0 ? std::string_view() : item(l, q);
    if (!extra.empty()) bad(extra, j + 1);
  }
  return items;
}

void wfx_reader::read_core_density(long long size_limit) {
  const long long n = count("<Number of EDF Primitives>", 1);
  if (n > size_limit) bad("<Number of EDF Primitives>");
  w_.ngto_edf = static_cast<int>(n);
  w_.gto_edf.resize(static_cast<std::size_t>(n));
  const auto centres = section("<EDF Primitive Centers>", static_cast<std::size_t>(n));
  const auto types = section("<EDF Primitive Types>", static_cast<std::size_t>(n));
  const auto exps = section("<EDF Primitive Exponents>", static_cast<std::size_t>(n));
  const auto coefs = section("<EDF Primitive Coefficients>", static_cast<std::size_t>(n));
  mo& m = w_.mo_edf;
  m.cre.assign(static_cast<std::size_t>(n), 0.0);
  m.cim.assign(static_cast<std::size_t>(n), 0.0);
  m.creim.assign(static_cast<std::size_t>(n), cplx{});
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
    cgto& p = w_.gto_edf[k];
    p.icent = static_cast<int>(int_value(centres[k], 1, g_.natoms) - 1);
    // Types 0 and below stand for s functions.
    p.itype = static_cast<int>(std::max(int_value(types[k], -1000000000LL, 56), 1LL));
    p.alfa = exponent_value(exps[k]);
    m.cre[k] = real_value(coefs[k], max_orbital_coefficient);
    m.creim[k] = cplx(m.cre[k], 0.0);
  }
}

// Orbital coefficients: every "<MO Number>" block holds its orbital number (1..nmol, once),
// an optional closing tag line and ngto values.
void wfx_reader::read_orbital_blocks() {
  std::vector<char> seen(static_cast<std::size_t>(w_.nmol), 0);
  for (const std::size_t b : mo_blocks_) {
    std::size_t next = 0;
    // The number may be followed by its values without a closing tag line in between.
    const auto num = items_after(b, 1, &next, false);
    const long long n = int_value(num[0], 1, w_.nmol);
    if (seen[static_cast<std::size_t>(n - 1)]) bad(num[0], b + 2);
    seen[static_cast<std::size_t>(n - 1)] = 1;
    // "</MO Number>" between the number and the values.
    if (next < t_.size() && trim_space(t_[next]).substr(0, 1) == "<") ++next;
    const auto values = items_after(next - 1, static_cast<std::size_t>(w_.ngto));
    mo& m = w_.mos[static_cast<std::size_t>(n - 1)];
    for (std::size_t k = 0; k < values.size(); ++k) m.cre[k] = real_value(values[k], max_orbital_coefficient);
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) bad("<MO Number>");
}

void wfx_reader::read_spin_types() {
  const std::size_t tag = find_tag("<Molecular Orbital Spin Types>");
  for (int i = 0; i < w_.nmol; ++i) {
    const std::size_t l = tag + 1 + static_cast<std::size_t>(i);
    if (l >= t_.size()) bad("end of file", l);
    const std::string_view text = trim_space(t_[l]);
    mo& m = w_.mos[static_cast<std::size_t>(i)];
    if (text == "Alpha") {
      m.spin = 1;
      m.alfa = 1.0f;
      m.beta = 0.0f;
    } else if (text == "Beta") {
      m.spin = -1;
      m.alfa = 0.0f;
      m.beta = 1.0f;
    } else if (text == "Alpha and Beta") {
      m.spin = 0;
      m.alfa = 1.0f;
      m.beta = 1.0f;
    } else {
      // A short section (a tag line) or an unknown spin type would leave the orbital out of
      // every density: refuse it.
      bad(text, l + 1);
    }
  }
}

void wfx_reader::read() {
  index_tags();
  // Every value needs at least two characters (a digit and a separator): counts beyond that
  // cannot be backed by the file, and refusing them early keeps absurd counts from
  // allocating memory.
  const long long size_limit = static_cast<long long>(t_.data().size() / 2) + 1;

  const long long natoms = count("<Number of Nuclei>", 1);
  if (natoms > size_limit) bad("<Number of Nuclei>");
  if (verbose_) screen_.say(" Read Atom properties.\n");
  g_.natoms = static_cast<int>(natoms);
  g_.atoms.resize(static_cast<std::size_t>(natoms));
  const auto xyz = section("<Nuclear Cartesian Coordinates>", static_cast<std::size_t>(3 * natoms));
  const auto zs = section("<Atomic Numbers>", static_cast<std::size_t>(natoms));
  const auto charges = section("<Nuclear Charges>", static_cast<std::size_t>(natoms));
  for (std::size_t i = 0; i < static_cast<std::size_t>(natoms); ++i) {
    atom& a = g_.atoms[i];
    a.xat = real_value(xyz[3 * i], max_nuclear_coordinate);
    a.yat = real_value(xyz[3 * i + 1], max_nuclear_coordinate);
    a.zat = real_value(xyz[3 * i + 2], max_nuclear_coordinate);
    a.z = static_cast<int>(int_value(zs[i], 0, 103));
    a.name = element_symbol(a.z);
    a.mass = element_mass(atomic_number_of(a.name));
    while (!a.name.empty() && a.name.back() == ' ') a.name.pop_back();
    a.charge = real_value(charges[i], max_nuclear_charge);
    a.zeff_core = a.charge;
  }

  const long long ngto = count("<Number of Primitives>", 1);
  const long long nmol = count("<Number of Occupied Molecular Orbitals>", 1);
  if (ngto > size_limit || nmol > size_limit || ngto * nmol > size_limit) bad("<Number of Primitives>");
  w_.ngto = static_cast<int>(ngto);
  w_.ngto_max = w_.ngto;
  w_.nmol = static_cast<int>(nmol);
  w_.nmola = static_cast<int>(count("<Number of Alpha Electrons>", 0));
  w_.nmolb = static_cast<int>(count("<Number of Beta Electrons>", 0));
  if (w_.nmola != w_.nmolb) w_.wfx_flag_level = true;
  if (w_.wfx_flag_level && w_.okrhf) fail(" ERROR: Unrestricted/Open Shell Restricted level detected.\n");

  // Files of all-electron runs may leave the core-electron count out (Gaussian 09 does): none.
  g_.ncore = has_tag("<Number of Core Electrons>") ? static_cast<int>(count("<Number of Core Electrons>", 0)) : 0;
  if (g_.ncore != 0) read_core_density(size_limit);

  g_.virial = real_value(section("<Virial Ratio (-V/T)>", 1)[0], max_energy);
  g_.total_energy = real_value(section("<Energy = T + Vne + Vee + Vnn>", 1)[0], max_energy);

  w_.gtos.resize(static_cast<std::size_t>(ngto));
  w_.mos.resize(static_cast<std::size_t>(nmol));
  for (mo& m : w_.mos) {
    m.cre.assign(static_cast<std::size_t>(ngto), 0.0);
    m.cim.assign(static_cast<std::size_t>(ngto), 0.0);
    m.creim.assign(static_cast<std::size_t>(ngto), cplx{});
  }

  const auto centres = section("<Primitive Centers>", static_cast<std::size_t>(ngto));
  const auto types = section("<Primitive Types>", static_cast<std::size_t>(ngto));
  const auto exps = section("<Primitive Exponents>", static_cast<std::size_t>(ngto));
  for (std::size_t k = 0; k < static_cast<std::size_t>(ngto); ++k) {
    cgto& p = w_.gtos[k];
    p.icent = static_cast<int>(int_value(centres[k], 1, natoms) - 1);
    p.itype = static_cast<int>(int_value(types[k], 1, 56));
    p.alfa = exponent_value(exps[k]);
  }
  const auto occs = section("<Molecular Orbital Occupation Numbers>", static_cast<std::size_t>(nmol));
  const auto energies = section("<Molecular Orbital Energies>", static_cast<std::size_t>(nmol));
  for (std::size_t i = 0; i < static_cast<std::size_t>(nmol); ++i) {
    const double occ = real_value(occs[i], max_occupation);
    if (!occupation_in_range(occ))
      fail_input(occupation_range_text("wfx", w_.filewfn, static_cast<int>(i) + 1, occs[i], g_.noquiet), w_.filewfn, 0,
                 std::string(occs[i]));
    w_.mos[i].occ = static_cast<float>(occ);
    w_.mos[i].energy = real_value(energies[i], max_energy);
  }
  read_orbital_blocks();
  read_spin_types();

  prepare_load_matrices(w_);
  if (g_.ncore != 0) {
    screen_.say(" Augmented core density detected.\n");
    if (report_) *report_ << " Augmented core density detected.\n";
  }

  // The sigma / pi restriction, then the complex coefficients from what it left (as the .wfn
  // reader does), then no spin weight for empty orbitals.
  for (mo& m : w_.mos) {
    restrict_coefficients(m, w_.gtos, g_.okpops, g_.okpopp);
    for (std::size_t k = 0; k < static_cast<std::size_t>(ngto); ++k) m.creim[k] = cplx(m.cre[k], 0.0);
    if (std::fabs(static_cast<double>(m.occ)) < 0.01) {
      m.alfa = 0.0f;
      m.beta = 0.0f;
    }
  }
}

}  // namespace

void wfx_format_text(general_record& general, wfn_record& wfn, console& screen, bool verbose, std::string contents,
                     std::ostream* report) {
  wfx_reader r(general, wfn, screen, verbose, std::move(contents), report);
  r.read();
}

void wfx_format(general_record& general, wfn_record& wfn, console& screen, bool verbose, std::ostream* report) {
  std::string contents;
  if (!read_whole_file(wfn.filewfn, contents))
    fail_input(bad_format_text("wfx", wfn.filewfn, general.noquiet), wfn.filewfn);
  wfx_format_text(general, wfn, screen, verbose, std::move(contents), report);
}

}  // namespace quorvin
