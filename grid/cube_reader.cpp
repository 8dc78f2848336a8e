// Gaussian cube input: field cube, density cube and their consistency check.
#include "grid/cube_reader.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <system_error>
#include <vector>

#include "grid/cube_line_check.hpp"
#include "grid/grid_model.hpp"
#include "grid/grid_text.hpp"
#include "grid/memory_log.hpp"
#include "grid/text_scan.hpp"
#include "numerics/elements.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using grid_text::read_real;

// Data lines checked for their format before the values are read.
constexpr int checked_lines = 100;

struct cube_atom {
  int z = 0;
  double charge = 0.0;
  double x = 0.0, y = 0.0, zc = 0.0;
};

// What the header of a cube file declares.
struct cube_header {
  int natoms = 0;                         // number of atom lines
  std::array<double, 3> origin{};         // bohr
  std::array<int, 3> n{};                 // node counts
  std::array<std::array<double, 3>, 3> axis{};  // step vectors (bohr)
  std::vector<cube_atom> atoms;           // positions in bohr
  std::uint64_t data_offset = 0;          // first byte after the header
  long data_line = 0;                     // line of the first value
};


// An integer item (an integral real such as "8.0" is accepted too).
bool read_integer(std::string_view t, long long& v) {
  if (auto i = parse_int(t)) {
    v = *i;
    return true;
  }
  double d;
  if (!read_real(t, d) || d != std::floor(d) || std::fabs(d) > 2.0e9) return false;
  v = static_cast<long long>(d);
  return true;
}

[[noreturn]] void bad_header(const std::string& name, long line, const std::string& what,
                             std::string_view token = {}) {
  fail_input(" ERROR: cube file bad format. CHECK your cube file\n " + name + ", line " + fmt_i(line, 0) + ": " +
                 what + "\n",
             name, line, std::string(token));
}

