// Geometry of a periodic cell.
#include "grid/vasp_cell.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/formatted_io.hpp"

namespace quorvin {

namespace {

// Turns three lattice vectors into edges, angles, volume, a lattice system name and conversion
// matrices. lattice_fault has to pass first, because make_cell divides by the edges and by sin
// gama without checking them. make_cell gets the name from lattice_system, and store_cell then
// hands the result to the grid record. cell_point works on the vectors as given, so its points
// keep their orientation, while frac refers to the standard one.
double dot(const vec3& u, const vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

double determinant(const lattice& l) {
  return l[0][0] * (l[1][1] * l[2][2] - l[1][2] * l[2][1]) - l[0][1] * (l[1][0] * l[2][2] - l[1][2] * l[2][0]) +
         l[0][2] * (l[1][0] * l[2][1] - l[1][1] * l[2][0]);
}

}  // namespace

std::string lattice_fault(const lattice& l) {
  for (const vec3& v : l) {
    for (double x : v) {
      // Tested before the size limit, since a NaN compares false with >= and would slip through.
      if (!std::isfinite(x)) return "lattice vector component that is not a finite number";
      if (std::fabs(x) >= max_cell_component) {
        return "lattice vector component of " + fmt_es(x, 10, 3) + " bohr; the cube layout holds less than " +
               fmt_es(max_cell_component, 9, 2);
      }
    }
  }
  const double a = std::sqrt(dot(l[0], l[0])), b = std::sqrt(dot(l[1], l[1])), c = std::sqrt(dot(l[2], l[2]));
  // The volume test is relative to a b c, so it judges shape, not size: with edges of 10 bohr,
  // |det| must exceed 1e-5.
  if (!(a > 1e-6 && b > 1e-6 && c > 1e-6) || !(std::fabs(determinant(l)) > 1e-8 * a * b * c)) {
    return "degenerate lattice vectors (no cell volume)";
  }
  return {};
}

std::string lattice_system(double a, double b, const vec3& l3, double gama) {
  // Windows of 89.9..90.1 and 119.9..120.1 degrees, in radians.
  const bool right = gama >= 1.5690509975429023 && gama <= 1.5725416560468908;
  const bool hexagonal = gama >= 2.092649773141201 && gama <= 2.0961404316451895;
  if (right) {
    if (std::fabs(l3[0]) > 0.01) return "monoclinic";
    if (std::fabs(a - b) > 0.01) return "orthorombic";
    // Compares with the z component, not the length of l3: a = b = 5 with z = 5.005 is cubic, with
    // z = 5.02 tetragonal.
    if (std::fabs(a - l3[2]) <= 0.01) return "cubic";
    return "tetragonal";
  }
  if (hexagonal) return "hexagonal";
  return std::fabs(a - b) > 0.01 ? "triclinic" : "rhombo";
}

cell_geometry make_cell(const lattice& l) {
  cell_geometry cell;
  cell.l = l;
  cell.a = std::sqrt(dot(l[0], l[0]));
  cell.b = std::sqrt(dot(l[1], l[1]));
  cell.c = std::sqrt(dot(l[2], l[2]));
  // Rounding can push a cosine just past 1, where acos would return NaN.
  auto angle = [](double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)); };
  cell.alfa = angle(dot(l[1], l[2]) / (cell.b * cell.c));
  cell.beta = angle(dot(l[0], l[2]) / (cell.c * cell.a));
  cell.gama = angle(dot(l[0], l[1]) / (cell.a * cell.b));
  cell.systeme = lattice_system(cell.a, cell.b, l[2], cell.gama);

  const double ca = std::cos(cell.alfa), cb = std::cos(cell.beta), cg = std::cos(cell.gama);
  const double sg = std::sin(cell.gama);
  // Dimensionless factor: 1 for three right angles, sqrt(0.5) for three of 60 degrees. The max
  // keeps rounding in a flat cell from giving sqrt a negative argument.
  cell.volume = std::sqrt(std::max(0.0, 1.0 - cg * cg - ca * ca - cb * cb + 2.0 * ca * cb * cg));
  cell.vcell = cell.a * cell.b * cell.c * cell.volume;
  const double a = cell.a, b = cell.b, c = cell.c, v = cell.volume;
  cell.frac = {{{a, b * cg, c * cb}, {0.0, b * sg, c * (ca - cb * cg) / sg}, {0.0, 0.0, c * v / sg}}};
  cell.inv_frac = {{{1.0 / cell.frac[0][0], -cg / (a * sg + 1e-10), (cg * ca - cb) / (v * a * sg + 1e-10)},
                    {0.0, 1.0 / cell.frac[1][1], (cb * cg - ca) / (v * b * sg + 1e-10)},
                    {0.0, 0.0, sg / (c * v + 1e-10)}}};
  // Shifted only after inv_frac is built, which reads the diagonal of frac.
  for (auto* m : {&cell.frac, &cell.inv_frac}) {
    for (auto& row : *m) {
      for (double& x : row) x += 1e-10;
    }
  }
  return cell;
}

vec3 cell_point(const lattice& l, const vec3& f) {
  vec3 x{};
  for (int c = 0; c < 3; ++c) x[c] = f[0] * l[0][c] + f[1] * l[1][c] + f[2] * l[2][c];
  return x;
}

// The vectors cell.l are not copied.
void store_cell(const cell_geometry& cell, mgrid_record& m) {
  m.a = cell.a;
  m.b = cell.b;
  m.c = cell.c;
  m.alfa = cell.alfa;
  m.beta = cell.beta;
  m.gama = cell.gama;
  m.volume = cell.volume;
  m.vcell = cell.vcell;
  m.systeme = cell.systeme;
  m.frac = cell.frac;
  m.inv_frac = cell.inv_frac;
}

}  // namespace quorvin
