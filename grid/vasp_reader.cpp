// Reader of VASP 5 CHGCAR/ELFCAR files.
#include "grid/vasp_reader.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "grid/grid_text.hpp"
#include "grid/text_scan.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using grid_text::read_real;

constexpr double angstrom_to_bohr = 1.8897266635103194;
// Grid counts the cube header (i5) can hold.
constexpr double max_grid_count = 99999.0;

// One file being read: its name, the bad-format heading of the calling program and the stream.
struct vasp_source {
  const std::string& name;
  std::string_view heading;
  text_file f;

  [[noreturn]] void bad_format(long line, const std::string& what) const {
    fail_input(std::string(heading) + "\n " + name + ", line " + fmt_i(line, 0) + ": " + what + "\n", name, line);
  }

  [[noreturn]] static void bad_ntype(const std::string& detail) { fail(std::string(ntype_error) + detail); }

  // The next line; the file ending first is a bad format naming `what`.
  std::string line(const std::string& what) {
    std::string text;
    const long ln = f.line_number();
    if (!f.read_line(text)) bad_format(ln, "the file ends before the " + what);
    return text;
  }

  // A line of at least three reals; the rest of the line is ignored.
  vec3 vector(const std::string& what) {
    const long ln = f.line_number();
    const std::string text = line(what);
    const auto items = split_blanks(text);
    vec3 v{};
    if (items.size() < 3 || !read_real(items[0], v[0]) || !read_real(items[1], v[1]) || !read_real(items[2], v[2])) {
      bad_format(ln, "three numbers expected for the " + what);
    }
    return v;
  }
};

// True when every item of `items` is a number.
bool all_numbers(const std::vector<std::string_view>& items) {
  double v = 0.0;
  for (auto t : items) {
    if (!read_real(t, v)) return false;
  }
  return !items.empty();
}

// Scale (bohr per file unit) of the lattice vectors: the scale factor times the Angstrom
// length, or, for a negative factor, the length that gives the cell the volume -acell A^3.
double lattice_scale(double acell, const lattice& raw) {
  if (acell > 0.0) return acell * angstrom_to_bohr;
  const double det = raw[0][0] * (raw[1][1] * raw[2][2] - raw[1][2] * raw[2][1]) -
                     raw[0][1] * (raw[1][0] * raw[2][2] - raw[1][2] * raw[2][0]) +
                     raw[0][2] * (raw[1][0] * raw[2][1] - raw[1][1] * raw[2][0]);
  if (!(std::fabs(det) > 0.0)) return 0.0;  // degenerate vectors: refused as such
  return std::cbrt(-acell / std::fabs(det)) * angstrom_to_bohr;
}

// Volume of the cell spanned by l (bohr^3).
double cell_volume(const lattice& l) {
  return std::fabs(l[0][0] * (l[1][1] * l[2][2] - l[1][2] * l[2][1]) -
                   l[0][1] * (l[1][0] * l[2][2] - l[1][2] * l[2][0]) +
                   l[0][2] * (l[1][0] * l[2][1] - l[1][1] * l[2][0]));
}

// The grid-count line of a further block: the three counts of the first block alone on the line.
bool grid_line(const std::vector<std::string_view>& items, const std::array<int, 3>& np) {
  if (items.size() != 3) return false;
  for (int a = 0; a < 3; ++a) {
    const auto v = parse_int(items[static_cast<std::size_t>(a)]);
    if (!v || *v != np[static_cast<std::size_t>(a)]) return false;
  }
  return true;
}

// What follows the values of the first block in the files VASP writes: nothing, an
// "augmentation occupancies" section, or the magnetic moments of the atoms (one number per
// atom; three per atom in non-collinear files) followed by the grid-count line of the next
// block. Anything else, above all more lines of values, means that the grid counts disagree
// with the values. Returns the line of the fault, 0 when the tail is one of these.
long tail_fault(text_file& f, const std::array<int, 3>& np, std::size_t natoms) {
  std::string text;
  std::size_t numbers = 0;
  long first = 0;  // line of the first number after the block
  while (true) {
    const long ln = f.line_number();
    if (!f.read_line(text)) return first;
    const auto items = split_blanks(text);
    if (items.empty()) continue;
    if (numbers == 0) {
      std::string head(items[0].substr(0, 12));
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (head == "augmentation") return 0;
    }
    if (grid_line(items, np)) return numbers == 0 || numbers == natoms || numbers == 3 * natoms ? 0 : first;
    if (!all_numbers(items)) return first != 0 ? first : ln;
    if (first == 0) first = ln;
    numbers += items.size();
    if (numbers > 3 * natoms) return first;
  }
}

}  // namespace

std::string species_symbol(std::string_view word) {
  std::string s(word.substr(0, 1));
  if (word.size() > 1 && std::islower(static_cast<unsigned char>(word[1]))) s += word[1];
  return field_head(s, 2);
}

