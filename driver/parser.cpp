// The command-line parser: keyword tables, value forms and refusals.
//
// A word is "keyword" or "keyword:value". The value is the rest of the word after the
// keyword, leading and trailing blanks removed. Value forms:
//   text     stored whole (file names and lists are never cut);
//   choice   compared with a fixed list after being cut to its target length
//            (so "cp:yes" is "y" and "mode:mediumhigh" is "medium");
//   real     read with four implied decimals (a value without a decimal point takes
//            its last four digits as decimals: "th_cp:1" is 1e-4); energies with eight;
//   integer  a fixed field of 6, 4 or 1 characters read from the start of the value.
#include "driver/parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "driver/error_table.hpp"
#include "extras/gaussian_log.hpp"
#include "extras/molecule_move.hpp"
#include "iqa/xc.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/file_exist.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Acceptance rules of a keyword value.
enum class accept_rule { non_blank, file, always };

struct arg_call {
  std::string_view word;
  std::string value;      // the value, leading and trailing blanks removed
  general_record& general;
  wfn_record& wfn;
  mgrid_record& mgrid;
  supermolecule_record& supermolecule;
  driver_settings& ds;
  console& screen;
  std::ostringstream notices;  // notices printed before a refusal (missing file)
};

// The first n characters of a value (the length of a choice target).
std::string cut(std::string_view v, std::size_t n) { return std::string(v.substr(0, n)); }

bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  for (std::string_view s : list)
    if (v == s) return true;
  return false;
}