// Reads the header (title lines, grid, atoms, orbital line) and leaves the file at the first value.
cube_header read_header(text_file& f, const std::string& name) {
  std::string line;
  if (!f.read_line(line) || !f.read_line(line)) fail_input(" ERROR: empty file\n", name);
  cube_header h;

  long ln = f.line_number();
  if (!f.read_line(line)) bad_header(name, ln, "the file ends before the grid description");
  auto items = split_blanks(line);
  long long natoms_raw = 0;
  if (items.size() < 4 || !read_integer(items[0], natoms_raw) || !read_real(items[1], h.origin[0]) ||
      !read_real(items[2], h.origin[1]) || !read_real(items[3], h.origin[2])) {
    bad_header(name, ln, "atom count and origin x, y, z expected", line);
  }
  if (items.size() >= 5) {
    long long nval = 0;
    if (read_integer(items[4], nval) && nval != 1) {
      bad_header(name, ln, "cubes with " + fmt_i(nval, 0) + " values per node are not supported", line);
    }
  }
  if (std::llabs(natoms_raw) > 1000000) bad_header(name, ln, "atom count out of range", items[0]);

  std::array<long long, 3> counts{};
  for (int a = 0; a < 3; ++a) {
    ln = f.line_number();
    if (!f.read_line(line)) bad_header(name, ln, "the file ends before the grid description");
    items = split_blanks(line);
    if (items.size() < 4 || !read_integer(items[0], counts[a]) || !read_real(items[1], h.axis[a][0]) ||
        !read_real(items[2], h.axis[a][1]) || !read_real(items[3], h.axis[a][2])) {
      bad_header(name, ln, "node count and step vector expected", line);
    }
    if (counts[a] == 0 || std::llabs(counts[a]) > std::numeric_limits<std::int32_t>::max()) {
      bad_header(name, ln, "node count out of range", items[0]);
    }
  }
  // Negative counts: the header and atoms are in Angstrom (all three counts share the sign).
  const bool angstrom = counts[0] < 0;
  if ((counts[1] < 0) != angstrom || (counts[2] < 0) != angstrom) {
    bad_header(name, ln, "node counts of mixed signs");
  }
  // Larger grids than this cannot be held by any file the reader is given.
  if (static_cast<long double>(std::llabs(counts[0])) * std::llabs(counts[1]) * std::llabs(counts[2]) > 1e15L) {
    bad_header(name, ln, "node counts out of range");
  }
  const double to_bohr = angstrom ? 1.0 / ao : 1.0;
  for (int a = 0; a < 3; ++a) {
    h.n[a] = static_cast<int>(std::llabs(counts[a]));
    for (double& v : h.axis[a]) v *= to_bohr;
    h.origin[a] *= to_bohr;
  }
  // Origin and steps of a molecule's box (numerics/input_limits.hpp).
  for (int a = 0; a < 3; ++a) {
    bool sane = std::fabs(h.origin[a]) <= max_nuclear_coordinate;
    for (double v : h.axis[a]) sane = sane && std::fabs(v) <= max_nuclear_coordinate;
    if (!sane) bad_header(name, ln, "origin or step vector out of range");
  }

  h.natoms = static_cast<int>(std::llabs(natoms_raw));
  h.atoms.reserve(static_cast<std::size_t>(std::min(h.natoms, 100000)));
  for (int i = 0; i < h.natoms; ++i) {
    ln = f.line_number();
    if (!f.read_line(line)) bad_header(name, ln, "the file ends in the atom lines");
    items = split_blanks(line);
    cube_atom at;
    long long z = 0;
    if (items.size() < 5 || !read_integer(items[0], z) || !read_real(items[1], at.charge) ||
        !read_real(items[2], at.x) || !read_real(items[3], at.y) || !read_real(items[4], at.zc)) {
      bad_header(name, ln, "atomic number, charge and x, y, z expected", line);
    }
    if (z < 0 || z > 103) bad_header(name, ln, "atomic number out of range 0..103", items[0]);
    at.z = static_cast<int>(z);
    at.x *= to_bohr;
    at.y *= to_bohr;
    at.zc *= to_bohr;
    if (!(std::fabs(at.x) <= max_nuclear_coordinate && std::fabs(at.y) <= max_nuclear_coordinate &&
          std::fabs(at.zc) <= max_nuclear_coordinate)) {
      bad_header(name, ln, "atom position out of range", line);
    }
    h.atoms.push_back(at);
  }

  if (natoms_raw < 0) {
    // Orbital cube: the orbital count and the orbital numbers follow the atoms.
    ln = f.line_number();
    if (!f.read_line(line)) bad_header(name, ln, "the file ends before the orbital line");
    items = split_blanks(line);
    long long nmo = 0;
    if (items.empty() || !read_integer(items[0], nmo) || nmo < 1) {
      bad_header(name, ln, "orbital count expected after the atoms of an orbital cube", line);
    }
    if (nmo != 1) {
      bad_header(name, ln, "cubes with " + fmt_i(nmo, 0) + " orbitals are not supported (one orbital per file)",
                 line);
    }
    if (items.size() < 2) {
      ln = f.line_number();
      if (!f.read_line(line) || split_blanks(line).empty()) bad_header(name, ln, "orbital number expected");
    }
  }
  h.data_offset = f.offset();
  h.data_line = f.line_number();
  return h;
}

// Data-line check of the first value lines, then back to the first value.
void check_data_lines(text_file& f, const cube_header& h) {
  std::string line;
  for (int i = 0; i < checked_lines; ++i) {
    const long ln = f.line_number();
    if (!f.read_line(line)) break;
    test_cube_format(ln, line);
  }
  f.seek(h.data_offset, h.data_line);
}

// Reads exactly n values into out; ends the run on a bad token (a value beyond max_grid_value
// included), too few or too many values. short_message builds the message for too few values
// from the count read.
template <class Short>
void read_values(text_file& f, const std::string& name, float* out, std::int64_t n, Short&& short_message) {
  const auto r = f.scan_values(out, n, max_grid_value);
  if (r.bad) {
    fail_input(" ERROR: bad value in cube file " + name + ", line " + fmt_i(r.line, 0) + ": " + r.token + "\n", name,
               r.line, r.token);
  }
  if (r.count < n) fail_input(short_message(r.count), name, f.line_number());
  if (f.more_tokens()) {
    fail_input(" ERROR: UNEXPECTED DATA NUMBER: " + name + " holds more values than the " + fmt_i(n, 0) +
                   " grid nodes\n",
               name, f.line_number());
  }
}