vasp_data read_vasp(const std::string& name, int ntype, std::string_view bad_format) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(name, ec);
  if (name.empty() || !fs::exists(status)) {
    fail_input((name.size() > 15 ? name : field_head(name, 15)) + "  file not found\n", name);
  }
  if (!fs::is_regular_file(status)) fail_input(" ERROR: " + name + " is not a regular file\n", name);
  vasp_source in{name, bad_format, {}};
  text_file& f = in.f;
  if (!f.open(name)) fail_input(cannot_open_file_text(name), name);
  vasp_data d;

  // ---- cell ----
  in.line("title");
  {
    const long ln = f.line_number();
    const std::string text = in.line("scale factor");
    const auto items = split_blanks(text);
    if (items.empty() || !read_real(items[0], d.acell) || d.acell == 0.0) in.bad_format(ln, "scale factor expected");
  }
  lattice raw;
  raw[0] = in.vector("first lattice vector");
  raw[1] = in.vector("second lattice vector");
  raw[2] = in.vector("third lattice vector");
  const double scale = lattice_scale(d.acell, raw);
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) d.l[i][c] = raw[i][c] * scale;
  }
  if (const std::string fault = lattice_fault(d.l); !fault.empty()) in.bad_format(3, fault);

  // ---- species and counts ----
  long ln = f.line_number();
  std::string text = in.line("species names");
  for (auto w : split_blanks(text)) d.species.emplace_back(w);
  if (!d.species.empty() && parse_int(d.species[0])) {
    in.bad_format(ln, "species names expected (VASP 5 layout); VASP 4 files without them are not supported");
  }
  if (static_cast<int>(d.species.size()) != ntype) {
    in.bad_ntype(" " + name + " lists " + fmt_i(static_cast<long long>(d.species.size()), 0) + " atom types\n");
  }
  ln = f.line_number();
  if (!f.read_line(text)) in.bad_ntype(" " + name + ": the file ends before the atom counts\n");
  for (auto w : split_blanks(text)) {
    const auto c = parse_int(w);
    if (!c || *c <= 0 || *c > 10000000) in.bad_ntype(" " + name + ", line " + fmt_i(ln, 0) + ": bad atom count\n");
    d.counts.push_back(*c);
  }
  if (static_cast<int>(d.counts.size()) != ntype) {
    in.bad_ntype(" " + name + " gives " + fmt_i(static_cast<long long>(d.counts.size()), 0) + " atom counts for " +
                 fmt_i(ntype, 0) + " atom types\n");
  }
  long long natoms = 0;
  for (long long c : d.counts) natoms += c;
  // Each position line takes at least six characters.
  if (static_cast<std::uint64_t>(natoms) * 6 > f.size()) in.bad_format(ln, "more atoms than the file can hold");

  // ---- positions ----
  std::string mode(trim_space(in.line("coordinate mode")));
  if (!mode.empty() && (mode[0] == 'S' || mode[0] == 's')) mode = std::string(trim_space(in.line("coordinate mode")));
  const bool cartesian = !mode.empty() && (mode[0] == 'C' || mode[0] == 'c' || mode[0] == 'K' || mode[0] == 'k');
  d.positions.reserve(static_cast<std::size_t>(natoms));
  for (long long k = 0; k < natoms; ++k) {
    ln = f.line_number();
    const vec3 p = in.vector("atom position");
    vec3 x = cell_point(d.l, p);
    if (cartesian) {
      for (int c = 0; c < 3; ++c) x[c] = p[c] * scale;
    }
    for (double v : x) {
      if (!std::isfinite(v) || std::fabs(v) >= max_atom_coordinate) {
        in.bad_format(ln, "atom position beyond " + fmt_es(max_atom_coordinate, 9, 2) + " bohr");
      }
    }
    d.positions.push_back(x);
  }

  // ---- grid counts, alone on their line ----
  double dims[3];
  {
    const auto r = f.scan_values(dims, 3);
    ln = f.line_number();
    const bool alone = !r.bad && r.count == 3 && (!f.read_line(text) || split_blanks(text).empty());
    if (!alone) in.bad_ntype(" " + name + ", line " + fmt_i(ln, 0) + ": grid counts npx, npy, npz expected\n");
  }
  for (int a = 0; a < 3; ++a) {
    if (!(dims[a] >= 1.0 && dims[a] <= max_grid_count) || dims[a] != std::floor(dims[a])) {
      in.bad_ntype(" " + name + ", line " + fmt_i(ln, 0) + ": grid counts npx, npy, npz expected\n");
    }
    d.np[a] = static_cast<int>(dims[a]);
  }
  const std::int64_t npxyz = static_cast<std::int64_t>(d.np[0]) * d.np[1] * d.np[2];
  const std::string grid_size = fmt_i(d.np[0], 0) + " x " + fmt_i(d.np[1], 0) + " x " + fmt_i(d.np[2], 0);
  const std::uint64_t left = f.size() > f.offset() ? f.size() - f.offset() : 0;
  // Every value takes at least two characters.
  if (static_cast<std::uint64_t>(npxyz) > left / 2 + 1) {
    in.bad_format(ln, "the file is too short for " + grid_size + " grid values");
  }

  // ---- values ----
  d.values.resize(static_cast<std::size_t>(npxyz));
  // Values within max_grid_value, also once a density is divided by the cell volume: the cube
  // written from them is read again as input (numerics/input_limits.hpp).
  const double max_value = max_grid_value * std::min(1.0, cell_volume(d.l));
  const auto r = f.scan_values(d.values.data(), npxyz, max_value);
  if (r.bad) {
    double v = 0.0;
    if (read_real(r.token, v)) {
      in.bad_format(r.line, "grid value " + r.token + " beyond " + fmt_es(max_value, 9, 2));
    }
    in.bad_format(r.line, "grid value expected: " + r.token);
  }
  if (r.count < npxyz) {
    in.bad_format(f.line_number(), "the file ends after " + fmt_i(r.count, 0) + " of " + fmt_i(npxyz, 0) + " grid values");
  }
  // The values must end with their line, and what follows must be one of VASP's tails (not more
  // values): otherwise the grid counts disagree with the values and every value would be read
  // at a wrong node.
  long fault_line = f.line_number();
  bool aligned = !f.read_line(text) || split_blanks(text).empty();
  if (aligned) {
    fault_line = tail_fault(f, d.np, d.positions.size());
    aligned = fault_line == 0;
  }
  if (!aligned) {
    in.bad_format(fault_line, "the values do not end where the " + grid_size + " grid ends (grid counts and values disagree)");
  }
  return d;
}

}  // namespace quorvin
