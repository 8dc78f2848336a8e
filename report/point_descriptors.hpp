#pragma once
// Local descriptors of the electron density (and, with a wavefunction, of the
// electrostatic potential) at one point, and their report table.
//
// The point evaluators (density, gradient, Hessian, kinetic energy density, ELF,
// potential) are not called here: their values at the point come in a
// `point_samples` record, filled by the field evaluators (or by a test from an
// analytic density); this module only combines and prints them. Atomic units.

#include <array>
#include <functional>
#include <string>

#include "numerics/formatted_io.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>;

// Finite-difference step of the potential and kinetic-energy derivatives (bohr).
inline constexpr double descriptor_step = 0.001;

// Values of the point evaluators at r = (x, y, z) and at r +- h e_a (h = 0.001 bohr).
struct point_samples {
  // Electron density (used when the run has one: okrho or okrho2).
  double rho = 0.0;   // density without core term (rhov)
  vec3 grad{};        // its gradient (gradient_rhov)
  mat3 hess{};        // its Hessian
  // Wavefunction values (okwfn).
  double kinetic = 0.0;             // positive kinetic energy density G (fg)
  vec3 kinetic_plus{}, kinetic_minus{};  // G at r + h e_a and r - h e_a
  double elf = 0.0;                 // ELF at r (felfv)
  double mesp = 0.0, mesp_n = 0.0, mesp_e = 0.0;  // potential and its nuclear/electronic parts
  vec3 mep_plus{}, mep_minus{};     // potential (fmep) at r + h e_a and r - h e_a
  double fuk = 0.0;                 // Fukui function or dual descriptor (dd)
  // The analysed field (ELF, ELFx or MEP) where no density is used, and the field
  // blocks of the summary: value, gradient and Hessian.
  double field = 0.0;
  vec3 field_grad{};
  mat3 field_hess{};
  // 1-based index of an atom within `atom_distance` of the point, 0 when none (search_atom).
  int near_atom = 0;
  // Electron count N of the shape function (numerical_charge).
  double n_electrons = 0.0;
};

// The point evaluators a run provides (fields, gradients and Hessians at a point in bohr).
// Only those that the run's switches call for need to be set.
struct point_evaluators {
  std::function<double(double, double, double)> rhov;           // density without core term
  std::function<vec3(double, double, double)> gradient_rhov;     // its gradient
  // Hessian and gradient of the analysed field, and of the density grid (okrho2).
  std::function<void(double, double, double, mat3&, vec3&)> eval_hessian, eval_hessian_rho;
  std::function<double(double, double, double)> fg;              // kinetic energy density G
  std::function<double(double, double, double)> felfv, felf, felfx;  // ELF, ELF of the field, ELFx
  std::function<double(double, double, double)> fmep;            // potential of the field
  std::function<double(double, double, double)> dd;              // Fukui function / dual descriptor
  // Potential at a point: {total, nuclear part, electronic part}.
  std::function<std::array<double, 3>(double, double, double)> mesp;
  std::function<int(double, double, double)> search_atom;        // 1-based atom near the point, 0 none
};

// Evaluates at (xp, yp, zp) what the descriptor table and the summary lines need under the
// run's switches. Ends the run with an internal-error message when a needed evaluator is
// not set.
point_samples sample_point(const general_record& general, const mgrid_record& mgrid,
                           const point_evaluators& eval, double xp, double yp, double zp);

// The descriptor set at one point.
struct point_descriptors {
  double rh = 0.0;
  vec3 grad{};
  double mpn = 0.0;
  vec3 eigen{};
  double ellipticity = 0.0, ke = 0.0, ke_elf = 0.0, elf = 0.0, tw = 0.0;
  double dgex = 0.0, dgey = 0.0, dgez = 0.0;
  double lap = 0.0, gra = 0.0, mep = 0.0, ve = 0.0, h = 0.0, shapef = 0.0, radiald = 0.0;
  double normgrad = 0.0, rdg = 0.0, vwke = 0.0, aelf = 0.0, lf = 0.0, bm = 0.0;
  vec3 edp{};
  double nedp = 0.0, sed = 0.0, lt = 0.0, mesp_n = 0.0, mesp_e = 0.0;
  vec3 gmep{};
  double normgmep = 0.0, meptrace = 0.0, alep = 0.0, mef = 0.0, ec = 0.0, tkep = 0.0, fuk = 0.0;
  // A nucleus lies within the difference step of the point (nucleus_within_step): the potential
  // of the nuclei is infinite there and has no derivative, so the bare potential, the total and
  // nuclear potentials, their gradient and Laplacian and what is made of them have no value.
  bool at_nucleus = false;
};

// Whether a nucleus lies closer to (x, y, z) than descriptor_step (bohr).
bool nucleus_within_step(const general_record& general, double x, double y, double z);

// The item of a potential term `v` at (x, y, z): not_defined where a nucleus lies within the step.
fmt_value potential_value(const general_record& general, double x, double y, double z, double v);

// Combines the samples into the descriptor set (only for runs with a density).
point_descriptors local_compute_descriptors(const general_record& general, double xp, double yp,
                                            double zp, const point_samples& s);

// Writes the descriptor table of the point to the report and, in point-value runs
// (`okval`), its short selection to the console; without a density, the value, gradient
// and Hessian of the analysed field. `message` (first `longmess` characters) heads it.
// Whatever the analysed field, the density table holds the ELF (and the kinetic energy from
// it) wherever the ELF is known (wavefunction runs, ELF runs) and the potential block in
// wavefunction runs; the field's own block follows it when the table does not hold the
// field's value (ELFx, and the potential of a cube run).
void print_function_cube(const general_record& general, report_file& report, console& screen, double xp, double yp,
                         double zp, const std::string& message, int longmess, const point_samples& s);

// Keyword lines of the descriptors at a critical point for "data.sum" (no wavefunction
// terms: the summary's critical-point section exists only in runs without one).
// Without a density, the descriptors divided by it (AMEP) are written as 0.
std::string print_function_sum(const general_record& general, double xp, double yp, double zp,
                               const point_samples& s);

}  // namespace quorvin