// Every value takes at least one character and one separator: the size of the file tells that it
// cannot hold n values before anything is allocated or read.
bool cannot_hold(const text_file& f, const cube_header& h, std::int64_t n) {
  const std::uint64_t left = f.size() > h.data_offset ? f.size() - h.data_offset : 0;
  return static_cast<std::uint64_t>(n) > left / 2 + 1;
}

std::string short_field_message(const std::string& name, const mgrid_record& m, std::int64_t count) {
  // First node (1-based) of the z-column in which the values ran out.
  const std::int64_t column_start = (count / m.npz) * m.npz + 1;
  return " ERROR: UNEXPECTED DATA NUMBER LINE : " + fmt_i(column_start, 0) + "\n " + name + " holds " +
         fmt_i(count, 0) + " values for " + fmt_i(m.npxyz, 0) + " grid nodes\n";
}

// Counts the values of a file that is too small for the grid (for the message only).
std::int64_t count_values(text_file& f, std::int64_t limit) {
  std::vector<float> chunk(1 << 16);
  std::int64_t total = 0;
  while (total < limit) {
    const auto r = f.scan_values(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    total += r.count;
    if (r.bad || r.count < static_cast<std::int64_t>(chunk.size())) break;
  }
  return total;
}

std::string missing_file_message(const std::string& name) {
  return " File " + pad_field(name, 40) + " does not exist\n";
}

// Opens the cube `name` as a regular file: a missing one ends the run with `missing`, a
// directory, FIFO or device with the not-a-regular-file message, a file that cannot be opened
// (no read permission) with " ERROR: <name> cannot be opened".
void open_cube(text_file& f, const std::string& name, const std::string& missing) {
  const input_kind kind = input_file_kind(name);
  if (kind == input_kind::not_regular) fail_input(not_regular_file_text(name), name);
  if (kind == input_kind::missing) fail_input(missing, name);
  if (!f.open(name)) fail_input(cannot_open_file_text(name), name);
}

bool same_geometry(const cube_header& h, const general_record& g, const mgrid_record& m) {
  if (h.n[0] != m.npx || h.n[1] != m.npy || h.n[2] != m.npz) return false;
  constexpr double tol = 1e-3;  // bohr; cube headers carry six decimals
  const double o[3] = {g.xorigin, g.yorigin, g.zorigin};
  const std::array<double, 3>* s[3] = {&m.sx, &m.sy, &m.sz};
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(h.origin[a] - o[a]) > tol) return false;
    for (int c = 0; c < 3; ++c) {
      if (std::fabs(h.axis[a][c] - (*s[a])[c]) > tol) return false;
    }
  }
  return true;
}

std::string different_size_message(const general_record& g) {
  return std::string(" ERROR: ELF cube file and electron density cube file have a different size.\n") +
         (g.noquiet ? "\n" : "");
}

// Element symbol of an atomic number with the first letter in upper and the second in lower case.
std::string symbol_of(int z) {
  std::string s(trim_space(nuclear_name(z)));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(s[i]))
                                    : std::tolower(static_cast<unsigned char>(s[i])));
  }
  return s;
}

// Sum of the atomic numbers of `atoms`.
template <class Atoms>
long long atomic_number_sum(const Atoms& atoms) {
  long long z = 0;
  for (const auto& a : atoms) z += a.z;
  return z;
}

// Ends the run (status 1, the message at the end of the report first) when the density cube `name`
// holds more electrons than its atoms can: more than twice the sum of their atomic numbers, plus
// two (the charge column of a cube is not always filled, so the charge of an ion is not known; a
// cube of valence or pseudo densities holds fewer). `electrons` is the sum of the stored node
// values times the node volume, the integral the numerical populations divide among the basins;
// `protons` the larger of the atomic-number sums of the cube's atom lines and of the run's atoms;
// a cube without atoms (a model density) is not compared.
void check_density_electrons(const std::string& name, double electrons, long long protons, std::ostream* report) {
  if (protons <= 0) return;  // no atoms (or only ghost centres) to hold the density to
  const long long most = 2 * protons + 2;
  if (!(electrons > static_cast<double>(most))) return;
  const std::string fault = " ERROR: the density cube " + name + " integrates to " + count_text(electrons) +
                            " electrons, more than the " + fmt_i(most, 0) +
                            " its atoms can hold (twice the sum of their atomic numbers, " + fmt_i(protons, 0) +
                            ", plus 2): the input holds values out of range, and the run has no results.\n";
  if (report) *report << fault << std::flush;
  fail(fault);
}

}  // namespace

