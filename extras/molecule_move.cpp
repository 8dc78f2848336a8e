// Translation of the molecule and rotation routines.
#include "extras/molecule_move.hpp"

#include <cmath>
#include <string>

#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Shifts the atoms by the translation stored in the wfn record, recomputes the centre of mass and
// lists the p groups, and supplies rotations for points and monomials. molecule_move drives the
// first part: move_values parses, the results go into the record, and findgroup reports at the
// end. The point rotation reads what that run leaves behind, namely the centre in the general
// record and the angles in radians and `order` in the wfn record. fill_t uses none of this state
// and turns in the opposite sense to rotate_point.
constexpr double degree = 0.017453292519943295;  // pi / 180

bool p_type(const wfn_record& w, const cgto& p) {
  // itype counts from 1, so this test guards the itype - 1 lookup; a primitive with an unknown
  // type simply counts as not p.
  if (p.itype < 1 || p.itype > static_cast<int>(w.ptype.size())) return false;
  const auto& t = w.ptype[static_cast<std::size_t>(p.itype - 1)];
  return t[0] + t[1] + t[2] == 1;
}

// The rotation by -theta about one axis (transpose of the right-handed one), applied to p.
std::array<double, 3> rotate_back(char axis, double theta, const std::array<double, 3>& p) {
  const double c = std::cos(theta), s = std::sin(theta);
  switch (axis) {
    case 'x': case 'X': return {p[0], c * p[1] + s * p[2], -s * p[1] + c * p[2]};
    case 'y': case 'Y': return {c * p[0] - s * p[2], p[1], s * p[0] + c * p[2]};
    case 'z': case 'Z': return {c * p[0] + s * p[1], -s * p[0] + c * p[1], p[2]};
    default: return p;
  }
}

// Rotates about the centre of mass: the point is taken relative to it, turned, and shifted back,
// so the centre itself stays fixed.
std::array<double, 3> moved(const general_record& g, const wfn_record& w, double xp, double yp, double zp) {
  const std::array<double, 3> r = rotate_point(w.tetax, w.tetay, w.tetaz, w.order, {xp - g.xcdm, yp - g.ycdm, zp - g.zcdm});
  return {r[0] + g.xcdm, r[1] + g.ycdm, r[2] + g.zcdm};
}

}  // namespace

std::optional<std::array<double, 6>> move_values(const std::vector<std::string>& items,
                                                 const std::array<double, 6>& current) {
  std::array<double, 6> read = current;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::string item = k < items.size() ? std::string(trim(items[k])) : "";
    if (item.empty()) continue;
    const std::optional<double> v = read_fixed_real(item, 3);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    read[k] = *v;
  }
  // Written as a negated <= so that NaN is refused too; a value kept from `current` has not passed
  // the finite test above. Angles have no range limit.
  for (std::size_t k = 0; k < 3; ++k)
    if (!(std::fabs(read[k]) <= max_nuclear_coordinate)) return std::nullopt;
  return read;
}

void molecule_move(general_record& g, wfn_record& w, console& screen) {
  // 1. The six values, all read before anything changes.
  double* const values[6] = {&w.tx, &w.ty, &w.tz, &w.tetax, &w.tetay, &w.tetaz};
  const auto read = move_values(w.param_rotate, {w.tx, w.ty, w.tz, w.tetax, w.tetay, w.tetaz});
  if (!read) fail(std::string(move_format_error));
  // A negative natoms becomes 0 before the cast, which would otherwise wrap to a huge count.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size());
  for (std::size_t i = 0; i < n; ++i) {
    const atom& a = g.atoms[i];
    // Two values within the limit can still add up beyond it, so the sum is tested for each atom,
    // in a pass of its own that ends before the first write.
    for (const double x : {a.xat + (*read)[0], a.yat + (*read)[1], a.zat + (*read)[2]})
      if (!(std::fabs(x) <= max_nuclear_coordinate))
        fail(" ERROR: move: takes atom " + fmt_i(static_cast<long long>(i) + 1, 0) + " beyond" +
             fmt_es(max_nuclear_coordinate, 10, 2) + " bohr from the origin\n");
  }
  for (std::size_t k = 0; k < 6; ++k) *values[k] = (*read)[k];
  // 2. Angles in radians; the rotation is not applied.
  w.order = "x00";
  // The record holds degrees up to here and radians afterwards, as rotate_point expects: 90
  // becomes 1.5708.
  w.tetax *= degree;
  w.tetay *= degree;
  w.tetaz *= degree;
  if (w.tetax != 0.0 || w.tetay != 0.0 || w.tetaz != 0.0)
    screen.always(" WARNING: the rotation angles of move: are not applied; the molecule is only translated.\n");
  // 3.-5. Translation and centre of mass.
  double mass = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    atom& a = g.atoms[i];
    a.xat += w.tx;
    a.yat += w.ty;
    a.zat += w.tz;
    mass += a.mass;
    sx += a.mass * a.xat;
    sy += a.mass * a.yat;
    sz += a.mass * a.zat;
  }
  // The 1e-10 keeps the quotient finite when all masses are zero; for a total mass of 12 it
  // changes the result by only about 1 part in 10^11.
  g.xcdm = n == 0 ? 0.0 : sx / (mass + 1e-10);
  g.ycdm = n == 0 ? 0.0 : sy / (mass + 1e-10);
  g.zcdm = n == 0 ? 0.0 : sz / (mass + 1e-10);
  // Called for the lines it shows; the returned group numbers are dropped.
  findgroup(w, screen);
}

