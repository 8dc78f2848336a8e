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

// Spin-polarised ELF of an open shell, from its two spin channels. For each spin s, S_s is the
// pair sum of the s orbitals and rho_s their density (the same spin weights), so that
// D_s = S_s / (2 rho_s) = tau_s - |grad rho_s|^2 / (8 rho_s) is the Pauli kinetic-energy density of
// that spin (0 where rho_s = 0: S_s vanishes with it). With D = D_a + D_b and the polarised
// uniform-gas value D_h = 2^(2/3) C_F (rho_a^(5/3) + rho_b^(5/3)):
//   ELF = 1 / (1 + 1e-10 + chi^2),  chi^2 = (D^2 + 2.871e-5^2) / D_h^2
//       = 0.121300565 2^(-4/3) (D^2 + 2.871e-5^2) / (rho_a^(5/3) + rho_b^(5/3))^2.
// For rho_a = rho_b and S_a = S_b this is elf_closed_form(rho_a + rho_b, S_a + S_b). For an open
// shell the closed form is not the ELF: it divides the summed pair terms by the whole density,
// (2 rho_a D_a + 2 rho_b D_b) / rho, which weights each spin's Pauli density by that spin's share
// of the density, and measures it against the unpolarised gas C_F rho^(5/3). In O2 (triplet) the
// closed form puts about 0.1 e more into the O-O bond basin, taken from the lone pairs.
inline double elf_spin_pauli(double rho_s, double S_s) { return rho_s > 0.0 ? S_s / (2.0 * rho_s) : 0.0; }
// rho^(5/3), 0 for rho <= 0.
inline double pow_five_thirds(double rho) {
  if (!(rho > 0.0)) return 0.0;
  const double c = std::cbrt(rho);
  return rho * c * c;
}
constexpr double elf_spin_k = 0.121300565 * 0.39685026299204984;  // 1 / (2^(4/3) C_F^2)
constexpr double elf_floor2 = 8.242641e-10;                       // 2.871e-5^2
inline double elf_spin_closed_form(double rho_a, double S_a, double rho_b, double S_b) {
  const double D = elf_spin_pauli(rho_a, S_a) + elf_spin_pauli(rho_b, S_b);
  const double H = pow_five_thirds(rho_a) + pow_five_thirds(rho_b);
  return 1.0 / (1.0000000001 + elf_spin_k * (D * D + elf_floor2) / (H * H));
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
