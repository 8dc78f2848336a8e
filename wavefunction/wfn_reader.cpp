// Reader of ".wfn" files.
//
// Layout (Gaussian; NWChem writes the same with other label spacing):
//   title line
//   GAUSSIAN  nmol MOL ORBITALS  ngto PRIMITIVES  natoms NUCLEI
//   per nucleus: symbol, number, (CENTRE n), x y z in 3F12.8 (fields can touch), CHARGE = q
//   CENTRE ASSIGNMENTS (20x,20i3) ; TYPE ASSIGNMENTS (20x,20i3) ; EXPONENTS (10x,5e14.7)
//   per orbital: "MO n [MO s] OCC NO = occ ORB. ENERGY = e", then ngto coefficients (5d16.8)
//   END DATA
//   energy line: the numbers after the first "=" (energy) and the next "=" (virial)
// Every index read is checked against its table and every number against the limits of
// numerics/input_limits.hpp; any failure ends the run with the reader's bad-format message
// (fail_input, exit status 2).

#include "wavefunction/wfn_reader.hpp"

#include <cctype>
#include <cmath>

#include "numerics/centres.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "wavefunction/reader_text.hpp"

namespace quorvin {

std::string bad_format_text(const char* kind, const std::string& file, bool noquiet) {
  std::string t = std::string(" ERROR: Bad Format for the ") + kind + " file:" + pad_field(file) + "\n";
  if (noquiet) t += " " + std::string(47, '=') + "\n";
  return t;
}

bool occupation_in_range(double occ) { return occ >= min_orbital_occupation && occ <= max_orbital_occupation; }

std::string occupation_range_text(const char* kind, const std::string& file, int orbital, std::string_view value,
                                  bool noquiet) {
  std::string t = bad_format_text(kind, file, false);
  t += " ERROR: orbital " + fmt_i(orbital, 0) + " has the occupation " + std::string(trim_space(value)) + ", outside " +
       std::string(trim(fmt_f(min_orbital_occupation, 5, 1))) + " to " +
       std::string(trim(fmt_f(max_orbital_occupation, 5, 1))) + "\n";
  if (noquiet) t += " " + std::string(47, '=') + "\n";
  return t;
}

void prepare_load_matrices(wfn_record& wfn) {
  // The ngto x ngto matrices of an earlier wavefunction are given back: the load sizes the ones
  // its run needs (wavefunction/load.cpp), a wavefunction-only run none.
  for (auto* m : {&wfn.pmatrix, &wfn.pmat, &wfn.pmatrixs})
    *m = square_matrix<cplx>{};
  for (auto* m : {&wfn.smunu, &wfn.ke_smunu, &wfn.msmunu, &wfn.csmunu}) *m = square_matrix<double>{};
  wfn.energy_mo.assign(static_cast<std::size_t>(std::max(wfn.nmol, 0)), 0.0);
}

namespace {

struct mo_header {
  long long number = 0;  // orbital number as written
  double spin = 0.0;     // the real after a second "MO" (Gaussian), 0 otherwise
  double occ = 0.0;
  std::string_view occ_text;  // the occupation as written
  double energy = 0.0;
};

// First blank-delimited word of s starting at or after position p; empty when none.
std::string_view word_at(std::string_view s, std::size_t& p) {
  while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  const std::size_t b = p;
  while (p < s.size() && s[p] != ' ' && s[p] != '\t') ++p;
  return s.substr(b, p - b);
}

// The number that follows the first "=" after position `from` (its text in `text` when given);
// nullopt when absent.
std::optional<double> value_after_equal(std::string_view line, std::size_t from, std::size_t* end,
                                        std::string_view* text = nullptr) {
  const std::size_t eq = line.find('=', from);
  if (eq == std::string_view::npos) return std::nullopt;
  std::size_t p = eq + 1;
  const std::string_view w = word_at(line, p);
  if (end) *end = p;
  if (text) *text = w;
  return read_real_item(w);
}

// An orbital header: "MO", the orbital number (also "MO12345" in one word), an optional
// "MO s" spin item, then the values after "OCC NO =" and "ORB. ENERGY =".
std::optional<mo_header> parse_mo_header(std::string_view line) {
  mo_header h;
  std::size_t p = 0;
  std::string_view w = word_at(line, p);
  if (w.size() < 2 || w.substr(0, 2) != "MO") return std::nullopt;
  std::string_view num = w.substr(2);
  if (num.empty()) num = word_at(line, p);
  const auto n = read_int_item(num);
  if (!n) return std::nullopt;
  h.number = *n;
  const std::size_t occ_pos = line.find("OCC", p);
  if (occ_pos == std::string_view::npos) return std::nullopt;
  // Gaussian writes "MO 0.0" (a spin item) between the number and the occupation.
  std::size_t q = p;
  const std::string_view w2 = word_at(line, q);
  if (w2 == "MO" && q < occ_pos) {
    const std::string_view w3 = word_at(line, q);
    const auto s = read_real_item(w3);
    if (!s || q > occ_pos) return std::nullopt;
    h.spin = *s;
  }
  std::size_t after_occ = 0;
  const auto occ = value_after_equal(line, occ_pos, &after_occ, &h.occ_text);
  if (!occ) return std::nullopt;
  h.occ = *occ;
  const std::size_t en_pos = line.find("ENERGY", after_occ);
  if (en_pos == std::string_view::npos) return std::nullopt;
  const auto e = value_after_equal(line, en_pos, nullptr);
  if (!e) return std::nullopt;
  h.energy = *e;
  return h;
}

// Splits a run of numbers that may touch ("-0.69973433-10.12876408") into numbers: a sign
// that follows a digit or a point starts a new number, a sign after an exponent letter not.
std::vector<std::string_view> split_touching(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t p = 0;
  while (true) {
    const std::string_view w = word_at(s, p);
    if (w.empty()) break;
    std::size_t b = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
      const char c = w[i], prev = w[i - 1];
      if ((c == '-' || c == '+') && (std::isdigit(static_cast<unsigned char>(prev)) || prev == '.')) {
        out.push_back(w.substr(b, i - b));
        b = i;
      }
    }
    out.push_back(w.substr(b));
  }
  return out;
}

class wfn_reader {
 public:
  wfn_reader(general_record& g, wfn_record& w, supermolecule_record& sm, console& screen, bool verbose,
             std::string contents)
      : g_(g), w_(w), sm_(sm), screen_(screen), verbose_(verbose), t_(std::move(contents)) {}