// Real value with `decimals` implied decimals; nullopt on a read error or a value
// that is not finite. A blank value reads 0.
std::optional<double> read_real(std::string_view v, int decimals) {
  if (v.find('\0') != std::string_view::npos) return std::nullopt;
  const std::optional<double> x = read_fixed_real(v, decimals);
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

// Integer read from the first `width` characters of the value; a blank field reads 0.
std::optional<long long> read_int(std::string_view v, std::size_t width) {
  const std::string field = column(v, 0, width);
  if (field.find('\0') != std::string::npos) return std::nullopt;
  return read_fixed_int(field);
}

int clamp_to_int(long long n) {
  if (n > 2147483647LL) return 2147483647;
  if (n < -2147483647LL) return -2147483647;
  return static_cast<int>(n);
}

// The words that name files, by what the file is (the refusals of a name holding a control
// character or longer than the system allows say it).
struct named_word {
  std::string_view keyword;
  std::string_view role;
};
constexpr std::array<named_word, 10> named_words = {{
    {"molecule:", "base name given with molecule:"},
    {"output:", "report named with output:"},
    {"wfn:", "wavefunction input"},
    {"wfx:", "wavefunction input"},
    {"input:", "cube input"},
    {"rho_file:", "density cube of rho_file:"},
    {"bas_file:", "density basin file of bas_file:"},
    {"react:", "reaction input"},
    {"react_dd:", "reaction input"},
    {"gaussian:", "Gaussian log file"},
}};

// The entry of named_words that `word` begins with; null for the other words.
const named_word* named_word_of(std::string_view word) {
  for (const named_word& n : named_words)
    if (word.starts_with(n.keyword)) return &n;
  return nullptr;
}

// Ends the run when `word` holds a control character: the names it gives become file names and
// lines of the outputs, and every word is listed in data.sum, so a line end would add lines of its
// own there (a forged "OUTPUT:" line). A file name is shown with its role, any other word whole.
void refuse_control_characters(std::string_view word) {
  if (!has_control_character(word)) return;
  const std::string advice = " Give the words of the command line without control characters.\n";
  if (const named_word* n = named_word_of(word))
    fail(control_character_fault(word.substr(n->keyword.size()), n->role) + advice);
  fail(control_character_fault(word, "word of the command line, which data.sum lists") + advice);
}

// Acceptance test of the call's value by `rule`; a missing file's notice is kept
// for the refusal text.
bool accepted(arg_call& c, accept_rule rule) {
  switch (rule) {
    case accept_rule::always: return true;
    case accept_rule::non_blank: return error_arg(c.value, 0, c.notices);
    case accept_rule::file: {
      const named_word* n = named_word_of(c.word);
      return n ? error_arg(c.value, 1, c.notices, n->role) : error_arg(c.value, 1, c.notices);
    }
  }
  return false;
}

// A whole positive integer, optionally followed by "=" and more text (atom lists).
bool is_atom_number(std::string_view item) {
  const std::size_t eq = item.find('=');
  const std::string_view head = trim(item.substr(0, eq));
  if (head.empty() || head.find('\0') != std::string_view::npos) return false;
  for (char ch : head)
    if (ch < '0' || ch > '9') return false;
  const std::optional<long long> n = parse_int(head);
  return n && *n >= 1 && *n <= 2147483647LL;
}

// Splits a list value into `table` (n items); refuses with `code` when the first
// item is blank or when non-blank fields do not fit the table.
void split_list(std::string_view value, std::vector<std::string>& table, std::size_t n, int code) {
  const std::size_t lost = split(value, ',', table, n);
  if (table.empty() || is_blank(table[0]) || lost > 0) error_code(code);
}

// Refuses items of an atom list that are not whole atom numbers.
void check_atom_list(const std::vector<std::string>& table, int code) {
  for (const std::string& item : table)
    if (!is_blank(item) && !is_atom_number(item)) error_code(code);
}

// The first list-directed item of "atoms.dat" in the working directory: a quoted
// text is taken whole, an unquoted one ends at a blank, comma, slash or line end.
// nullopt when the file is missing, not a regular file, or holds no item. Lines are
// read one at a time and cut to 64 KiB (an atom list is far shorter), so no file
// makes the reading hold more.
std::optional<std::string> read_atoms_dat() {
  input_file file("atoms.dat");
  std::FILE* const f = file.release_stream();
  if (!f) return std::nullopt;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  std::string line;
  while (read_line_capped(f, line, std::size_t{1} << 16)) {
    std::istringstream one(line);
    list_reader reader(one);
    std::vector<std::string> items;
    if (reader.read_items(1, items) && !items.empty()) return items[0];
  }
  return std::nullopt;
}

// ---- keyword handlers: each stores the value and returns the acceptance ----------

using handler = bool (*)(arg_call&);

struct keyword {
  std::string_view name;
  bool whole_word;        // the word must end right after the keyword
  std::size_t value_at;   // 0-based start of the value (keyword length, or fixed)
  handler fn;
};

general_record& G(arg_call& c) { return c.general; }

bool kw_input(arg_call& c) {
  G(c).filecube = c.value;
  G(c).okcube = true;
  return accepted(c, accept_rule::file);
}
bool kw_molecule(arg_call& c) {
  G(c).in_name_file = c.value;
  return accepted(c, accept_rule::non_blank);
}
bool kw_wfn(arg_call& c) {
  c.wfn.filewfn = c.value;
  G(c).okwfn = true;
  return accepted(c, accept_rule::file);
}
bool kw_wfx(arg_call& c) {
  c.wfn.filewfn = c.value;
  G(c).okwfn = true;
  G(c).okwfx = true;
  return accepted(c, accept_rule::file);
}
bool kw_algo(arg_call& c) {
  G(c).algo = cut(c.value, 10);
  if (!one_of(G(c).algo, {"offgrid", "ongrid", "neargrid", "voronoi"})) error_code(5);
  if (G(c).algo == "voronoi") G(c).okvoronoi = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_pop(arg_call& c) {
  general_record& g = G(c);
  g.levelpop = cut(c.value, 3);
  const std::string& v = g.levelpop;
  if (v == "n") {
    g.okpop = false;
  } else if (v == "pop") {
    g.okpop = true;
  } else if (v == "poe") {
    g.okpop = true;
    g.okpoperror = true;
  } else if (v == "sig") {
    g.okpops = true;
  } else if (v == "pi") {
    g.okpopp = true;
  } else if (v == "cov") {
    g.okcov = true;
  } else if (v == "pol") {
    g.okpol = true;
  } else if (v == "ken") {
    g.okken = true;
  } else if (v == "orb") {
    g.okorb = true;
  }
  return accepted(c, accept_rule::non_blank);
}
bool kw_sizegrid(arg_call& c) {
  c.wfn.sizegrid = cut(c.value, 10);
  if (!one_of(c.wfn.sizegrid, {"vlow", "low", "medium", "enhanced", "high", "vhigh"})) error_code(21);
  return accepted(c, accept_rule::non_blank);
}
bool kw_sizebox(arg_call& c) {
  c.wfn.sizebox = cut(c.value, 10);
  if (!one_of(c.wfn.sizebox, {"large", "vlarge", "medium", "Vlarge", "low"})) error_code(24);
  return accepted(c, accept_rule::non_blank);
}
bool kw_level(arg_call& c) {
  wfn_record& w = c.wfn;
  c.ds.level = c.value;
  const std::string& v = c.ds.level;
  if (v == "rhf") {
  } else if (v == "uhf") {
    w.okuhf = true;
    w.okrhf = false;
  } else if (v == "rohf") {
    w.okrohf = true;
    w.okrhf = false;
  } else if (v == "so") {
    w.okso = true;
    w.okrhf = false;
  } else if (v == "td") {
    w.oktd = true;
    w.okrhf = false;
  } else if (v == "nat") {
    w.oknat = true;
  } else {
    error_code(25);
  }
  return accepted(c, accept_rule::non_blank);
}
bool kw_output(arg_call& c) {
  G(c).outfile = c.value;
  return accepted(c, accept_rule::non_blank);
}

// The basin analysis, populations and critical-point search switched off.
void no_analysis(general_record& g) {
  g.okbas = false;
  g.okpop = false;
  g.sokcp = "n";
}

// One value of "function:": its field-type index and the switches it sets.
struct function_choice {
  std::string_view value;
  int type;
  void (*set)(general_record&, wfn_record&);
};

// The values of "function:" in the order they are tested.
constexpr std::array<function_choice, 19> function_choices = {{
    {"rho", field_rho, [](general_record& g, wfn_record&) { g.okrho = true; }},
    {"elf", field_elf, [](general_record& g, wfn_record&) { g.okelf = g.okrho2 = true; }},
    {"elx", field_elf, [](general_record& g, wfn_record&) { g.okelf = g.okrho2 = g.okelfexc = true; }},
    {"elft", field_elft, [](general_record& g, wfn_record&) { g.okelft = g.okrho2 = true; }},
    {"elu", field_elf_lumo, [](general_record& g, wfn_record&) { g.okelfx = g.okrho2 = g.oklumo = true; }},
    {"elh", field_elf_homo, [](general_record& g, wfn_record&) { g.okelfx = g.okrho2 = g.okhomo = true; }},
    {"cvb", field_elf,
     [](general_record& g, wfn_record&) {
       g.okcvb = g.okelf = true;
       g.okbas = g.okpop = false;
       g.sokcp = "o";
     }},
    {"mep", field_mep,
     [](general_record& g, wfn_record& w) {
       g.okmep = g.okvmd = true;
       g.okbas = g.okpop = false;
       w.sizegrid = "low";
     }},
    {"dld", field_dd,
     [](general_record& g, wfn_record&) {
       g.okdd = g.okhomo = g.oklumo = g.okvmd = true;
       no_analysis(g);
       g.oksuper = g.okfukui = false;
     }},
    {"lap", field_lap,
     [](general_record& g, wfn_record&) {
       g.oklap = true;  // the Laplacian branch of the field dispatch
       no_analysis(g);
       g.okvoronoi = true;
     }},
    {"wv", field_rho, [](general_record& g, wfn_record&) { g.okwv = true; }},
    {"fwv", field_rho, [](general_record& g, wfn_record&) { g.okfwv = true; }},
    {"awv", field_rho, [](general_record& g, wfn_record&) { g.okfwv = g.okawv = true; }},
    {"cwv", field_rho, [](general_record& g, wfn_record&) { g.okfwv = g.okcwv = true; }},
    {"huckel", field_rho, [](general_record& g, wfn_record&) { g.okfwv = g.okawv = g.okhu = true; }},
    {"fp", field_fplus,
     [](general_record& g, wfn_record&) {
       g.okfp = g.oklumo = g.okvmd = true;
       g.okhomo = g.oksuper = g.okfukui = false;
       no_analysis(g);
     }},
    {"fm", field_fminus,
     [](general_record& g, wfn_record&) {
       g.okfm = g.okhomo = g.okvmd = true;
       g.oklumo = g.oksuper = g.okfukui = false;
       no_analysis(g);
     }},
    {"nci", field_nci,
     [](general_record& g, wfn_record&) {
       g.oknci = g.okvmd = true;
       no_analysis(g);
     }},
    {"anci", field_anci, [](general_record& g, wfn_record&) { g.okanci = g.okvmd = true; }},
}};

// A word that chooses the analysed field: "function:" or "MO:".
bool is_field_choice(std::string_view word) { return word.starts_with("function:") || word.starts_with("MO:"); }

// True when the run's command line (general.arguments) holds another field choice after `word`.
// Only the last field choice of a run takes effect, whole: its switches and settings alone, at its
// place among the words, as if the earlier ones had not been given (each is still checked), so
// that the switches of two fields never mix. Words parsed without a stored command line (no
// later word known) take effect as they come.
bool later_field_choice(const arg_call& c) {
  const std::vector<std::string>& words = c.general.arguments;
  const auto at = std::find(words.begin(), words.end(), c.word);
  return at != words.end() && std::any_of(at + 1, words.end(), [](const std::string& w) { return is_field_choice(w); });
}

// Field-type index and switches of the value of "function:" (function_choices); an unknown
// value ends the run with code 3.
bool kw_function(arg_call& c) {
  const function_choice* choice = nullptr;
  for (const function_choice& f : function_choices) {
    if (f.value != c.value) continue;
    choice = &f;
    break;
  }
  if (choice == nullptr && c.ds.function_type == field_none) error_code(3);
  if (choice != nullptr && !later_field_choice(c)) {
    c.ds.typecalc = c.value;
    c.ds.function_type = choice->type;
    choice->set(G(c), c.wfn);
  }
  return accepted(c, accept_rule::non_blank);
}

bool kw_cp(arg_call& c) {
  G(c).sokcp = cut(c.value, 1);
  if (!one_of(G(c).sokcp, {"y", "n", "o"})) error_code(11);
  return accepted(c, accept_rule::non_blank);
}

// Real value into `target`, raised to `floor` when below it; a blank value is not read.
bool real_at_least(arg_call& c, double& target, double floor, int code) {
  if (!is_blank(c.value)) {
    const std::optional<double> x = read_real(c.value, 4);
    if (!x) error_code(code);
    target = *x < floor ? floor : *x;
  }
  return accepted(c, accept_rule::non_blank);
}

bool kw_th_assign(arg_call& c) { return real_at_least(c, G(c).thresh_assign, 1e-10, 350); }
bool kw_th_cp(arg_call& c) { return real_at_least(c, G(c).thresh, 1e-10, 375); }
bool kw_dist_cp(arg_call& c) { return real_at_least(c, G(c).cp_distance, 0.01, 400); }
bool kw_atom_dist(arg_call& c) { return real_at_least(c, G(c).atom_distance, 0.01, 410); }

bool kw_th_radius(arg_call& c) {
  if (!is_blank(c.value)) {
    const std::optional<double> x = read_real(c.value, 4);
    if (!x) error_code(360);
    c.wfn.thresh_radius = *x;
    if (*x < 0.0) {
      c.wfn.thresh_radius = 0.0;
      G(c).okkeepngto = false;
    }
  }
  G(c).ok_use_thresh_radius = true;
  return accepted(c, accept_rule::non_blank);
}

bool kw_mo(arg_call& c) {
  general_record& g = G(c);
  int mo_number = g.mo_number;
  if (!is_blank(c.value)) {
    const std::optional<long long> n = read_int(c.value, 6);
    if (!n) error_code(110);
    mo_number = clamp_to_int(*n);
  }
  if (mo_number < 1) error_code(110);
  if (later_field_choice(c)) return accepted(c, accept_rule::non_blank);
  c.ds.smol = c.value;
  g.mo_number = mo_number;
  g.sokcp = "n";
  g.okmo = true;
  c.ds.function_type = field_mo;
  g.okpop = false;
  g.okbas = false;
  return accepted(c, accept_rule::non_blank);
}

bool kw_val(arg_call& c) {
  general_record& g = G(c);
  c.ds.sval = c.value;
  g.sokcp = "n";
  g.okval = true;
  c.ds.docube = false;
  g.okbas = false;
  g.okpop = false;
  return accepted(c, accept_rule::non_blank);
}

bool kw_plot(arg_call& c) {
  general_record& g = G(c);
  c.ds.sval = c.value;
  g.sokcp = "n";
  g.okplot = true;
  g.okbas = false;
  g.okpop = false;
  return accepted(c, accept_rule::non_blank);
}

// Real value read also when blank (blank reads 0).
double real_or_code(arg_call& c, int code) {
  const std::optional<double> x = read_real(c.value, 4);
  if (!x) error_code(code);
  return *x;
}

// Orbital-weighted Fukui parameter: must be positive. A blank value is refused as
// a missing argument.
bool positive_delta(arg_call& c, double& target, std::string_view option) {
  if (is_blank(c.value)) return accepted(c, accept_rule::non_blank);
  target = real_or_code(c, 30);
  if (target <= 0.0) fail(" ERROR: Bad argument " + std::string(option) + ": the value must be above 0\n");
  return accepted(c, accept_rule::non_blank);
}

bool kw_delta(arg_call& c) { return positive_delta(c, G(c).delta, "delta"); }
bool kw_delta_h(arg_call& c) { return positive_delta(c, G(c).deltah, "deltaH"); }
bool kw_delta_l(arg_call& c) { return positive_delta(c, G(c).deltal, "deltaL"); }
bool kw_delta_ah(arg_call& c) {
  c.supermolecule.deltaah = real_or_code(c, 30);
  return accepted(c, accept_rule::non_blank);
}
bool kw_delta_bh(arg_call& c) {
  c.supermolecule.deltabh = real_or_code(c, 30);
  return accepted(c, accept_rule::non_blank);
}
bool kw_delta_al(arg_call& c) {
  c.supermolecule.deltaal = real_or_code(c, 30);
  return accepted(c, accept_rule::non_blank);
}
bool kw_delta_bl(arg_call& c) {
  c.supermolecule.deltabl = real_or_code(c, 30);
  return accepted(c, accept_rule::non_blank);
}

bool kw_quadrature(arg_call& c) {
  if (is_blank(c.value)) return accepted(c, accept_rule::non_blank);
  const std::optional<long long> n = read_int(c.value, 1);
  if (!n) error_code(30);
  c.wfn.proots = clamp_to_int(*n);
  if (c.wfn.proots < 1) fail(" ERROR: Bad argument quadrature: the value must be 1 or more\n");
  return accepted(c, accept_rule::non_blank);
}

bool kw_periodic(arg_call& c) {
  G(c).periodicity = cut(c.value, 1);
  if (!one_of(G(c).periodicity, {"y", "n"})) error_code(15);
  return accepted(c, accept_rule::non_blank);
}
bool kw_grad(arg_call& c) {
  G(c).okgradient = cut(c.value, 1);
  if (!one_of(G(c).okgradient, {"y", "n"})) error_code(17);
  return accepted(c, accept_rule::non_blank);
}
bool kw_int(arg_call& c) {
  const std::string v = cut(c.value, 10);
  if (v == "numerical") {
    G(c).oknum = true;
  } else if (v == "analytical") {
    G(c).oknum = false;
  } else {
    error_code(18);
  }
  G(c).okint = false;
  return accepted(c, accept_rule::non_blank);
}
bool kw_num_gradient(arg_call& c) {
  G(c).ok_num_grad = true;
  return true;
}
bool kw_vfast(arg_call& c) {
  G(c).okvfast = true;
  return true;
}
bool kw_write_rho(arg_call& c) {
  G(c).ok_do_density_cube = true;
  return true;
}
bool kw_descriptor(arg_call& c) {
  G(c).okdescriptor = true;
  return true;
}
bool kw_proc(arg_call& c) {
  const std::string v = cut(c.value, 4);
  if (!is_blank(v)) {
    const std::optional<long long> n = read_int(v, 4);
    if (!n) error_code(40);
    G(c).nbproc = *n < 1 ? 1 : clamp_to_int(*n);
  }
  return accepted(c, accept_rule::non_blank);
}
bool kw_rho_file(arg_call& c) {
  c.ds.filerho = c.value;
  G(c).okrho2 = true;
  return accepted(c, accept_rule::file);
}
bool kw_bas_file(arg_call& c) {
  c.mgrid.filerbas = c.value;
  c.ds.derive_filerbas = false;
  return accepted(c, accept_rule::file);
}
bool kw_refine(arg_call& c) {
  G(c).okreassign = cut(c.value, 1);
  if (!one_of(G(c).okreassign, {"y", "n", "f"})) error_code(19);
  G(c).okreassign_given = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_contrib(arg_call& c) {
  G(c).okcontrib = cut(c.value, 1);
  if (!one_of(G(c).okcontrib, {"y", "n"})) error_code(13);
  // The naming step derives the density basin file from the input once it is known.
  if (G(c).okcontrib == "y") {
    c.mgrid.filerbas.clear();
    c.ds.derive_filerbas = true;
  }
  return accepted(c, accept_rule::non_blank);
}
bool kw_bas(arg_call& c) {
  const std::string v = cut(c.value, 1);
  if (v == "y") G(c).okbas = true;
  if (v == "n") G(c).okbas = false;
  return accepted(c, accept_rule::non_blank);
}
bool kw_pseudo(arg_call& c) {
  split_list(c.value, G(c).param_pseudo, sizepseudo, 7);
  G(c).if_pseudo = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_move(arg_call& c) {
  split_list(c.value, c.wfn.param_rotate, 80, 7);
  // Values that are no numbers or a translation beyond the box of any molecule end the run here,
  // before anything is read.
  if (!move_values(c.wfn.param_rotate, {})) fail(std::string(move_format_error));
  c.wfn.if_rotate = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_writewfn(arg_call& c) {
  G(c).param_edge = c.value;
  if (is_blank(c.value)) error_code(8);
  G(c).okedge = true;
  G(c).okwritewfn = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_readldm(arg_call& c) {
  G(c).okreadldm = true;
  G(c).okpop = false;
  G(c).okbas = false;
  return true;
}
bool kw_corrected_qtaim(arg_call& c) {
  G(c).okbasinlap = true;
  return true;
}
bool kw_formal(arg_call& c) {
  G(c).okformal = true;
  return true;
}
bool kw_listldm(arg_call& c) {
  split_list(c.value, G(c).param_cut, sizecut, 7);
  return accepted(c, accept_rule::non_blank);
}
bool kw_disablecp(arg_call& c) {
  G(c).okdisablecp = true;
  return true;
}
bool kw_circular(arg_call& c) {
  G(c).okcircular = true;
  return true;
}
bool kw_acc_int(arg_call& c) {
  std::string v = cut(c.value, 3);
  // The very-high level is written "vhg" (help screen) or "vgh"; both are stored as
  // "vgh", the form the automatic mode and the integration step use.
  if (v == "vhg") v = "vgh";
  c.wfn.acc_int = v;
  if (!one_of(v, {"low", "med", "hgh", "vgh"})) error_code(27);
  return accepted(c, accept_rule::non_blank);
}
bool kw_mode(arg_call& c) {
  c.ds.accuracy = cut(c.value, 6);
  if (!one_of(c.ds.accuracy, {"vlow", "low", "medium", "high", "vhigh"})) error_code(28);
  G(c).accurate = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_merge(arg_call& c) {
  G(c).merged = cut(c.value, 1);
  if (!one_of(G(c).merged, {"y", "n"})) error_code(29);
  return accepted(c, accept_rule::non_blank);
}
bool kw_print(arg_call& c) {
  G(c).okprint = true;
  return true;
}
bool kw_noh(arg_call& c) {
  G(c).oknoh = true;
  return true;
}
bool kw_fukui(arg_call& c) {
  general_record& g = G(c);
  const std::string v = cut(c.value, 2);
  if (!one_of(v, {"fp", "fm", "dd"})) error_code(35);
  g.oksuper = true;
  g.okfukui = true;
  if (v == "fp" || v == "dd") g.oklumo = true;
  if (v == "fm" || v == "dd") g.okhomo = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_energy(arg_call& c) {
  if (!is_blank(c.value)) {
    const std::optional<double> x = read_real(c.value, 8);
    if (!x) error_code(450);
    G(c).total_energy = *x;
  }
  G(c).okenergy = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_steep_grad(arg_call& c) {
  G(c).sstepc = cut(c.value, 10);
  if (!one_of(G(c).sstepc, {"low", "medium", "high", "vhigh"})) error_code(23);
  return accepted(c, accept_rule::non_blank);
}
bool kw_car(arg_call& c) {
  c.ds.snatom_type = c.value;
  const std::optional<long long> n = read_int(c.value, 6);
  if (!n || *n < 1) error_code(150);
  c.ds.natom_type = clamp_to_int(*n);
  G(c).ok_car = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_source(arg_call& c) {
  std::string v = cut(c.value, 10);
  if (is_blank(v)) v = "fast";
  c.wfn.accsource = v;
  if (!one_of(v, {"medium", "accurate", "fast", "vfast", "ufast"})) error_code(45);
  G(c).oksource = true;
  return true;
}
bool kw_vmd(arg_call& c) {
  G(c).okvmd = true;
  return true;
}
bool kw_gnuplot(arg_call& c) {
  G(c).okgnu = true;
  return true;
}
bool kw_mathematica(arg_call& c) {
  G(c).okmathematica = true;
  return true;
}
bool kw_nassign(arg_call& c) {
  G(c).ok_no_assign = true;
  return true;
}
bool kw_ml(arg_call& c) {
  G(c).ok_machine_learning = true;
  return true;
}
bool kw_only_grid(arg_call& c) {
  G(c).only_grid = true;
  G(c).sokcp = "n";
  G(c).okbas = false;
  G(c).okpop = false;
  return true;
}
bool kw_notimer(arg_call& c) {
  G(c).oktimer = false;
  return true;
}
bool kw_quiet(arg_call& c) {
  G(c).noquiet = false;
  return true;
}
bool kw_timer(arg_call& c) {
  G(c).oktimer = true;
  return true;
}
bool kw_iqa(arg_call& c) {
  c.wfn.acciqa = cut(c.value, 10);
  c.screen.say(" Interacting Quantum Atoms Enabled.\n");
  G(c).okiqa = true;
  if (!is_blank(c.wfn.acciqa) &&
      !one_of(c.wfn.acciqa, {"low", "medium", "enhanced", "high", "vhigh"}))
    error_code(36);
  return true;
}
bool kw_scaled(arg_call& c) {
  const std::string v = cut(c.value, 1);
  if (v == "y") {
    G(c).okiqascaled = true;
  } else if (v == "n") {
    G(c).okiqascaled = false;
  } else {
    error_code(37);
  }
  return true;
}
bool kw_option_iqa(arg_call& c) {
  G(c).param_option_iqa = cut(c.value, 6);
  return accepted(c, accept_rule::non_blank);
}
bool kw_two_electron(arg_call& c) {
  // Only the first eight items are kept; further fields are dropped.
  std::vector<std::string> items;
  split(c.value, ',', items, 8);
  std::vector<std::string>& table = G(c).param_twoelectron_iqa;
  if (table.size() < items.size()) table.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) table[i] = items[i];
  return true;
}
bool kw_xc(arg_call& c) {
  G(c).param_xc_iqa = cut(c.value, 6);
  if (!accepted(c, accept_rule::non_blank)) return false;
  // Only the functionals the IQA stage evaluates: anything else would silently give no
  // exchange-correlation energy.
  if (!known_xc_name(trim(c.value))) fail(" ERROR: Bad argument xc: " + xc_names_text() + "\n");
  return true;
}
bool kw_gaussian(arg_call& c) {
  c.wfn.logfile = c.value;
  G(c).okgaussian = true;
  read_energy_values(std::string(rtrim(c.value)), G(c));
  return accepted(c, accept_rule::non_blank);
}
bool kw_ma(arg_call& c) {
  split_list(c.value, G(c).param_atoms, sizeatom, 7);
  check_atom_list(G(c).param_atoms, 7);
  G(c).okma = true;
  return true;
}
bool kw_lambda_min(arg_call& c) {
  G(c).snci_min = c.value;
  if (!is_blank(c.value)) {
    const std::optional<double> x = read_real(c.value, 4);
    if (!x) error_code(420);
    G(c).nci_min = *x;
  }
  return accepted(c, accept_rule::non_blank);
}
bool kw_lambda_max(arg_call& c) {
  G(c).snci_max = c.value;
  if (!is_blank(c.value)) {
    const std::optional<double> x = read_real(c.value, 4);
    if (!x) error_code(420);
    G(c).nci_max = *x;
  }
  return accepted(c, accept_rule::non_blank);
}
bool kw_maxcp(arg_call& c) {
  const std::optional<long long> n = read_int(c.value, 6);
  if (!n) error_code(380);
  G(c).nmaxcp = *n < 1 ? 1 : clamp_to_int(*n);
  return accepted(c, accept_rule::non_blank);
}
bool kw_cut_atoms(arg_call& c) {
  const std::optional<std::string> list = read_atoms_dat();
  if (!list) {
    std::ostringstream notice;
    error_file_exist("atoms.dat", notice);
    if (!notice.str().empty()) fail_input(notice.str() + error_message(7), "atoms.dat");
  }
  c.value = list ? std::string(trim(*list)) : std::string();
  split_list(c.value, G(c).param_cut, sizecut, 7);
  check_atom_list(G(c).param_cut, 7);
  G(c).okcut = true;
  return accepted(c, accept_rule::non_blank);
}
bool kw_select_domain(arg_call& c) {
  split_list(c.value, G(c).param_atoms, sizeatom, 9);
  G(c).okselect_domain = true;
  return true;
}
bool kw_react(arg_call& c) {
  c.supermolecule.filereact = c.value;
  G(c).okreac = true;
  return accepted(c, accept_rule::file);
}
bool kw_react_dd(arg_call& c) {
  c.supermolecule.filereact = c.value;
  G(c).okreacdd = true;
  return accepted(c, accept_rule::file);
}

// Keyword with its value starting right after it.
constexpr keyword kv(std::string_view name, handler fn) { return {name, false, name.size(), fn}; }
// Keyword without a value.
constexpr keyword flag(std::string_view name, handler fn) { return {name, false, std::string_view::npos, fn}; }
// Keyword without a value that must be the whole word.
constexpr keyword whole(std::string_view name, handler fn) { return {name, true, std::string_view::npos, fn}; }

// The 83 keywords in the order they are tested. No keyword is the beginning of
// another, so a word matches at most one.
constexpr std::array<keyword, 83> keywords = {{
    kv("input:", kw_input),
    kv("molecule:", kw_molecule),
    kv("wfn:", kw_wfn),
    kv("wfx:", kw_wfx),
    kv("algo:", kw_algo),
    kv("pop:", kw_pop),
    kv("sizegrid:", kw_sizegrid),
    kv("sizebox:", kw_sizebox),
    kv("level:", kw_level),
    kv("output:", kw_output),
    kv("function:", kw_function),
    kv("cp:", kw_cp),
    kv("th_assign:", kw_th_assign),
    kv("th_radius:", kw_th_radius),
    kv("th_cp:", kw_th_cp),
    kv("MO:", kw_mo),
    kv("val:", kw_val),
    kv("plot:", kw_plot),
    kv("delta:", kw_delta),
    kv("deltaH:", kw_delta_h),
    kv("deltaL:", kw_delta_l),
    kv("deltaAH:", kw_delta_ah),
    kv("deltaBH:", kw_delta_bh),
    kv("deltaAL:", kw_delta_al),
    kv("deltaBL:", kw_delta_bl),
    kv("quadrature:", kw_quadrature),
    kv("dist_cp:", kw_dist_cp),
    kv("atom_dist:", kw_atom_dist),
    kv("periodic:", kw_periodic),
    kv("grad:", kw_grad),
    kv("int:", kw_int),
    flag("num_gradient", kw_num_gradient),
    flag("vfast", kw_vfast),
    flag("write_rho", kw_write_rho),
    flag("descriptor", kw_descriptor),
    kv("proc:", kw_proc),
    kv("rho_file:", kw_rho_file),
    kv("bas_file:", kw_bas_file),
    kv("refine:", kw_refine),
    kv("contrib:", kw_contrib),
    kv("bas:", kw_bas),
    kv("pseudo:", kw_pseudo),
    kv("move:", kw_move),
    kv("writewfn:", kw_writewfn),
    flag("readldm", kw_readldm),
    flag("corrected_qtaim", kw_corrected_qtaim),
    whole("formal", kw_formal),
    kv("listldm:", kw_listldm),
    flag("disablecp", kw_disablecp),
    whole("circular", kw_circular),
    kv("acc_int:", kw_acc_int),
    kv("mode:", kw_mode),
    kv("merge:", kw_merge),
    flag("print", kw_print),
    flag("noh", kw_noh),
    kv("fukui:", kw_fukui),
    kv("energy:", kw_energy),
    kv("steep_grad:", kw_steep_grad),
    kv("CAR:", kw_car),
    {"source", false, 7, kw_source},  // value after "source" and one character
    flag("vmd", kw_vmd),
    flag("gnuplot", kw_gnuplot),
    flag("mathematica", kw_mathematica),
    flag("nassign", kw_nassign),
    flag("ML", kw_ml),
    flag("only_grid", kw_only_grid),
    flag("notimer", kw_notimer),
    whole("quiet", kw_quiet),
    flag("timer", kw_timer),
    {"iqa", false, 4, kw_iqa},  // value after "iqa" and one character
    kv("scaled:", kw_scaled),
    kv("option-iqa:", kw_option_iqa),
    kv("two-electron:", kw_two_electron),
    kv("xc:", kw_xc),
    kv("gaussian:", kw_gaussian),
    kv("MA:", kw_ma),
    kv("lambda_min:", kw_lambda_min),
    kv("lambda_max:", kw_lambda_max),
    kv("maxcp:", kw_maxcp),
    flag("cut_atoms", kw_cut_atoms),
    kv("select_domain:", kw_select_domain),
    kv("react:", kw_react),
    kv("react_dd:", kw_react_dd),
}};

bool matches(const keyword& k, std::string_view word) {
  if (word.substr(0, k.name.size()) != k.name) return false;
  if (k.whole_word) return word.size() == k.name.size() || word[k.name.size()] == ' ';
  return true;
}

}  // namespace

void read_arg(std::string_view word, general_record& general, wfn_record& wfn, mgrid_record& mgrid,
              supermolecule_record& supermolecule, driver_settings& ds, console& screen) {
  refuse_control_characters(word);
  arg_call c{word, {}, general, wfn, mgrid, supermolecule, ds, screen, {}};
  const keyword* found = nullptr;
  for (const keyword& k : keywords) {
    if (matches(k, word)) {
      found = &k;
      break;
    }
  }

  bool ok = false;
  std::size_t value_start = 0;  // 1-based position of the value, 0 for none
  if (found != nullptr) {
    if (found->value_at != std::string_view::npos) {
      value_start = found->value_at + 1;
      c.value = std::string(trim(word.substr(std::min(found->value_at, word.size()))));
    }
    ok = found->fn(c);
  }

  if (!ok) {
    const std::string notice = c.notices.str();
    std::string text = notice + " ERROR: Bad or Missing argument\n";
    if (value_start > 2)
      text += " ERROR: Missing argument found in the command-line: " + std::string(word.substr(0, value_start - 2)) + "\n";
    // A named input file that is missing is an input error (exit status 2).
    if (!notice.empty() && !is_blank(c.value)) fail_input(text, c.value);
    fail(text);
  }
  if (general.okval) general.okrho2 = true;
}

}  // namespace quorvin
