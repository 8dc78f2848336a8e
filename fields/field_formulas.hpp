#pragma once
// Closing formulas of the fields, shared by the point evaluators (fields/) and the grid kernels
// (fieldgrid/): each takes the density sums already formed at a point and returns the field.
// Every formula is written once here, in the one order of operations the grid cubes are made
// with, so that a point value and a grid value of the same sums agree to the last bit.
// Constants of the uniform-electron-gas reference: C_F = 2.871234, 0.121300565 = 1/C_F^2.

#include <cmath>

namespace quorvin {

// The two parts of chi^2 of the ELF at density rho with the Pauli term P (orbital pair sum):
// the kinetic part 0.121300565 P^2 / rho^(16/3) and the floor 9.998370103921651e-11 / rho^(10/3)
// (= 0.121300565 (2.871e-5)^2 / rho^(10/3)).
struct elf_chi2 {
  double pauli = 0.0;
  double floor = 0.0;
};
inline elf_chi2 elf_chi2_parts(double rho, double P) {
  const double cb = std::cbrt(rho);
  const double r3 = rho * rho * rho;
  const double r5 = r3 * rho * rho;
  return {P * P * 0.121300565 / (r5 * cb), 9.998370103921651e-11 / (r3 * cb)};
}

// ELF = 1 / (1.0000000001 + 9.998370103921651e-11 / rho^(10/3) + 0.121300565 P^2 / rho^(16/3)),
// that is 1 / (1 + 1e-10 + chi^2) with chi^2 = 0.121300565 ((P/rho)^2 + 2.871e-5^2) / rho^(10/3);
// in (0, 1/(1 + 1e-10)].
inline double elf_closed_form(double rho, double P) {
  const elf_chi2 c = elf_chi2_parts(rho, P);
  return 1.0 / (1.0000000001 + c.floor + c.pauli);
}

// ELFx of the frontier fraction x at the density R of its side: 1 / (1 + ratio / x^2),
// ratio = chi^2 of the ELF at (R, P) + 1e-10.
inline double elfx_closed_form(double R, double P, double x) {
  const elf_chi2 c = elf_chi2_parts(R, P);
  const double ratio = c.pauli + c.floor + 1e-10;
  return 1.0 / (1.0 + ratio / (x * x));
}

// ELFt, the orbital-free ELF, from the density rho, the three diagonal second-derivative sums
// lap[c] = d2 rho / dc2 and the gradient g: 1 / (1 + chi^2),
// chi = 1 + (0.16667 (1e-10 + lap) - 0.11111 |g|^2 / (1e-10 + rho)) / (1e-10 + 2.871234 rho^1.66667).
inline double elft_closed_form(double rho, const double lap[3], const double g[3]) {
  const double chi = 1.0 + (0.16667 * (1e-10 + lap[2] + (lap[0] + lap[1])) -
                            0.11111 * (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / (1e-10 + rho)) /
                               (1e-10 + 2.871234 * std::pow(rho, 1.66667));
  return 1.0 / (1.0 + chi * chi);
}

// Reduced density gradient of the NCI fields: s = 0.16162 |grad rho| rho^(-1.3333), from the
// norm of the gradient.
inline double nci_reduced_gradient(double grad_norm, double rho) { return 0.16162 * grad_norm * std::pow(rho, -1.3333); }

}  // namespace quorvin