  void read();

 private:
  general_record& g_;
  wfn_record& w_;
  supermolecule_record& sm_;
  console& screen_;
  bool verbose_;
  text_lines t_;
  std::size_t pos_ = 0;  // next line (0-based)

  [[noreturn]] void bad(std::string_view token = {}) const {
    fail_input(bad_format_text("wfn", w_.filewfn, g_.noquiet), w_.filewfn, static_cast<long>(pos_),
               std::string(token));
  }
  [[noreturn]] void bad_atom(int number) const {
    std::string t = "ERROR WFN FORMAT FOR ATOM :" + nx(1) + fmt_i(number, 6) + "\n";
    t += "WFN file needs to be correctly formatted. :\n";
    if (g_.noquiet) t += " " + std::string(47, '=') + "\n";
    fail_input(t, w_.filewfn, static_cast<long>(pos_));
  }
  std::string_view next_line() {
    if (pos_ >= t_.size()) bad("end of file");
    return t_[pos_++];
  }
  std::size_t lines_left() const { return t_.size() - pos_; }
  // Bytes of the text from the next line on.
  std::size_t bytes_left() const {
    return pos_ >= t_.size() ? 0 : t_.data().size() - static_cast<std::size_t>(t_[pos_].data() - t_.data().data());
  }
  // A real within [-limit, limit]; the bad-format end otherwise.
  double bounded(double v, double limit, std::string_view token) const {
    if (!(std::fabs(v) <= limit)) bad(token);
    return v;
  }

