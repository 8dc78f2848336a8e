// VASP 5 CHGCAR/ELFCAR to cube conversion.
#include "grid/vasp.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/grid_text.hpp"
#include "numerics/elements.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/cube_writer.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

constexpr double rad_to_deg = 57.29577951308232;
constexpr double bohr3_to_angstrom3 = 0.14818458470076745;

// Lattice lines: the angles (degrees, `decimals` decimals), the edges and the volume (Angstrom).
std::string cell_lines(const cell_geometry& cell, int decimals) {
  std::string s = " " + field_head(cell.systeme, 11) + " cell detected\n Lattice parameters:\n";
  const std::pair<const char*, double> angles[] = {{"Alfa=", cell.alfa}, {"Beta=", cell.beta}, {"Gamma=", cell.gama}};
  for (const auto& [label, value] : angles) {
    s += fmt_a(label, 6) + " " + fmt_f(value * rad_to_deg, 7, decimals) + " Degree\n";
  }
  const std::pair<const char*, double> edges[] = {{"a=", cell.a}, {"b=", cell.b}, {"c=", cell.c}};
  for (const auto& [label, value] : edges) s += fmt_a(label, 2) + " " + fmt_f(value * ao, 9, 3) + " A\n";
  s += fmt_a("vcell=", 6) + " " + fmt_f(cell.vcell * bohr3_to_angstrom3, 9, 3) + " A**3\n";
  return s + " " + std::string(23, '*') + "\n";
}

// The atoms of the file (atomic number from the species symbol, hydrogen when unknown) and the
// species lines of the screen.
std::vector<atom> make_atoms(const vasp_data& d, std::string& screen) {
  std::vector<atom> atoms;
  atoms.reserve(d.positions.size());
  screen += " natoms=" + fmt_i(static_cast<long long>(d.positions.size()), 12) + "\n Atoms found:\n";
  for (std::size_t s = 0; s < d.species.size(); ++s) {
    int z = nuclear_charge(species_symbol(d.species[s]));
    if (z <= 0) z = 1;
    screen += fmt_i(d.counts[s], 3) + " " + field_head(nuclear_name(z), 2) + " atoms; Z=" + fmt_i(z, 2) + "\n";
    for (long long k = 0; k < d.counts[s]; ++k) {
      const vec3& x = d.positions[atoms.size()];
      atom a;
      a.z = z;
      a.charge = static_cast<double>(z);
      a.name = std::string(trim_space(nuclear_name(z)));
      a.xat = x[0];
      a.yat = x[1];
      a.zat = x[2];
      atoms.push_back(std::move(a));
    }
  }
  return atoms;
}

// Grid counts, fractional steps, step vectors and box (the bounding box of the cell's corners).
void set_grid(const vasp_data& d, general_record& g, mgrid_record& m) {
  m.npx = d.np[0];
  m.npy = d.np[1];
  m.npz = d.np[2];
  m.npxyz = static_cast<std::int64_t>(m.npx) * m.npy * m.npz;
  g.fxmin = g.fymin = g.fzmin = 0.0;
  g.fxmax = g.fymax = g.fzmax = 1.0;
  m.fdx = (g.fxmax - g.fxmin) / (m.npx + 1e-10);
  m.fdy = (g.fymax - g.fymin) / (m.npy + 1e-10);
  m.fdz = (g.fzmax - g.fzmin) / (m.npz + 1e-10);
  for (int c = 0; c < 3; ++c) {
    m.sx[c] = d.l[0][c] / m.npx;
    m.sy[c] = d.l[1][c] / m.npy;
    m.sz[c] = d.l[2][c] / m.npz;
  }
  vec3 lo{}, hi{};
  for (int corner = 1; corner < 8; ++corner) {
    const vec3 p = cell_point(d.l, {corner & 1 ? 1.0 : 0.0, corner & 2 ? 1.0 : 0.0, corner & 4 ? 1.0 : 0.0});
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  }
  g.xmin = lo[0], g.ymin = lo[1], g.zmin = lo[2];
  g.xmax = hi[0], g.ymax = hi[1], g.zmax = hi[2];
  g.xorigin = g.yorigin = g.zorigin = 0.0;
}

