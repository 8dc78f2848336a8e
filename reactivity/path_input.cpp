// Input, names and output lines shared by the two path modes.
#include "reactivity/path_input.hpp"

#include <omp.h>

#include <climits>
#include <cmath>

#include "grid/memory_log.hpp"
#include "numerics/elements.hpp"
#include "numerics/file_check.hpp"
#include "numerics/text.hpp"
#include "reactivity/react_gnuplot.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"
#include "state/wfn.hpp"

namespace quorvin {
namespace {

std::string cut80(std::string s) {
  if (s.size() > 80) s.resize(80);
  return s;
}

// Groups smaller than this are read without counting the values the file holds first: their
// arrays are small whatever the file says.
constexpr std::size_t counted_group = 4096;

// The most values that the text can give a group: every item separated by blanks, tabs, commas
// or line ends counts one, a repeat count r*v counts r, and every comma one more (an empty value
// between two commas). Quoted texts holding blanks count more than one: an upper bound.
unsigned long long values_in(std::string_view text) {
  const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; };
  constexpr unsigned long long cap = 1ULL << 62;
  unsigned long long n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (separator(text[i])) {
      if (text[i] == ',') ++n;
      ++i;
      continue;
    }
    const std::size_t b = i;
    while (i < text.size() && !separator(text[i])) ++i;
    const std::string_view item = text.substr(b, i - b);
    unsigned long long r = 0;
    std::size_t k = 0;
    while (k < item.size() && item[k] >= '0' && item[k] <= '9')
      r = std::min(r * 10 + static_cast<unsigned>(item[k++] - '0'), cap);
    n += k > 0 && k < item.size() && item[k] == '*' ? r : 1;
    if (n >= cap) return cap;
  }
  return n;
}

}  // namespace

path_reader::path_reader(std::string file, const std::string& cannot_open)
    : file_(std::move(file)), reader_(stream_) {
  switch (read_input_file(file_, text_)) {
    case read_status::ok: break;
    case read_status::not_regular: fail_input(not_regular_file_text(file_), file_);
    default: fail_input(cannot_open, file_);
  }
  lines_ = count_lines(text_);
  stream_.str(text_);
}

void path_reader::need_values(std::size_t n, std::string_view what) {
  if (n < counted_group) return;
  const std::streampos at = stream_.tellg();
  const std::size_t from = at < 0 ? text_.size() : static_cast<std::size_t>(at);
  if (n > values_in(std::string_view(text_).substr(std::min(from, text_.size()))))
    fail_input(" ERROR: the file " + file_ + " ends before " + std::string(what) + " (" +
                   fmt_i(static_cast<long long>(n), 0) + " values after line " + fmt_i(reader_.line_number(), 0) + ")\n",
               file_, reader_.line_number());
}

void path_reader::need_lines(double lines, long long count, std::string_view what) const {
  // Few lines are left to the reads themselves, which name the group that is missing.
  if (lines < static_cast<double>(counted_group)) return;
  const long long left = static_cast<long long>(lines_) - reader_.line_number();
  if (lines > static_cast<double>(left))
    fail_input(" ERROR: the file " + file_ + " ends before " + std::string(what) + ": " + fmt_i(count, 0) +
                   " of them take at least " + fmt_i(static_cast<long long>(std::min(lines, 9e18)), 0) +
                   " lines, and " + fmt_i(std::max(left, 0LL), 0) + " follow line " +
                   fmt_i(reader_.line_number(), 0) + "\n",
               file_, reader_.line_number());
}

void path_reader::failed(std::string_view what) const {
  const std::string line = fmt_i(reader_.line_number(), 0);
  if (reader_.at_end())
    fail_input(" ERROR: the file " + file_ + " ends before " + std::string(what) + " (line " + line + ")\n", file_,
               reader_.line_number());
  fail_input(" ERROR: " + file_ + ", line " + line + ": \"" + reader_.bad_item() + "\" cannot be read as " +
                 std::string(what) + "\n",
             file_, reader_.line_number(), reader_.bad_item());
}

void path_reader::refuse(const std::string& why, const std::string& token) const {
  fail_input(" ERROR: " + file_ + ": " + why + "\n", file_, reader_.line_number(), token);
}

