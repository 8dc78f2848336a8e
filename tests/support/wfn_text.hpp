#pragma once
// Wavefunction files made by the tests, in the .wfn layout that Gaussian writes: the title, the
// counts, one line per nucleus, the centre and type assignments, the exponents and, per orbital,
// its occupation, energy and coefficients, then the energy line. The primitives are not
// normalised: the coefficients carry the normalisation (s_normalisation, p_normalisation).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"

namespace quorvin::test {

struct wfn_nucleus {
  std::string symbol;  // "H", "Kr"
  double charge = 1.0;
  double x = 0.0, y = 0.0, z = 0.0;  // bohr
};

struct wfn_primitive {
  int centre = 1;  // 1-based
  int type = 1;    // 1 s; 2, 3, 4 x, y, z
  double exponent = 1.0;
};

struct wfn_orbital {
  double occupation = 2.0;
  double energy = 0.0;
  std::vector<double> coefficients;  // one per primitive
};

// Normalisation factors of exp(-a r^2) and of x exp(-a r^2).
inline double s_normalisation(double a) { return std::pow(2.0 * a / std::acos(-1.0), 0.75); }
inline double p_normalisation(double a) { return s_normalisation(a) * 2.0 * std::sqrt(a); }

inline std::string wfn_text(const std::string& title, const std::vector<wfn_nucleus>& nuclei,
                            const std::vector<wfn_primitive>& primitives, const std::vector<wfn_orbital>& orbitals,
                            double energy) {
  const std::size_t np = primitives.size();
  std::string t = title + "\n";
  t += "GAUSSIAN" + fmt_i(static_cast<long long>(orbitals.size()), 15) + " MOL ORBITALS" +
       fmt_i(static_cast<long long>(np), 7) + " PRIMITIVES" + fmt_i(static_cast<long long>(nuclei.size()), 9) +
       " NUCLEI\n";
  for (std::size_t i = 0; i < nuclei.size(); ++i) {
    const wfn_nucleus& n = nuclei[i];
    const long long k = static_cast<long long>(i + 1);
    t += "  " + n.symbol + fmt_i(k, 6 - static_cast<int>(n.symbol.size())) + "    (CENTRE" + fmt_i(k, 3) + ") " +
         fmt_f(n.x, 12, 8) + fmt_f(n.y, 12, 8) + fmt_f(n.z, 12, 8) + "  CHARGE =" + fmt_f(n.charge, 5, 1) + "\n";
  }
  const auto int_block = [&](std::string head, auto value) {
    head.resize(20, ' ');
    for (std::size_t i = 0; i < np; i += 20) {
      t += i == 0 ? head : std::string(20, ' ');
      for (std::size_t k = i; k < std::min(np, i + 20); ++k) t += fmt_i(value(primitives[k]), 3);
      t += "\n";
    }
  };
  int_block("CENTRE ASSIGNMENTS", [](const wfn_primitive& p) { return p.centre; });
  int_block("TYPE ASSIGNMENTS", [](const wfn_primitive& p) { return p.type; });
  for (std::size_t i = 0; i < np; i += 5) {
    t += "EXPONENTS ";
    for (std::size_t k = i; k < std::min(np, i + 5); ++k) t += fmt_e(primitives[k].exponent, 14, 7, 1);
    t += "\n";
  }
  for (std::size_t m = 0; m < orbitals.size(); ++m) {
    const wfn_orbital& o = orbitals[m];
    t += "MO" + fmt_i(static_cast<long long>(m + 1), 3) + std::string(21, ' ') + "OCC NO =" + fmt_f(o.occupation, 13, 8) +
         " ORB. ENERGY =" + fmt_f(o.energy, 13, 8) + "\n";
    for (std::size_t i = 0; i < np; i += 5) {
      for (std::size_t k = i; k < std::min(np, i + 5); ++k)
        t += fmt_e(k < o.coefficients.size() ? o.coefficients[k] : 0.0, 16, 8, 1);
      t += "\n";
    }
  }
  t += "END DATA\n RHF      ENERGY = " + fmt_f(energy, 19, 10) + "   VIRIAL(-V/T)  =   2.00000000\n";
  return t;
}

}  // namespace quorvin::test