// Atom and box lines (Angstrom; atom coordinates with `decimals` decimals).
std::string position_lines(const general_record& g, int decimals) {
  std::string s = " Atomic coordinates and grid data (Angstrom):\n";
  for (std::size_t i = 0; i < g.atoms.size(); ++i) {
    const atom& a = g.atoms[i];
    s += fmt_i(static_cast<long long>(i) + 1, 3) + " " + field_head(nuclear_name(a.z), 2) + " " +
         fmt_f(a.xat * ao, 8, decimals) + fmt_f(a.yat * ao, 8, decimals) + fmt_f(a.zat * ao, 8, decimals) + "\n";
  }
  auto box_line = [](const char* const labels[3], const double v[3]) {
    std::string line;
    for (int c = 0; c < 3; ++c) line += fmt_a(labels[c], 6) + " " + fmt_f(v[c] * ao, 7, 3);
    return line + "\n";
  };
  const char* const min_labels[3] = {"xmin=", "ymin=", "zmin="};
  const char* const max_labels[3] = {"xmax=", "ymax=", "zmax="};
  const double lo[3] = {g.xmin, g.ymin, g.zmin}, hi[3] = {g.xmax, g.ymax, g.zmax};
  return s + box_line(min_labels, lo) + box_line(max_labels, hi);
}

// The cube values in grid order (k fastest) from the file's x-fastest values: each value times
// `factor`, then for rho and elf a value below 1e-10 set to 0 and for elf one above 1 set to 1.
// Returns the sum of the raw values. One thread per plane of constant i; the plane sums are added
// in plane order, so the result does not depend on the thread count.
double grid_order_values(const vasp_data& d, vasp_field field, double factor, int nthreads,
                         std::vector<double>& out) {
  const std::int64_t nx = d.np[0], ny = d.np[1], nz = d.np[2];
  out.resize(static_cast<std::size_t>(nx * ny * nz));
  std::vector<double> plane_sum(static_cast<std::size_t>(nx), 0.0);
  const double* in = d.values.data();
  const bool clamp_low = field != vasp_field::mep, clamp_high = field == vasp_field::elf;
#pragma omp parallel for num_threads(nthreads) schedule(dynamic)
  for (std::int64_t i = 0; i < nx; ++i) {
    double sum = 0.0;
    double* o = out.data() + i * ny * nz;
    for (std::int64_t j = 0; j < ny; ++j) {
      for (std::int64_t k = 0; k < nz; ++k) {
        const double v = in[i + nx * (j + ny * k)];
        sum += v;
        double w = v * factor;
        if (clamp_low && w < 1e-10) w = 0.0;
        if (clamp_high && w > 1.0) w = 1.0;
        *o++ = w;
      }
    }
    plane_sum[static_cast<std::size_t>(i)] = sum;
  }
  double total = 0.0;
  for (double s : plane_sum) total += s;
  return total;
}

}  // namespace

std::optional<vasp_field> vasp_field_of(std::string_view word) {
  const std::string_view head = word.substr(0, 3);
  if (head == "rho") return vasp_field::rho;
  if (head == "elf") return vasp_field::elf;
  if (head == "mep") return vasp_field::mep;
  return std::nullopt;
}

void vasp_to_cube(general_record& g, mgrid_record& m, const vasp_data& d, vasp_field field,
                  const std::string& filecube, int decimals, console& screen) {
  const cell_geometry cell = make_cell(d.l);
  store_cell(cell, m);
  m.acell = d.acell;
  std::string text = cell_lines(cell, decimals);
  g.atoms = make_atoms(d, text);
  g.natoms = static_cast<int>(g.atoms.size());
  set_grid(d, g, m);
  text += position_lines(g, decimals);

  std::vector<double> out;
  const double factor = field == vasp_field::rho ? 1.0 / (m.vcell + 1e-10) : 1.0;
  const double sum = grid_order_values(d, field, factor, std::max(1, g.nbproc), out);
  if (field == vasp_field::rho) {
    // The mean of the raw values: the electron count of the cell for a CHGCAR.
    text += fmt_a("indicative total density: ", 28) + fmt_f(sum * (m.fdx * m.fdy * m.fdz), 12, 2) + "\n";
  }
  screen.always(text);

  g.filecube = filecube;
  report_file no_report;  // the conversion has no report: its lines are skipped
  writecube(g, m, no_report, screen, filecube, std::span<const double>(out));
}

void vtocube(general_record& g, mgrid_record& m, int natype, std::string_view typecalc,
             const std::string& inputfile, console& screen) {
  screen.always(" READ CHGCAR/ELFCAR DATA AND CONVERT TO CUBE FILES\n " + std::string(49, '=') + "\n");
  const auto field = vasp_field_of(typecalc);
  if (!field) fail(std::string(function_error));
  if (natype <= 0) fail(std::string(ntype_error));
  const std::string name(trim_space(inputfile));
  const vasp_data d = read_vasp(name, natype, car_bad_format);
  vasp_to_cube(g, m, d, *field, name + ".cube", 2, screen);
  screen.always(" NORMAL TERMINATION\n " + std::string(18, '=') + "\n");
}

}  // namespace quorvin