std::vector<int> path_reader::ints(std::size_t n, std::string_view what) {
  need_values(n, what);
  std::vector<long long> v;
  if (!reader_.read_ints(n, v)) failed(what);
  std::vector<int> out(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (v[k] > INT_MAX || v[k] < INT_MIN)
      fail_input(" ERROR: " + file_ + ", line " + fmt_i(reader_.line_number(), 0) + ": the value " + fmt_i(v[k], 0) +
                     " of " + std::string(what) + " is out of range\n",
                 file_, reader_.line_number());
    out[k] = static_cast<int>(v[k]);
  }
  return out;
}

void path_reader::reals(std::size_t n, std::vector<double>& values, std::string_view what, double limit) {
  if (values.size() < n) need_values(n, what);
  if (!reader_.read_reals(n, values)) failed(what);
  for (const double v : values)
    if (!(std::fabs(v) <= limit))
      fail_input(" ERROR: " + file_ + ", line " + fmt_i(reader_.line_number(), 0) + ": the value" +
                     fmt_es(v, 12, 4) + " of " + std::string(what) + " lies beyond" + fmt_es(limit, 10, 2) + "\n",
                 file_, reader_.line_number());
}

std::vector<std::string> path_reader::texts(std::size_t n, std::size_t width, std::string_view what) {
  std::vector<std::string> items;
  this->items(n, items, what);
  for (std::string& s : items) s = std::string(trim(std::string_view(s).substr(0, width)));
  return items;
}

void path_reader::items(std::size_t n, std::vector<std::string>& items, std::string_view what) {
  if (items.size() < n) need_values(n, what);
  if (!reader_.read_items(n, items)) failed(what);
}

void path_reader::skip_line(std::string_view what) {
  std::vector<std::string> none;
  if (!reader_.read_items(0, none)) failed(what);
}

void check_path_memory(const path_reader& in, long long natoms, long long nmol, long long ngto, int threads) {
  const auto a = static_cast<double>(natoms), n = static_cast<double>(nmol), g = static_cast<double>(ngto);
  // Atoms with their header groups and positions, primitives with their groups, orbitals with
  // their groups and their real and complex coefficients; per structure the overlap and
  // nuclear-attraction matrices (one per thread while they are summed) and the orbital matrices
  // of the IEP held at once (reactivity/iep.cpp): the orbital overlaps and attractions, the
  // coupling h, the overlaps without their diagonal, the three products, the orthogonalised
  // coupling, the eigenvalues, the eigenvectors and the solver's copy, and one more while a
  // product is formed: twelve of them (2,000 orbitals: 392 MB at the peak).
  const double bytes = a * (sizeof(atom) + 160.0) + g * (sizeof(cgto) + 40.0) + n * (sizeof(mo) + 32.0 + 24.0 * g) +
                       g * g * 8.0 * (2.0 + std::max(threads, 1)) + n * n * 96.0;
  check_memory_plan(bytes, "the wavefunction of the path file " + in.file(), 0, threads);
}

path_header read_path_counts(path_reader& in, bool basis) {
  path_header h;
  const std::vector<int> first = in.ints(2, "the numbers of structures and reactants (two integers)");
  h.nbstructure = std::max(first[0], 0);
  h.nreactant = std::max(first[1], 0);
  const auto counts = [&](const char* what, std::vector<int>& per_reactant) {
    per_reactant = in.ints(static_cast<std::size_t>(h.nreactant), what);
    long long sum = 0;
    for (int& c : per_reactant) sum += (c = std::max(c, 0));
    if (sum > INT_MAX) in.refuse(std::string("the sum of ") + what + " is out of range");
    return static_cast<int>(sum);
  };
  h.natoms = counts("the atoms of each reactant", h.number_atom);
  h.nmol = counts("the orbitals of each reactant", h.number_mol);
  h.ngto = counts("the primitives of each reactant", h.number_gto);
  // Reactant codes, symbols and charges of the atoms and reactant codes of the orbitals; with the
  // basis, the atoms, types and exponents of the primitives and the occupations and energies of
  // the orbitals.
  const auto a = static_cast<std::size_t>(h.natoms), n = static_cast<std::size_t>(h.nmol),
             g = static_cast<std::size_t>(h.ngto);
  in.need_values(3 * a + n + (basis ? 3 * g + 2 * n : 0),
                 "the groups of its " + fmt_i(h.natoms, 0) + " atoms, " + fmt_i(h.nmol, 0) + " orbitals" +
                     (basis ? " and " + fmt_i(h.ngto, 0) + " primitives" : std::string()));
  return h;
}

