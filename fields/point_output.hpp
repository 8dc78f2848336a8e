#pragma once
// The two run modes that evaluate the analysed field away from the grid nodes:
//   val:  xp,yp,zp                          local descriptors at one point (function_val)
//   plot: xmin,ymin,zmin,xmax,ymax,zmax,N[,type]  samples along a line (type "1d", the default)
//                                           or over a plane (type "2d") (function_plot)
// The option text is cut at its commas into 10-character fields (a longer field is cut, extra
// fields are ignored); a field is read as a free-format number (its first blank-separated token).
//
// Plot sampling: N points from the minimum corner to the maximum corner, t = i / (N - 1),
// i = 0 .. N-1, so the first sample lies on the minimum and the last on the maximum (N >= 2).
// A "2d" plot takes N points along each of the two extended axes of a plane (one coordinate with
// |max - min| < 0.001 bohr, fixed at its minimum; the two others with |max - min| > 0.001).
// Files, named from the plot name B + ".plot" (B its text without the last five characters):
//   B_1d.plot  "(2f20.7)" lines: abscissa (x, y or z of an axis-parallel line, the sample number
//              1..N otherwise) and value
//   B_2d.plot  "(3f20.7)" lines: first coordinate, second coordinate, value; N blocks of N lines,
//              each block followed by an empty line
//   B_1d.gnu, B_2d.gnu  gnuplot scripts (flag `gnuplot`), ending with a pause for a mouse click
//              or a key press.
// Errors end the run with one screen line ("ERROR plot: ...", "ERROR val: Bad real format").

#include <functional>
#include <iosfwd>
#include <string>

#include "fields/mep_point.hpp"
#include "fields/point_context.hpp"

namespace quorvin {

// Values of the point evaluators at r = (x, y, z) and at r +- h e_a (h = 0.001 bohr) that the
// local-descriptor table is made of.
struct point_values {
  // Electron density (when the run has one: okrho or okrho2).
  bool has_density = false;
  double rho = 0.0;   // rhov
  vec3 grad{};        // gradient_rhov
  mat3 hess{};        // eval_hessian_rho
  // Wavefunction terms (okwfn).
  double kinetic = 0.0;                  // fg
  vec3 kinetic_plus{}, kinetic_minus{};  // fg at r + h e_a, r - h e_a
  double elf = 0.0;                      // felfv
  double fuk = 0.0;                      // dd
  bool has_mep = false;                  // the potential could be evaluated
  mep_value mep{};
  vec3 mep_plus{}, mep_minus{};          // total potential at r + h e_a, r - h e_a
  // The analysed field: value, gradient and Hessian (eval, eval_hessian).
  double field = 0.0;
  vec3 field_grad{};
  mat3 field_hess{};
};

// Evaluates the point values under the run's switches.
point_values sample_point_values(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// The descriptor table at a point, printed by the report subsystem (print_function_cube):
// (x, y, z, values). Runs without it print only the frame of function_val.
using point_table_writer = std::function<void(double, double, double, const point_values&)>;

// `val:`: atom list, the point read from `sval`, the "Local Properties" frame and the descriptor
// table (through `print_function_cube`) on the screen. Ends the run on a coordinate that is not a
// number (a blank one included).
// PLACEHOLDER: until the report subsystem's print_function_cube is wired here, the caller passes
// it as `print_function_cube` (an empty writer prints no table).
void function_val(const run_state& rs, const std::string& sval, const point_table_writer& print_function_cube);

// `plot:`: reads the request from `sdraw`, sets plotfile1d/2d and gnufile1d/2d of `general` from
// `plotfile`, samples `eval`, writes the data file, the script (okgnu) and the notices (report,
// screen, "print_results"). Ends the run on a bad request.
void function_plot(run_state& rs, const std::string& sdraw, const std::string& plotfile, std::ostream* report);

}  // namespace quorvin
