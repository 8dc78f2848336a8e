// VASP 5 CHGCAR/ELFCAR to cube conversion.
#include "grid/vasp.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <system_error>
#include <vector>

#include "report/cube_writer.hpp"
#include "report/report_file.hpp"
#include "grid/grid_text.hpp"
#include "grid/text_scan.hpp"
#include "numerics/elements.hpp"
#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using grid_text::fixed_width;
using grid_text::int_text;
using grid_text::trim;
using grid_text::read_real;
using grid_text::split_blanks;
using vec3 = std::array<double, 3>;

constexpr double angstrom_to_bohr = 1.8897266635103194;
constexpr double rad_to_deg = 57.29577951308232;
constexpr double bohr3_to_angstrom3 = 0.14818458470076745;


double dot(const vec3& u, const vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

[[noreturn]] void bad_format(const std::string& name, long line, const std::string& what) {
  fail_input(" ERROR: Format not supported.\n " + name + ", line " + int_text(line) + ": " + what + "\n", name,
             line);
}

[[noreturn]] void bad_ntype(const std::string& detail) {
  fail(" ERROR: argument ntype\n == ntype (integer)   : Number of atom types\n" + detail);
}

// Element symbol of a species word: its first letter and a following lower-case letter
// ("Fe_pv" gives "Fe", "O" gives "O"), blank-padded to 2 characters.
std::string species_symbol(std::string_view word) {
  std::string s(word.substr(0, 1));
  if (word.size() > 1 && std::islower(static_cast<unsigned char>(word[1]))) s += word[1];
  return fixed_width(s, 2);
}

// Reads a line of at least `count` reals; the rest of the line is ignored.
vec3 read_vector(text_file& f, const std::string& name, const std::string& what) {
  std::string line;
  const long ln = f.line_number();
  if (!f.read_line(line)) bad_format(name, ln, "the file ends before the " + what);
  const auto items = split_blanks(line);
  vec3 v{};
  if (items.size() < 3 || !read_real(items[0], v[0]) || !read_real(items[1], v[1]) || !read_real(items[2], v[2])) {
    bad_format(name, ln, "three numbers expected for the " + what);
  }
  return v;
}

std::string lattice_system(double a, double b, const vec3& l3, double gama) {
  const bool right = gama >= 1.5690509975429023 && gama <= 1.5725416560468908;
  const bool hexagonal = gama >= 2.092649773141201 && gama <= 2.0961404316451895;
  if (right) {
    if (std::fabs(l3[0]) > 0.01) return "monoclinic";
    if (std::fabs(a - b) > 0.01) return "orthorombic";
    if (std::fabs(a - l3[2]) <= 0.01) return "cubic";
    return "tetragonal";
  }
  if (hexagonal) return "hexagonal";
  return std::fabs(a - b) > 0.01 ? "triclinic" : "rhombo";
}

}  // namespace