void read_path_atoms(path_reader& in, path_header& h) {
  const auto a = static_cast<std::size_t>(h.natoms);
  h.at_code = in.ints(a, "the reactant of each atom (integers)");
  in.skip_line("the line after the reactants of the atoms");
  h.mo_code = in.ints(static_cast<std::size_t>(h.nmol), "the reactant of each orbital (integers)");
  in.skip_line("the line after the reactants of the orbitals");
  h.symbols = in.texts(a, 2, "the element symbols");
  in.skip_line("the line after the element symbols");
  h.charges.assign(a, 0.0);
  in.reals(a, h.charges, "the nuclear charges");
  in.skip_line("the line after the nuclear charges");
  for (std::size_t i = 0; i < a; ++i) {
    const double z = std::trunc(h.charges[i]);
    if (z < 0.0 || z > 103.0)
      in.refuse("atom " + fmt_i(static_cast<long long>(i) + 1, 0) + " has the nuclear charge " +
                fmt_f(h.charges[i], 0, 4) + ", which is no element (0 to 103)");
  }
}

void fill_path_atoms(const path_header& h, general_record& general) {
  general.natoms = h.natoms;
  general.atoms.assign(static_cast<std::size_t>(h.natoms), atom{});
  for (std::size_t i = 0; i < general.atoms.size(); ++i) {
    atom& a = general.atoms[i];
    a.name = h.symbols[i];
    a.charge = h.charges[i];
    a.z = static_cast<int>(std::trunc(a.charge));
    a.zeff_core = static_cast<double>(a.z);
    a.mass = static_cast<double>(massatom(a.z));
  }
}

path_names path_output_names(const std::string& filereact, const std::string& outfile) {
  const int keep = std::max(longstr(filereact) - 4, 0);
  const std::string base = filereact.substr(0, static_cast<std::size_t>(keep));
  path_names n;
  n.report = cut80(is_blank(outfile) ? base + ".pop" : std::string(rtrim(outfile)));
  n.data = cut80(base + "_out.dat");
  n.script = cut80(base + "_out.gnu");
  return n;
}

void check_path_outputs(const path_names& names, const std::vector<std::string>& inputs) {
  const std::string* outputs[3] = {&names.report, &names.data, &names.script};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j)
      if (same_file(*outputs[i], *outputs[j]))
        fail(" ERROR: the output files " + *outputs[i] + " and " + *outputs[j] + " have the same name\n");
    for (const std::string& input : inputs)
      if (same_file(*outputs[i], input))
        fail(" ERROR: the output file " + *outputs[i] + " would replace the input file " + input + "\n");
  }
}

std::string path_count_lines(const path_header& h) {
  return format("(i4,' molecular orbitals/2c-spinors')", {static_cast<long long>(h.nmol)}) +
         format("(i4,' primitive functions')", {static_cast<long long>(h.ngto)}) +
         format("(i4,' atomic centres')", {static_cast<long long>(h.natoms)});
}

std::string path_count_report(const path_header& h) {
  return format("(i4,' Structures')", {static_cast<long long>(h.nbstructure)}) +
         format("(i4,' Reactants')", {static_cast<long long>(h.nreactant)}) + "\n" + path_count_lines(h);
}

std::string path_data_text(const std::vector<double>& energy, const std::vector<double>& iep) {
  const layout line("(i8,1x,f20.8,f20.8)");
  std::string t;
  for (std::size_t s = 0; s < energy.size(); ++s)
    t += line.format({static_cast<long long>(s) + 1, energy[s], iep[s]});
  return t;
}

void path_closing(const path_names& names, double start, console& screen) {
  screen.always(" Normalized values written in file : " + pad_field(names.data, 80) + "\n");
  screen.always(" Results written in file           : " + pad_field(names.report, 80) + "\n");
  write_react_gnuplot(names.script, names.data, screen);
  screen.always("Grid OpenMP Walltime elapsed" + fmt_f(omp_get_wtime() - start, 12, 3) + " s\n");
}

}  // namespace quorvin
