// Pipek-Mezey orbital localisation over primitives.
#include "numerics/pipek_mezey.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvin {

namespace {

using index_t = std::size_t;

// An integer right-aligned in 12 columns, as a list-directed write puts it.
std::string list_directed_int(int v) {
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  std::string digits(buf, end);
  return std::string(digits.size() < 12 ? 12 - digits.size() : 0, ' ') + digits;
}

// Rotation of the pair (i, j) of the working copy c (ngto x nmol) and of the
// accumulated rotation u (nmol x nmol); adds |p_ij| to delta when it rotates.
void pipek_mezey_rotation(std::vector<double>& c, std::vector<double>& u, int ngto, int nmol, int i,
                          int j, double& delta) {
  const index_t ci = static_cast<index_t>(i) * ngto, cj = static_cast<index_t>(j) * ngto;
  double pij = 0.0;
  for (int k = 0; k < ngto; ++k) {
    const double a = c[ci + k], b = c[cj + k];
    pij += a * b * (a * a - b * b);
  }
  if (std::fabs(pij) < 1e-10) return;
  const double theta = std::atan(2.0 * pij) / 4.0;
  const double cs = std::cos(theta), sn = std::sin(theta);
  auto rotate = [cs, sn](double* x, double* y, int n) {
    for (int k = 0; k < n; ++k) {
      const double a = x[k], b = y[k];
      x[k] = cs * a + sn * b;
      y[k] = cs * b - sn * a;
    }
  };
  rotate(&c[ci], &c[cj], ngto);
  const index_t ui = static_cast<index_t>(i) * nmol, uj = static_cast<index_t>(j) * nmol;
  rotate(&u[ui], &u[uj], nmol);
  // Each rotated column of the working copy is brought back to unit length.
  for (const index_t col : {ci, cj}) {
    double ss = 0.0;
    for (int k = 0; k < ngto; ++k) ss += c[col + k] * c[col + k];
    if (ss > 1e-20) {
      const double len = std::sqrt(ss);
      for (int k = 0; k < ngto; ++k) c[col + k] /= len;
    }
  }
  delta += std::fabs(pij);
}

}  // namespace

void normalize_orbitals(std::span<double> c, std::span<const double> s, int ngto, int nmol,
                        std::ostream& out) {
  for (int i = 0; i < nmol; ++i) {
    const index_t col = static_cast<index_t>(i) * ngto;
    double ni = 0.0;
    for (int k = 0; k < ngto; ++k) {
      double sk = 0.0;  // (s c_i)_k
      for (int j = 0; j < ngto; ++j) sk += s[static_cast<index_t>(k) * ngto + j] * c[col + j];
      ni += c[col + k] * sk;
    }
    if (ni > 1e-20) {
      const double f = std::sqrt(ni);
      for (int k = 0; k < ngto; ++k) c[col + k] /= f;
    } else {
      // List-directed line: the integer in 12 columns, a blank before the last text.
      out << " \u26a0 Avertissement : Orbitale " << list_directed_int(i + 1)
          << "  a une norme proche de z\u00e9ro !\n";
    }
  }
}

int pipek_mezey(std::span<const double> c_deloc, int ngto, int nmol, std::span<double> c_loc,
                std::span<const double> s, std::ostream& out) {
  if (ngto <= 0 || nmol <= 0) return 0;
  const index_t size = static_cast<index_t>(ngto) * nmol;
  if (c_deloc.size() < size || c_loc.size() < size ||
      s.size() < static_cast<index_t>(ngto) * ngto)
    throw std::invalid_argument("pipek_mezey: arrays shorter than the orders");

  std::vector<double> c(c_deloc.begin(), c_deloc.begin() + size);
  std::vector<double> u(static_cast<index_t>(nmol) * nmol, 0.0);
  for (int i = 0; i < nmol; ++i) u[static_cast<index_t>(i) * (nmol + 1)] = 1.0;

  int iter = 0;
  if (nmol > 1) {
    for (;;) {
      double delta = 0.0;
      for (int i = 0; i < nmol - 1; ++i)
        for (int j = i + 1; j < nmol; ++j) pipek_mezey_rotation(c, u, ngto, nmol, i, j, delta);
      ++iter;
      if (delta < 1e-10 || iter >= 101) break;
    }
  }

  // c_loc = c_deloc U (c_deloc may share storage with c_loc: work from the copy).
  std::vector<double> result(size, 0.0);
  for (int j = 0; j < nmol; ++j)
    for (int l = 0; l < nmol; ++l) {
      const double ulj = u[static_cast<index_t>(j) * nmol + l];
      if (ulj == 0.0) continue;
      for (int k = 0; k < ngto; ++k)
        result[static_cast<index_t>(j) * ngto + k] += c_deloc[static_cast<index_t>(l) * ngto + k] * ulj;
    }
  std::copy(result.begin(), result.end(), c_loc.begin());
  normalize_orbitals(c_loc, s, ngto, nmol, out);
  return iter;
}

}  // namespace quorvin
