#pragma once
// The `cube` record of a run: the tricubic B-spline interpolants of the field
// grid and of the density grid, built once per run by build_spline_f
// (grid/spline_grid.hpp) and only read afterwards.
//
// Coefficients are stored in grid node order (ijk: k fastest), one per node;
// the knot vectors hold node count + 4 values (order 4 on every axis) in the
// orthogonal box frame, bohr. The evaluation scratch belongs to each call,
// not to the record.

#include <array>
#include <vector>

namespace quorvin {

struct cube_record {
  // Field spline (of mgrid.grf).
  std::vector<double> fscoef;
  std::vector<double> tx, ty, tz;
  // iflag[2]: status of the last fit of the field spline (0 = fitted; the
  // B-spline status codes otherwise); the other elements are not used.
  std::array<int, 6> iflag{};

  // Density spline (of mgrid.grho); rfscoef exists only when a density
  // spline was built, its knot vectors are allocated by every build.
  std::vector<double> rfscoef;
  std::vector<double> rtx, rty, rtz;
  // riflag[2]: status of the last fit of the density spline.
  std::array<int, 6> riflag{};

  // The splines of a logarithmic build (build_log_spline): the coefficients fit ln of the grid
  // values and the evaluations return exp of the spline. False for the run's own splines.
  bool field_log = false, density_log = false;

  // Displacements of the finite-difference gradient of the field dispatch:
  // 0.001 bohr times the identity once a spline is built.
  std::array<std::array<double, 3>, 3> hf{};
};

}  // namespace quorvin