void error_grid(const general_record& g, const mgrid_record& m, const std::string& filerho, console& screen) {
  const std::string name(trim_space(filerho));
  if (name.empty()) return;
  const input_kind kind = input_file_kind(name);
  if (kind == input_kind::not_regular) fail_input(not_regular_file_text(name), name);
  if (kind == input_kind::missing) fail_input("File: " + name + " does not exist\n", name);
  std::error_code ec;
  if (std::filesystem::equivalent(name, std::string(trim_space(g.filecube)), ec) && !ec) {
    screen.always(" WARNING: cube file already open. Input File and RHO_FILE have to be different.\n");
    return;
  }
  text_file f;
  if (!f.open(name)) fail_input(" ERROR: the density cube file " + name + " cannot be opened\n", name);
  const cube_header h = read_header(f, name);
  if (h.natoms != g.natoms || !same_geometry(h, g, m)) fail_input(different_size_message(g), name);
}

pseudo_atoms read_cube_field(general_record& g, mgrid_record& m, const std::string& filerho,
                             std::ostream* report, console& screen, memory_log& memory,
                             const std::function<void(const std::string&)>& check_plan) {
  const std::string name(trim_space(g.filecube));
  text_file f;
  open_cube(f, name, missing_file_message(name));

  // Title lines, then the reading line.
  {
    std::string line;
    if (!f.read_line(line) || !f.read_line(line)) fail_input(" ERROR: empty file\n", name);
    f.seek(0, 1);
  }
  // The name stands in an 80-column field; a longer name is written whole.
  const std::string reading =
      fmt_a("Read data from cube file:", 26) + " " + (name.size() < 80 ? field_head(name, 80) : name) + "\n";
  if (report) *report << reading;
  screen.say(reading);

  const cube_header h = read_header(f, name);
  const std::int64_t npxyz = static_cast<std::int64_t>(h.n[0]) * h.n[1] * h.n[2];
  if (m.save_npxyz > 0 && npxyz != m.save_npxyz) {
    fail(" ERROR: grid specifications of the cube file does not match the current command-line.\n");
  }
  m.npx = h.n[0];
  m.npy = h.n[1];
  m.npz = h.n[2];
  m.npxyz = npxyz;
  m.sx = h.axis[0];
  m.sy = h.axis[1];
  m.sz = h.axis[2];
  g.xorigin = h.origin[0];
  g.yorigin = h.origin[1];
  g.zorigin = h.origin[2];
  g.natoms = h.natoms;

  error_grid(g, m, filerho, screen);
  cell_specifications(g, m, screen);
  // A file too small for its grid is refused before the grid arrays are allocated.
  if (cannot_hold(f, h, npxyz)) {
    f.seek(h.data_offset, h.data_line);
    fail_input(short_field_message(name, m, count_values(f, npxyz)), name);
  }
  const std::string grid = "the grid of " + fmt_i(npxyz, 0) + " nodes of " + name;
  if (check_plan)
    check_plan(grid);
  else
    check_memory_plan(grid_memory_plan(g, m), grid, 0, g.nbproc);
  initial_grid(g, m, screen, memory);

  // Atoms: one more than one step outside the grid (in node-index units) is dropped.
  std::vector<atom> kept;
  kept.reserve(h.atoms.size());
  pseudo_atoms list;
  for (std::size_t i = 0; i < h.atoms.size(); ++i) {
    const cube_atom& c = h.atoms[i];
    const auto f3 = x_to_index(g, m, c.x, c.y, c.zc);
    const int np[3] = {m.npx, m.npy, m.npz};
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && f3[a] >= -1.0 && f3[a] <= np[a] + 1.0;
    if (!inside) {
      screen.always(" ERROR: Atom: " + fmt_i(static_cast<long long>(i) + 1, 0) + " found outside the cell\n");
      continue;
    }
    atom a;
    a.z = c.z;
    a.xat = c.x;
    a.yat = c.y;
    a.zat = c.zc;
    a.charge = static_cast<double>(c.z);
    a.name = symbol_of(c.z);
    atom_defaults(g, a, static_cast<int>(kept.size()), 0.0001, list);
    kept.push_back(std::move(a));
  }
  g.atoms = std::move(kept);
  g.natoms = static_cast<int>(g.atoms.size());

  check_data_lines(f, h);
  read_values(f, name, m.grf.data(), npxyz,
              [&](std::int64_t count) { return short_field_message(name, m, count); });

  // grf = value + 1e-10; a negative result becomes 0 (not for the MEP); cond = sum of the values.
  // Per-plane partial sums added in plane order: the same cond for any thread count.
  g.cond = 0.0;
  screen.say(" READ FUNCTION.\n");
  std::vector<double> plane_sum(static_cast<std::size_t>(m.npx), 0.0);
  const std::int64_t plane = static_cast<std::int64_t>(m.npy) * m.npz;
  const bool keep_negative = g.okmep;
  float* grf = m.grf.data();
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic)
  for (int i = 0; i < m.npx; ++i) {
    double s = 0.0;
    for (std::int64_t n = i * plane; n < (i + 1) * plane; ++n) {
      const float v = static_cast<float>(static_cast<double>(grf[n]) + 1e-10);
      if (v < 0.0f && !keep_negative) {
        grf[n] = 0.0f;
      } else {
        grf[n] = v;
        s += v;
      }
    }
    plane_sum[static_cast<std::size_t>(i)] = s;
  }
  for (double s : plane_sum) g.cond += s;
  // A density field is held to its atoms before anything is done with it (other fields, ELF,
  // potentials, orbitals, have no electron count).
  if (g.okrho) check_density_electrons(name, g.cond * m.dv, atomic_number_sum(h.atoms), report);
  return list;
}