void vtocube(general_record& g, mgrid_record& m, int natype, std::string_view typecalc,
             const std::string& inputfile) {
  std::cout << " READ CHGCAR/ELFCAR DATA AND CONVERT TO CUBE FILES\n " << std::string(49, '=') << "\n";
  m.a = m.b = m.c = 0.0;
  m.alfa = m.beta = m.gama = 0.0;
  m.volume = 0.0;

  const std::string field = fixed_width(typecalc, 3);
  if (field != "rho" && field != "elf" && field != "mep") {
    fail(" ERROR: argument Function\n == Function (string) : rho/elf/mep\n");
  }
  const bool rho = field == "rho", elf = field == "elf";
  if (natype <= 0) bad_ntype("");
  g.xmin = g.ymin = g.zmin = g.xmax = g.ymax = g.zmax = 0.0;

  const std::string name = trim(inputfile);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) {
    fail_input((name.size() > 15 ? name : fixed_width(name, 15)) + "  file not found\n", name);
  }
  text_file f;
  if (!f.open(name)) fail_input((name.size() > 15 ? name : fixed_width(name, 15)) + "  file not found\n", name);
  const std::string filecube = name + ".cube";

  // ---- header ----
  std::string line;
  if (!f.read_line(line)) bad_format(name, 1, "empty file");
  long ln = f.line_number();
  if (!f.read_line(line)) bad_format(name, ln, "the file ends before the scale factor");
  {
    const auto items = split_blanks(line);
    if (items.empty() || !read_real(items[0], m.acell) || m.acell == 0.0) {
      bad_format(name, ln, "scale factor expected");
    }
  }
  vec3 raw[3];
  raw[0] = read_vector(f, name, "first lattice vector");
  raw[1] = read_vector(f, name, "second lattice vector");
  raw[2] = read_vector(f, name, "third lattice vector");

  ln = f.line_number();
  if (!f.read_line(line)) bad_format(name, ln, "the file ends before the species names");
  const auto species_words = split_blanks(line);
  std::vector<std::string> species;
  for (auto w : species_words) species.emplace_back(w);
  if (!species.empty() && parse_int(species[0])) {
    bad_format(name, ln, "species names expected (VASP 5 layout); VASP 4 files without them are not supported");
  }
  if (static_cast<int>(species.size()) != natype) {
    bad_ntype(" " + name + " lists " + int_text(static_cast<long long>(species.size())) + " atom types\n");
  }
  ln = f.line_number();
  if (!f.read_line(line)) bad_ntype(" " + name + ": the file ends before the atom counts\n");
  const auto count_words = split_blanks(line);
  std::vector<long long> counts;
  for (auto w : count_words) {
    const auto c = parse_int(w);
    if (!c || *c <= 0 || *c > 10000000) bad_ntype(" " + name + ", line " + int_text(ln) + ": bad atom count\n");
    counts.push_back(*c);
  }
  if (static_cast<int>(counts.size()) != natype) {
    bad_ntype(" " + name + " gives " + int_text(static_cast<long long>(counts.size())) + " atom counts for " +
              int_text(natype) + " atom types\n");
  }
  long long natoms = 0;
  for (long long c : counts) natoms += c;
  // Each position line takes at least six characters.
  if (natoms > 10000000 || static_cast<std::uint64_t>(natoms) * 6 > f.size()) {
    bad_format(name, ln, "more atoms than the file can hold");
  }

  ln = f.line_number();
  if (!f.read_line(line)) bad_format(name, ln, "the file ends before the coordinate mode");
  std::string mode = trim(line);
  if (!mode.empty() && (mode[0] == 'S' || mode[0] == 's')) {
    ln = f.line_number();
    if (!f.read_line(line)) bad_format(name, ln, "the file ends before the coordinate mode");
    mode = trim(line);
  }
  const bool cartesian = !mode.empty() && (mode[0] == 'C' || mode[0] == 'c' || mode[0] == 'K' || mode[0] == 'k');

  // ---- cell ----
  double scale = m.acell * angstrom_to_bohr;
  if (m.acell < 0.0) {
    // A negative scale factor is the cell volume (Angstrom^3).
    const double det = raw[0][0] * (raw[1][1] * raw[2][2] - raw[1][2] * raw[2][1]) -
                       raw[0][1] * (raw[1][0] * raw[2][2] - raw[1][2] * raw[2][0]) +
                       raw[0][2] * (raw[1][0] * raw[2][1] - raw[1][1] * raw[2][0]);
    if (std::fabs(det) < 1e-12) bad_format(name, 3, "degenerate lattice vectors");
    scale = std::cbrt(-m.acell / std::fabs(det)) * angstrom_to_bohr;
  }
  vec3 l[3];
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) l[i][c] = raw[i][c] * scale;
  }
  m.a = std::sqrt(dot(l[0], l[0]));
  m.b = std::sqrt(dot(l[1], l[1]));
  m.c = std::sqrt(dot(l[2], l[2]));
  if (!(m.a > 1e-6 && m.b > 1e-6 && m.c > 1e-6) || !std::isfinite(m.a * m.b * m.c)) {
    bad_format(name, 3, "degenerate lattice vectors");
  }
  auto angle = [](double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)); };
  m.alfa = angle(dot(l[1], l[2]) / (m.b * m.c));
  m.beta = angle(dot(l[0], l[2]) / (m.c * m.a));
  m.gama = angle(dot(l[0], l[1]) / (m.a * m.b));
  m.systeme = lattice_system(m.a, m.b, l[2], m.gama);
  std::cout << " " << fixed_width(m.systeme, 11) << " cell detected\n";

  const double ca = std::cos(m.alfa), cb = std::cos(m.beta), cg = std::cos(m.gama), sg = std::sin(m.gama);
  m.volume = std::sqrt(std::max(0.0, 1.0 - cg * cg - ca * ca - cb * cb + 2.0 * ca * cb * cg));
  m.vcell = m.a * m.b * m.c * m.volume;
  if (!(m.volume > 1e-8) || sg < 1e-8) bad_format(name, 3, "degenerate lattice vectors");
  m.frac = {{{m.a, m.b * cg, m.c * cb}, {0.0, m.b * sg, m.c * (ca - cb * cg) / sg}, {0.0, 0.0, m.c * m.volume / sg}}};
  m.inv_frac = {{{1.0 / m.frac[0][0], -cg / (m.a * sg + 1e-10), (cg * ca - cb) / (m.volume * m.a * sg + 1e-10)},
                 {0.0, 1.0 / m.frac[1][1], (cb * cg - ca) / (m.volume * m.b * sg + 1e-10)},
                 {0.0, 0.0, sg / (m.c * m.volume + 1e-10)}}};
  for (auto& row : m.frac) {
    for (double& v : row) v += 1e-10;
  }
  for (auto& row : m.inv_frac) {
    for (double& v : row) v += 1e-10;
  }
  const double value_scale = rho ? 1.0 / (m.vcell + 1e-10) : 1.0;

  std::cout << " Lattice parameters:\n";
  std::cout << fmt_a("Alfa=", 6) << " " << fmt_f(m.alfa * rad_to_deg, 7, 2) << " " << fmt_a("Degree", 6) << "\n";
  std::cout << fmt_a("Beta=", 6) << " " << fmt_f(m.beta * rad_to_deg, 7, 2) << " " << fmt_a("Degree", 6) << "\n";
  std::cout << fmt_a("Gamma=", 6) << " " << fmt_f(m.gama * rad_to_deg, 7, 2) << " " << fmt_a("Degree", 6) << "\n";
  std::cout << fmt_a("a=", 2) << " " << fmt_f(m.a * ao, 9, 3) << " A\n";
  std::cout << fmt_a("b=", 2) << " " << fmt_f(m.b * ao, 9, 3) << " A\n";
  std::cout << fmt_a("c=", 2) << " " << fmt_f(m.c * ao, 9, 3) << " A\n";
  std::cout << fmt_a("vcell=", 6) << " " << fmt_f(m.vcell * bohr3_to_angstrom3, 9, 3) << " A**3\n";
  std::cout << " " << std::string(23, '*') << "\n";

  // ---- species and atoms ----
  std::cout << " natoms=" << fmt_i(natoms, 12) << "\n Atoms found:\n";
  std::vector<int> species_z;
  for (std::size_t s = 0; s < species.size(); ++s) {
    int z = nuclear_charge(species_symbol(species[s]));
    if (z <= 0) z = 1;
    species_z.push_back(z);
    std::cout << fmt_i(counts[s], 3) << " " << fixed_width(nuclear_name(z), 2) << " atoms; Z=" << fmt_i(z, 2) << "\n";
  }
  std::vector<atom> atoms;
  atoms.reserve(static_cast<std::size_t>(natoms));
  for (std::size_t s = 0; s < species.size(); ++s) {
    for (long long k = 0; k < counts[s]; ++k) {
      const vec3 p = read_vector(f, name, "atom position");
      atom a;
      a.z = species_z[s];
      a.charge = static_cast<double>(a.z);
      a.name = trim(nuclear_name(a.z));
      vec3 x{};
      for (int c = 0; c < 3; ++c) {
        x[c] = cartesian ? p[c] * scale : p[0] * l[0][c] + p[1] * l[1][c] + p[2] * l[2][c];
      }
      a.xat = x[0];
      a.yat = x[1];
      a.zat = x[2];
      atoms.push_back(std::move(a));
    }
  }
  g.fxmin = g.fymin = g.fzmin = 0.0;
  g.fxmax = g.fymax = g.fzmax = 1.0;

  // ---- grid ----
  double dims[3];
  {
    const auto r = f.scan_values(dims, 3);
    if (r.bad || r.count < 3) bad_format(name, f.line_number(), "grid counts npx, npy, npz expected");
  }
  int np[3];
  for (int a = 0; a < 3; ++a) {
    if (!(dims[a] >= 1.0 && dims[a] <= 2.0e9) || dims[a] != std::floor(dims[a])) {
      bad_format(name, f.line_number(), "grid counts npx, npy, npz expected");
    }
    np[a] = static_cast<int>(dims[a]);
  }
  const std::uint64_t left = f.size() > f.offset() ? f.size() - f.offset() : 0;
  const long double nodes = static_cast<long double>(np[0]) * np[1] * np[2];
  const std::int64_t npxyz = nodes > 1e15L ? std::int64_t{-1} : static_cast<std::int64_t>(np[0]) * np[1] * np[2];
  if (npxyz < 0 || static_cast<std::uint64_t>(npxyz) > left / 2 + 1) {
    bad_format(name, f.line_number(), "the file is too short for " + int_text(np[0]) + " x " + int_text(np[1]) + " x " +
                                              int_text(np[2]) + " grid values");
  }
  std::vector<double> cc(static_cast<std::size_t>(npxyz));
  {
    const auto r = f.scan_values(cc.data(), npxyz);
    if (r.bad) bad_format(name, r.line, "grid value expected: " + r.token);
    if (r.count < npxyz) {
      bad_format(name, f.line_number(),
                 "the file ends after " + int_text(r.count) + " of " + int_text(npxyz) + " grid values");
    }
  }

  m.fdx = std::fabs(g.fxmax - g.fxmin) / (np[0] + 1e-10);
  m.fdy = std::fabs(g.fymax - g.fymin) / (np[1] + 1e-10);
  m.fdz = std::fabs(g.fzmax - g.fzmin) / (np[2] + 1e-10);
  for (int c = 0; c < 3; ++c) {
    m.sx[c] = l[0][c] / np[0];
    m.sy[c] = l[1][c] / np[1];
    m.sz[c] = l[2][c] / np[2];
  }
  // Box: bounding box of the cell corners, in the frame of the lattice vectors.
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  for (int corner = 1; corner < 8; ++corner) {
    for (int c = 0; c < 3; ++c) {
      const double p = ((corner & 1) ? l[0][c] : 0.0) + ((corner & 2) ? l[1][c] : 0.0) + ((corner & 4) ? l[2][c] : 0.0);
      lo[c] = std::min(lo[c], p);
      hi[c] = std::max(hi[c], p);
    }
  }
  g.xmin = lo[0], g.ymin = lo[1], g.zmin = lo[2];
  g.xmax = hi[0], g.ymax = hi[1], g.zmax = hi[2];

  std::cout << " Atomic coordinates and grid data (Angstrom):\n";
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const atom& a = atoms[i];
    std::cout << fmt_i(static_cast<long long>(i) + 1, 3) << " " << fixed_width(nuclear_name(a.z), 2) << " "
              << fmt_f(a.xat * ao, 8, 2) << fmt_f(a.yat * ao, 8, 2) << fmt_f(a.zat * ao, 8, 2) << "\n";
  }
  std::cout << fmt_a("xmin=", 6) << " " << fmt_f(g.xmin * ao, 7, 3) << fmt_a("ymin=", 6) << " "
            << fmt_f(g.ymin * ao, 7, 3) << fmt_a("zmin=", 6) << " " << fmt_f(g.zmin * ao, 7, 3) << "\n";
  std::cout << fmt_a("xmax=", 6) << " " << fmt_f(g.xmax * ao, 7, 3) << fmt_a("ymax=", 6) << " "
            << fmt_f(g.ymax * ao, 7, 3) << fmt_a("zmax=", 6) << " " << fmt_f(g.zmax * ao, 7, 3) << "\n";
  g.atoms = std::move(atoms);
  g.natoms = static_cast<int>(g.atoms.size());

  // ---- conversion into grid order (k fastest) ----
  m.npx = np[0];
  m.npy = np[1];
  m.npz = np[2];
  m.npxyz = npxyz;
  std::vector<double> out(static_cast<std::size_t>(npxyz));
  const double cell_fraction = m.fdx * m.fdy * m.fdz;
  double total = 0.0;
  std::int64_t n = 0;
  for (int i = 0; i < np[0]; ++i) {
    for (int j = 0; j < np[1]; ++j) {
      for (int k = 0; k < np[2]; ++k, ++n) {
        const double v = cc[static_cast<std::size_t>(i + static_cast<std::int64_t>(np[0]) * (j + static_cast<std::int64_t>(np[1]) * k))];
        total += v * cell_fraction;
        double w = v * value_scale;
        if (!field.starts_with("mep")) {
          if (w < 1e-10) w = 0.0;
          if (elf && w > 1.0) w = 1.0;
        }
        out[static_cast<std::size_t>(n)] = w;
      }
    }
  }
  cc = {};
  if (rho) std::cout << fmt_a("indicative total density: ", 28) << fmt_f(total, 12, 2) << "\n";

  g.xorigin = g.yorigin = g.zorigin = 0.0;
  g.filecube = filecube;
  report_file no_report;  // the conversion runs before the report exists
  writecube(g, m, no_report, filecube, std::span<const double>(out));
  std::cout << " NORMAL TERMINATION\n " << std::string(18, '=') << "\n";
}

}  // namespace quorvin