  void read_header();
  void read_nucleus(int i);
  std::optional<mo_header> checked_mo_header(std::string_view line, int orbital) const;
  template <class Store>
  void read_int_block(int count, int skip, int per_line, int width, Store store);
  template <class Store>
  void read_real_block(int count, int skip, int per_line, int width, int decimals, Store store);
  void skip_second_basis_block();
  void read_orbitals();
  void read_second_set();
  bool read_energy_line();
  void read_fragment_tail();
  std::vector<std::string> read_items(std::size_t n);
  int frontier_homo(const std::vector<int>& list) const;
  int frontier_lumo(const std::vector<int>& list) const;
};

void wfn_reader::read_header() {
  next_line();  // title
  const std::string_view line = next_line();
  // The counts are the 2nd, 5th and 7th words; when words run together, the first three runs
  // of digits after the first word.
  std::vector<std::string_view> words;
  std::size_t p = 0;
  for (std::string_view w = word_at(line, p); !w.empty(); w = word_at(line, p)) words.push_back(w);
  std::optional<long long> nmol, ngto, natoms;
  if (words.size() >= 7) {
    nmol = read_int_item(words[1]);
    ngto = read_int_item(words[4]);
    natoms = read_int_item(words[6]);
  }
  if (!nmol || !ngto || !natoms) {
    std::vector<long long> runs;
    std::size_t i = words.empty() ? 0 : static_cast<std::size_t>(words[0].data() + words[0].size() - line.data());
    while (i < line.size() && runs.size() < 3) {
      if (std::isdigit(static_cast<unsigned char>(line[i]))) {
        std::size_t j = i;
        while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
        const auto v = read_int_item(line.substr(i, j - i));
        if (!v) bad(line);
        runs.push_back(*v);
        i = j;
      } else {
        ++i;
      }
    }
    if (runs.size() < 3) bad(line);
    nmol = runs[0];
    ngto = runs[1];
    natoms = runs[2];
  }
  // Counts must be positive and fit the file: a nucleus line per atom, then at least the
  // assignment, exponent and coefficient lines that the counts imply, and the characters that
  // these lines cannot do without: a nucleus line holds at least a symbol, ")", three numbers
  // and "CHARGE =" with the charge (15 characters and its line end); every primitive needs a non-blank field in
  // each assignment block and an exponent field that is not blank (a positive number) at its
  // column, so a line of k primitives reaches at least column 20 + 3k, 20 + 3k and 10 + 14k - 13.
  // Nothing is allocated before the file is known to hold all that.
  if (*nmol < 1 || *ngto < 1 || *natoms < 1 || *nmol > 100000000 || *ngto > 100000000) bad(line);
  const long long per_assign = w_.oktd ? 15 : 20;
  const long long assign_lines = (*ngto + per_assign - 1) / per_assign;
  const long long coef_lines = (*ngto + 4) / 5;
  if (*natoms > static_cast<long long>(lines_left())) bad(line);
  if (*natoms * 15 > static_cast<long long>(bytes_left())) bad(line);
  if (!g_.okwv) {
    const long long blocks = (w_.okso ? 2 : 1) + (w_.oktd ? 1 : 0);
    const long long need = *natoms + 2 * assign_lines + coef_lines + *nmol * (1 + blocks * coef_lines);
    if (need > static_cast<long long>(lines_left())) bad(line);
    const long long chars = *natoms * 15 + 2 * (*ngto * 3) + *ngto * 14 - coef_lines * 13;
    if (chars > static_cast<long long>(bytes_left())) bad(line);
  }
  w_.nmol = static_cast<int>(*nmol);
  w_.ngto = static_cast<int>(*ngto);
  g_.natoms = static_cast<int>(*natoms);
  w_.ngto_max = w_.ngto;
}

void wfn_reader::read_nucleus(int i) {
  const std::string_view line = next_line();
  atom& a = g_.atoms[static_cast<std::size_t>(i)];
  // Symbol: the leading letters of the first word (at most two), any letter case.
  std::size_t p = 0;
  const std::string_view first = word_at(line, p);
  std::size_t nl = 0;
  while (nl < first.size() && std::isalpha(static_cast<unsigned char>(first[nl]))) ++nl;
  if (nl == 0) bad_atom(i + 1);
  const std::string_view symbol = first.substr(0, std::min<std::size_t>(nl, 2));
  // "GH" marks a ghost centre (the nuclei of the other fragments in a one-fragment file): no
  // element, the charge as the file gives it (0).
  const bool ghost = symbol == "GH";
  const int z = ghost ? 0 : atomic_number_of(symbol);
  if ((z == 0 && !ghost) || nl > 2) bad(first);
  // Coordinates: three F12.8 fields one column after ")"; when the text there does not have
  // that shape, the numbers between ")" and "CHARGE" (split where they touch).
  const std::size_t close = line.find(')');
  if (close == std::string_view::npos) bad_atom(i + 1);
  const std::size_t charge_pos = line.find("CHARGE", close);
  double xyz[3];
  bool columns_ok = line.size() >= close + 2 + 36 && line[close + 1] == ' ';
  for (int k = 0; k < 3 && columns_ok; ++k) {
    const std::string_view f = line.substr(close + 2 + 12 * static_cast<std::size_t>(k), 12);
    const std::string_view tf = trim_space(f);
    const auto v = read_real_field(f, 8);
    // A right-aligned F12.8 field ends on a digit and holds one number.
    columns_ok = v && !tf.empty() && std::isdigit(static_cast<unsigned char>(f.back())) &&
                 tf.find(' ') == std::string_view::npos;
    if (columns_ok) xyz[k] = *v;
  }
  if (!columns_ok) {
    const std::size_t end = charge_pos == std::string_view::npos ? line.size() : charge_pos;
    const auto items = split_touching(line.substr(close + 1, end - close - 1));
    if (items.size() != 3) bad_atom(i + 1);
    for (int k = 0; k < 3; ++k) {
      const auto v = read_real_item(items[static_cast<std::size_t>(k)]);
      if (!v) bad_atom(i + 1);
      xyz[k] = *v;
    }
  }
  if (charge_pos == std::string_view::npos) bad_atom(i + 1);
  const auto q = value_after_equal(line, charge_pos, nullptr);
  if (!q) bad_atom(i + 1);
  for (const double x : xyz) bounded(x, max_nuclear_coordinate, line);
  bounded(*q, max_nuclear_charge, line);
  a.name = ghost ? std::string(symbol) : element_symbol(z);
  while (!a.name.empty() && a.name.back() == ' ') a.name.pop_back();
  a.z = z;
  a.xat = xyz[0];
  a.yat = xyz[1];
  a.zat = xyz[2];
  a.charge = *q;
  a.zeff_core = static_cast<double>(z);
  a.mass = element_mass(z);
}

// The header of orbital `orbital` (0-based, in file order): a header that does not read or holds
// numbers beyond the reader limits is bad format; an occupation outside the range of an orbital
// is refused with the orbital named.
std::optional<mo_header> wfn_reader::checked_mo_header(std::string_view line, int orbital) const {
  const auto h = parse_mo_header(line);
  if (!h || !(std::fabs(h->occ) <= max_occupation && std::fabs(h->energy) <= max_energy)) bad(line);
  if (!occupation_in_range(h->occ))
    fail_input(occupation_range_text("wfn", w_.filewfn, orbital + 1, h->occ_text, g_.noquiet), w_.filewfn,
               static_cast<long>(pos_), std::string(h->occ_text));
  return h;
}

// Reads `count` integers in fixed fields: `skip` columns, then `per_line` fields of `width`.
template <class Store>
void wfn_reader::read_int_block(int count, int skip, int per_line, int width, Store store) {
  int k = 0;
  while (k < count) {
    const std::string_view line = next_line();
    for (int f = 0; f < per_line && k < count; ++f, ++k) {
      const std::string field = column(line, static_cast<std::size_t>(skip + f * width), static_cast<std::size_t>(width));
      const auto v = read_fixed_int(field);
      if (!v) bad(field);
      if (!store(k, *v)) bad(field);
    }
  }
}

template <class Store>
void wfn_reader::read_real_block(int count, int skip, int per_line, int width, int decimals, Store store) {
  int k = 0;
  while (k < count) {
    const std::string_view line = next_line();
    for (int f = 0; f < per_line && k < count; ++f, ++k) {
      const std::string field = column(line, static_cast<std::size_t>(skip + f * width), static_cast<std::size_t>(width));
      const auto v = read_real_field(field, decimals);
      if (!v) bad(field);
      if (!store(k, *v)) bad(field);
    }
  }
}

void wfn_reader::skip_second_basis_block() {
  if (pos_ >= t_.size()) bad("end of file");
  std::size_t p = 0;
  if (word_at(t_[pos_], p) != "CENTRE") return;
  auto exponents_line = [](std::string_view l) {
    return l.substr(0, 9) == "EXPONENTS" && (l.size() == 9 || l[9] == ' ');
  };
  while (pos_ < t_.size() && !exponents_line(t_[pos_])) ++pos_;
  while (pos_ < t_.size() && exponents_line(t_[pos_])) ++pos_;
  if (pos_ >= t_.size()) bad("end of file");
}

void wfn_reader::read_orbitals() {
  w_.nmola = 0;
  w_.nmolb = 0;
  const int n = w_.ngto;
  long long previous = 0;
  bool beta_block = false;
  for (int i = 0; i < w_.nmol; ++i) {
    mo& m = w_.mos[static_cast<std::size_t>(i)];
    m.cre.assign(static_cast<std::size_t>(n), 0.0);
    m.cim.assign(static_cast<std::size_t>(n), 0.0);
    m.creim.assign(static_cast<std::size_t>(n), cplx{});
    const std::string_view line = next_line();
    const auto h = checked_mo_header(line, i);
    m.spin = static_cast<int>(std::trunc(std::fabs(h->spin) < 2147483647.0 ? h->spin : 0.0));
    m.occ = static_cast<float>(h->occ);
    m.energy = h->energy;
    m.alfa = 0.0f;
    m.beta = 0.0f;
    // The beta block starts where the numbering stops counting up by one (writers that
    // restart at 1 or jump) or goes above nmol (writers that number it after the alpha block).
    if ((i > 0 && h->number != previous + 1) || h->number > w_.nmol) beta_block = true;
    previous = h->number;

    if (w_.okrhf) {
      if (m.occ > 1.0f) {
        m.alfa = 1.0f;
        m.beta = 1.0f;
      }
      if (static_cast<double>(m.occ) < 1.9 && m.occ > 0.5f) w_.wfn_flag_level = true;
      if (w_.wfn_flag_level) {
        screen_.always(" WARNING: Unrestricted/Open Shell Restricted level or Natural Orbitals level detected.\n"
                       " Switch to Unrestricted Level\n");
        w_.okrhf = false;
        w_.okuhf = true;
      }
    }
    if (w_.okuhf) {
      if (beta_block) {
        m.spin = -1;
        m.alfa = 0.0f;
        m.beta = 1.0f;
      } else {
        m.spin = 1;
        m.alfa = 1.0f;
        m.beta = 0.0f;
      }
    }
    if (w_.okrohf) {
      m.alfa = 1.0f;
      m.beta = m.occ >= 1.5f ? 1.0f : 0.0f;
    }
    if (w_.okso) {
      m.occ = 2.0f;
      m.alfa = 1.0f;
      m.beta = 1.0f;
    }
    if (w_.oktd) {
      m.alfa = 1.0f;
      m.beta = 1.0f;
    }
    w_.nmola += static_cast<int>(m.alfa);
    w_.nmolb += static_cast<int>(m.beta);

    read_real_block(n, 0, 5, 16, 8, [&m](int k, double v) {
      m.cre[static_cast<std::size_t>(k)] = v;
      return std::fabs(v) <= max_orbital_coefficient;
    });
    if (w_.okso)
      read_real_block(n, 0, 5, 16, 8, [&m](int k, double v) {
        m.cim[static_cast<std::size_t>(k)] = v;
        return std::fabs(v) <= max_orbital_coefficient;
      });
    restrict_coefficients(m, w_.gtos, g_.okpops, g_.okpopp);
  }
}

void wfn_reader::read_second_set() {
  for (int i = 0; i < w_.nmol; ++i) {
    mo& m = w_.mos[static_cast<std::size_t>(i)];
    const auto h = checked_mo_header(next_line(), i);
    m.occ = static_cast<float>(h->occ);
    m.energy = h->energy;
    m.alfa = 1.0f;
    m.beta = 1.0f;
    read_real_block(w_.ngto, 0, 5, 16, 8, [&m](int k, double v) {
      m.cim[static_cast<std::size_t>(k)] = v;
      return std::fabs(v) <= max_orbital_coefficient;
    });
  }
}

// The closing energy line: the number after the first "=" is the total energy, the number
// after the next "=" the virial ratio (Gaussian " TOTAL ENERGY = ... THE VIRIAL(-V/T)= ...",
// NWChem "RHF ENERGY = ... VIRIAL(-V/T) = ..."). False when it does not read.
bool wfn_reader::read_energy_line() {
  const std::string_view line = next_line();
  std::size_t after = 0;
  const auto e = value_after_equal(line, 0, &after);
  if (!e) return false;
  g_.total_energy = bounded(*e, max_energy, line);
  const auto v = value_after_equal(line, after, nullptr);
  if (!v) return false;
  g_.virial = bounded(*v, max_energy, line);
  return true;
}

// Free-format items from the next lines: n items, continuing on following lines; the rest of
// the last line used is skipped. The fragment tail holds no repeat counts: a line with an
// asterisk is refused before its items are expanded.
std::vector<std::string> wfn_reader::read_items(std::size_t n) {
  std::vector<std::string> items;
  while (items.size() < n) {
    const std::string_view line = next_line();
    if (line.find('*') != std::string_view::npos) bad(line);
    for (auto& it : list_items(line)) {
      if (items.size() == n) break;
      items.push_back(std::move(it));
    }
  }
  return items;
}

// HOMO of a fragment list (0-based orbitals): the entry before the first whose occupation is
// 0.8 or less; -1 when the list does not have that shape.
int wfn_reader::frontier_homo(const std::vector<int>& list) const {
  std::size_t k = 0;
  while (k < list.size() && w_.mos[static_cast<std::size_t>(list[k])].occ > 0.8f) ++k;
  if (k == 0 || k == list.size()) return -1;
  return list[k - 1];
}

// LUMO of a fragment list: the entry after the last whose occupation is 0.8 or more.
int wfn_reader::frontier_lumo(const std::vector<int>& list) const {
  std::size_t k = list.size();
  while (k > 0 && w_.mos[static_cast<std::size_t>(list[k - 1])].occ < 0.8f) --k;
  if (k == 0 || k == list.size()) return -1;
  return list[k];
}

void wfn_reader::read_fragment_tail() {
  supermolecule_record& sm = sm_;
  if (std::fabs(g_.virial) > 0.5) fail(" ERROR: SUPERMOLECULE NOT FOUND\n");
  auto real_item = [this](const std::string& it) {
    const auto v = read_real_item(it);
    if (!v) bad(it);
    return bounded(*v, max_energy, it);
  };
  // An item that is not a whole number ends the run with the nucleus-line message (showing
  // the orbital counter as it stands after the orbital loop, nmol + 1); a number outside its
  // range with the bad-format message.
  auto int_item = [this](const std::string& it, long long lo, long long hi) {
    const auto v = read_int_item(it);
    if (!v) bad_atom(w_.nmol + 1);
    if (*v < lo || *v > hi) bad(it);
    return static_cast<int>(*v);
  };
  read_items(1);
  auto e = read_items(4);
  sm.energya = real_item(e[1]);
  sm.energyb = real_item(e[3]);
  auto v = read_items(4);
  sm.viriala = real_item(v[1]);
  sm.virialb = real_item(v[3]);
  auto c = read_items(4);
  sm.ma = int_item(c[0], 0, g_.natoms);
  sm.mb = int_item(c[1], 0, g_.natoms);
  sm.mao = int_item(c[2], 0, w_.nmol);
  sm.mbo = int_item(c[3], 0, w_.nmol);
  for (cgto& p : w_.gtos) p.mamb = p.icent >= sm.ma ? 1 : 0;  // icent is 0-based
  auto read_list = [&](int count, std::vector<int>& list) {
    next_line();
    const auto items = read_items(static_cast<std::size_t>(count) + 1);
    list.assign(static_cast<std::size_t>(count), 0);
    for (int k = 0; k < count; ++k) list[static_cast<std::size_t>(k)] = int_item(items[static_cast<std::size_t>(k) + 1], 1, w_.nmol) - 1;
  };
  read_list(sm.mao, sm.liste_moa);
  sm.mahomo = frontier_homo(sm.liste_moa);
  sm.malumo = frontier_lumo(sm.liste_moa);
  read_list(sm.mbo, sm.liste_mob);
  sm.mbhomo = frontier_homo(sm.liste_mob);
  sm.mblumo = frontier_lumo(sm.liste_mob);
  if (sm.mahomo < 0 || sm.malumo < 0 || sm.mbhomo < 0 || sm.mblumo < 0) bad("fragment orbital list");
  cdm_ab(g_, sm);
}

void wfn_reader::read() {
  read_header();
  if (verbose_) screen_.say(" Read Atom properties.\n");
  g_.atoms.resize(static_cast<std::size_t>(g_.natoms));
  for (int i = 0; i < g_.natoms; ++i) read_nucleus(i);
  if (g_.okwv) return;

  const int n = w_.ngto;
  w_.gtos.resize(static_cast<std::size_t>(n));
  w_.mos.resize(static_cast<std::size_t>(w_.nmol));
  const int per_line = w_.oktd ? 15 : 20;
  const int width = w_.oktd ? 4 : 3;
  read_int_block(n, 20, per_line, width, [this](int k, long long v) {
    if (v < 1 || v > g_.natoms) return false;
    w_.gtos[static_cast<std::size_t>(k)].icent = static_cast<int>(v - 1);
    return true;
  });
  read_int_block(n, 20, per_line, width, [this](int k, long long v) {
    if (v < 1 || v > 56) return false;
    w_.gtos[static_cast<std::size_t>(k)].itype = static_cast<int>(v);
    return true;
  });
  read_real_block(n, 10, 5, 14, 8, [this](int k, double v) {
    if (!(v > 0.0 && v <= max_gaussian_exponent)) return false;
    w_.gtos[static_cast<std::size_t>(k)].alfa = v;
    return true;
  });
  skip_second_basis_block();
  read_orbitals();
  if (w_.oktd) read_second_set();
  // More orbital blocks than the header counts: a silently dropped orbital would change every
  // density; refuse the file.
  if (pos_ < t_.size() && parse_mo_header(t_[pos_])) bad(t_[pos_]);

  for (mo& m : w_.mos) {
    for (int k = 0; k < n; ++k)
      m.creim[static_cast<std::size_t>(k)] = cplx(m.cre[static_cast<std::size_t>(k)], m.cim[static_cast<std::size_t>(k)]);
    if (std::fabs(static_cast<double>(m.occ)) < 0.01) {
      m.alfa = 0.0f;
      m.beta = 0.0f;
    }
  }
  prepare_load_matrices(w_);

  g_.total_energy = 0.0;
  g_.virial = 0.0;
  if (w_.oktd) return;
  next_line();  // END DATA
  const bool energy_read = read_energy_line();
  if (!g_.okcwv) return;
  // The two-fragment analysis needs the virial and the tail: refuse a file without them.
  if (!energy_read) bad("energy line");
  read_fragment_tail();
}

}  // namespace

void wfn_format_text(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, console& screen,
                     bool verbose, std::string contents) {
  wfn_reader r(general, wfn, supermolecule, screen, verbose, std::move(contents));
  r.read();
}

void wfn_format(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, console& screen,
                bool verbose) {
  std::string contents;
  if (!read_whole_file(wfn.filewfn, contents))
    fail_input(bad_format_text("wfn", wfn.filewfn, general.noquiet), wfn.filewfn);
  wfn_format_text(general, wfn, supermolecule, screen, verbose, std::move(contents));
}

}  // namespace quorvin