void read_rho_grid(general_record& g, mgrid_record& m, const std::string& fcube, std::ostream* report,
                   console& screen, memory_log& memory) {
  const std::string name(trim_space(fcube));
  screen.say(" READ DENSITY GRID\n");
  g.condrho = 0.0;
  text_file f;
  open_cube(f, name, missing_file_message(name));
  const cube_header h = read_header(f, name);
  if (!same_geometry(h, g, m)) fail_input(different_size_message(g), name);
  const std::int64_t npxyz = m.npxyz;
  auto short_message = [&](std::int64_t count) {
    return " ERROR: UNEXPECTED DATA NUMBER\n " + name + " holds " + fmt_i(count, 0) + " values for " +
           fmt_i(npxyz, 0) + " grid nodes\n";
  };
  if (cannot_hold(f, h, npxyz)) fail_input(short_message(count_values(f, npxyz)), name);
  allocate_logged(memory, m.grho, npxyz, "grho", 4);
  check_data_lines(f, h);
  read_values(f, name, m.grho.data(), npxyz, short_message);

  std::vector<double> plane_sum(static_cast<std::size_t>(m.npx), 0.0);
  const std::int64_t plane = static_cast<std::int64_t>(m.npy) * m.npz;
  float* grho = m.grho.data();
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic)
  for (int i = 0; i < m.npx; ++i) {
    double s = 0.0;
    for (std::int64_t n = i * plane; n < (i + 1) * plane; ++n) {
      if (grho[n] < 0.0f) grho[n] = 0.0f;
      else s += grho[n];
    }
    plane_sum[static_cast<std::size_t>(i)] = s;
  }
  for (double s : plane_sum) g.condrho += s;
  check_density_electrons(name, g.condrho * m.dv,
                          std::max(atomic_number_sum(h.atoms), atomic_number_sum(g.atoms)), report);

  const std::string line = fmt_a("Condensation of the electron density:", 40) + " " + fmt_f(g.condrho * m.dv, 15, 3) + "\n";
  screen.say("\n");
  if (report) *report << "\n";
  screen.always(line);
  if (report) *report << line;
  screen.say("\n");
  if (report) *report << "\n";
}

}  // namespace quorvin
