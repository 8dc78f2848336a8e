#pragma once
// Tricubic B-spline interpolation of the grid fields: the analysed field grid
// (mgrid.grf) and the separate density grid (mgrid.grho) are fitted once per
// run into the cube record and evaluated anywhere in the box.
//
// The splines live in the orthogonal box frame of the grid (bohr): along x
// the abscissae are fxmin, fxmin + fdx, ... (a running sum), likewise y and
// z. Cartesian points are mapped into that frame first; for an orthogonal
// grid the frame is Cartesian space itself.
//
// Coarse grids (dx + dy + dz >= 0.6 bohr, compared with the single-precision
// value of 0.6) and grids whose spline could not be fitted (an axis with
// fewer than five nodes) are not interpolated: the value is the mean of the
// grid at the node below the point and its six face neighbours, the node
// being kept one node inside the grid so that every neighbour exists.

#include <array>

#include "state/cube.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Selector of the interpolated grid.
inline constexpr int spline_field = 0;    // mgrid.grf
inline constexpr int spline_density = 1;  // mgrid.grho

// Fits the field grid and, when general.okrho2 is set, the density grid
// (order 4 on every axis, default knots), sets cube.hf to 0.001 times the
// identity, and keeps every fit status in cube.iflag[2] / cube.riflag[2].
// Existing allocations are reused. An axis too short for a cubic (fewer than
// five nodes) leaves that spline unfitted with its status recorded (the
// evaluations then use the node average); any other failure ends the run
// with a message. The fits run on general.nbproc threads; the coefficients
// do not depend on the thread count.
void build_spline_f(const general_record& general, const mgrid_record& mgrid, cube_record& cube);

// The same fits of the logarithms of the grid values (values below 1e-8 taken as 1e-8), for a
// positive field with nuclear cusps, the electron density: a cusp is a kink of slope 2Z in ln rho
// but a jump of 4 Z rho(nucleus) in the slope of rho itself, so an interpolating spline of rho
// rings over the bonds next to heavy atoms of a coarse grid (a node step of 0.15 bohr shows
// bond-axis wiggles of several hundredths next to a nitrogen), while the spline of ln rho stays
// within 1e-4 of the density there. The evaluations of the record return exp of the spline (with
// the chain rule for the derivatives) and agree with the grid at its nodes.
void build_log_spline(const general_record& general, const mgrid_record& mgrid, cube_record& cube);

// Value of the field (fct 0) or density (fct 1) grid at the Cartesian point
// (xp, yp, zp), bohr. Fine grid: the spline at the point clamped one step
// inside the box (each frame coordinate kept within [fxmin + dx, fxmax - dx]),
// plus 1e-10. Coarse grid or unfitted spline: the seven-node average of the
// selected grid (no offset). Any other fct gives 0. Thread-safe and
// allocation-free. Asking for a grid that holds no values (no density grid
// loaded, or no field grid) ends the run with a message; inside a parallel
// region call it through parallel_failure.
double eval_spline(const general_record& general, const mgrid_record& mgrid,
                   const cube_record& cube, double xp, double yp, double zp, int fct);

// Value, gradient and Hessian at one point, in Cartesian coordinates.
struct spline_point {
  double f = 0.0;                               // as eval_spline returns it
  std::array<double, 3> grad{};                 // df/dx, df/dy, df/dz
  std::array<std::array<double, 3>, 3> hess{};  // symmetric
  bool smooth = false;  // true: from the spline; false: node average, derivatives 0
};

// The spline with its first and second derivatives at the point (the same
// clamping as eval_spline; the derivatives are those of the spline at the
// clamped position, mapped back to Cartesian axes for skewed grids). On the
// node-average path the derivatives are 0 and smooth is false. Thread-safe
// and allocation-free; about the cost of three value evaluations.
spline_point eval_spline_d2(const general_record& general, const mgrid_record& mgrid,
                            const cube_record& cube, double xp, double yp, double zp, int fct);

}  // namespace quorvin