std::vector<int> findgroup(const wfn_record& w, console& screen) {
  const std::size_t ngto = std::min(static_cast<std::size_t>(std::max(w.ngto, 0)), w.gtos.size());
  std::vector<int> group(ngto, 0);
  int last = 0;
  for (std::size_t mu = 0; mu < ngto; ++mu) {
    const cgto& p = w.gtos[mu];
    // p_type must come first, because type_of indexes ptype without a range check.
    if (!p_type(w, p) || group[mu] != 0) continue;
    group[mu] = ++last;
    bool taken[3] = {false, false, false};  // p types x, y, z already in the group
    auto type_of = [&w](const cgto& q) {
      const auto& t = w.ptype[static_cast<std::size_t>(q.itype - 1)];
      return t[0] == 1 ? 0 : (t[1] == 1 ? 1 : 2);
    };
    taken[type_of(p)] = true;
    for (std::size_t nu = mu + 1; nu < ngto; ++nu) {
      const cgto& q = w.gtos[nu];
      // Exponents are compared with the first member, not the latest one, so a group cannot drift
      // through a chain of close exponents.
      if (!p_type(w, q) || group[nu] != 0 || q.icent != p.icent || !(std::fabs(q.alfa - p.alfa) < 1e-5)) continue;
      // A repeated type stays at 0 and later opens a group of its own: px, py, pz, px on one atom
      // with one exponent give 1, 1, 1, 2.
      if (taken[type_of(q)]) continue;
      taken[type_of(q)] = true;
      group[nu] = last;
    }
  }
  // Unless the first orbital covers all ngto primitives, every coefficient is shown as 0.
  const bool coefficients = !w.mos.empty() && w.mos[0].cre.size() >= ngto;
  for (int i = 1; i <= last; ++i) {
    double t1c[3] = {0.0, 0.0, 0.0};
    int k = 0;
    for (std::size_t mu = 0; mu < ngto && k < 3; ++mu)
      if (group[mu] == i) t1c[k++] = coefficients ? w.mos[0].cre[mu] : 0.0;
    screen.say(fmt_list_line({1, i, t1c[0], t1c[1], t1c[2]}));
  }
  return group;
}

std::array<double, 3> rotate_point(double tetax, double tetay, double tetaz, std::string_view order,
                                   const std::array<double, 3>& p) {
  std::array<double, 3> r = p;
  // The rotation named by the last letter acts first.
  for (std::size_t k = order.size(); k-- > 0;) {
    const char a = order[k];
    // Other characters pick tetaz here, but rotate_back ignores the angle for them, so "x00" turns
    // about x alone.
    const double theta = (a == 'x' || a == 'X') ? tetax : ((a == 'y' || a == 'Y') ? tetay : tetaz);
    r = rotate_back(a, theta, r);
  }
  return r;
}

// Each of the three does the whole rotation and keeps one component.
double xmove(const general_record& g, const wfn_record& w, double xp, double yp, double zp) { return moved(g, w, xp, yp, zp)[0]; }
double ymove(const general_record& g, const wfn_record& w, double xp, double yp, double zp) { return moved(g, w, xp, yp, zp)[1]; }
double zmove(const general_record& g, const wfn_record& w, double xp, double yp, double zp) { return moved(g, w, xp, yp, zp)[2]; }

std::vector<double> fill_t(int deg, double theta, char axis) {
  if (deg < 1 || deg > 4) return {};
  // Monomials (a, b, c) of degree deg: descending power of x, then of y.
  std::vector<std::array<int, 3>> mono;
  // Degree 2 gives xx, xy, xz, yy, yz, zz; this order numbers both the rows and the columns of the
  // result.
  for (int a = deg; a >= 0; --a)
    for (int b = deg - a; b >= 0; --b) mono.push_back({a, b, deg - a - b});
  const std::size_t n = mono.size();
  // Rows of the right-handed rotation: x'_k = sum_j R[k][j] x_j.
  const double c = std::cos(theta), s = std::sin(theta);
  double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  switch (axis) {
    case 'x': case 'X': R[1][1] = c, R[1][2] = -s, R[2][1] = s, R[2][2] = c; break;
    case 'y': case 'Y': R[0][0] = c, R[0][2] = s, R[2][0] = -s, R[2][2] = c; break;
    case 'z': case 'Z': R[0][0] = c, R[0][1] = -s, R[1][0] = s, R[1][1] = c; break;
    default: break;
  }
  std::vector<double> t(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // Expand x'^a y'^b z'^c as a polynomial p[a][b][c] of the unrotated coordinates.
    double poly[5][5][5] = {};
    poly[0][0][0] = 1.0;
    // Number of factors multiplied in so far, which is also the degree of poly; the power of z is
    // therefore done - a - b.
    int done = 0;
    for (int k = 0; k < 3; ++k)
      for (int f = 0; f < mono[i][static_cast<std::size_t>(k)]; ++f, ++done) {
        double next[5][5][5] = {};
        for (int a = 0; a <= done; ++a)
          for (int b = 0; a + b <= done; ++b) {
            const double v = poly[a][b][done - a - b];
            if (v == 0.0) continue;
            // Multiplies by one factor R[k][0] x + R[k][1] y + R[k][2] z. With at most four
            // factors no index passes 4, which is why the arrays have five entries per axis. For
            // xy about z, (c x - s y)(s x + c y) gives the row cs, c^2 - s^2, 0, -cs, 0, 0.
            next[a + 1][b][done - a - b] += v * R[k][0];
            next[a][b + 1][done - a - b] += v * R[k][1];
            next[a][b][done - a - b + 1] += v * R[k][2];
          }
        std::copy(&next[0][0][0], &next[0][0][0] + 125, &poly[0][0][0]);
      }
    for (std::size_t j = 0; j < n; ++j) t[i * n + j] = poly[mono[j][0]][mono[j][1]][mono[j][2]];
  }
  return t;
}

}  // namespace quorvin
