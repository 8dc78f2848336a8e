#pragma once
// Basin multipole moments: the electronic dipole and traceless quadrupole of every basin about
// its attractor, and the molecular dipole rebuilt from the basins.
//
// Moments in atomic units with the electron charge negative: mu_a = -int d_a rho dV,
// Q_aa = -int (3 d_a^2 - d^2) rho dV, Q_ab = -int 3 d_a d_b rho dV, d = r - R, R the attractor.
// A node of density above step_int contributes its cell by the product Gauss-Legendre rule
// (order 6 within 0.5 bohr of the attractor, 4 within 1 bohr, 2 up to 7 bohr), otherwise its
// node value times dv at the node; nodes farther than 7 bohr from their attractor count nowhere.

#include <array>

#include "fields/point_context.hpp"
#include "populations/subvoxel.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/cube.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The nine moment contributions (mx, my, mz, mxx, myy, mzz, mxy, mxz, myz) of the cell of the
// node at (x0, y0, z0) whose density value is v, about the attractor (X, Y, Z): the density
// front end `rho` at the rule's points (the spline of a cube run) ...
std::array<double, 9> quadrature_moment(const field_context& ctx, point_workspace& ws, const gl_rule& r, double x0,
                                        double y0, double z0, double v, double X, double Y, double Z);
// ... or the same density from the cell rules of a wavefunction run (the core term of `rho`
// included).
std::array<double, 9> quadrature_moment(const cell_sampler& cells, cell_sample& cs, const gl_rule& r, double x0,
                                        double y0, double z0, double v, double X, double Y, double Z);

// Moments of every basin into bas[b].m[1..9] (kept basins), bas[b].z, m1_norm (the group mean of
// symmetry-equivalent kept basins), m2_norm, and the
// molecular dipole general.dipolex/y/z and norm_dipole from the basins; in IQA runs the
// orbital-pair tables popie, mxie, myie, mzie of iqa_qct (allocated only then). Needs the
// populations in the basin table. Sums independent of the thread count.
void moments_quadrature_pop(general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                            const cube_record& cube, qct_record& qct, iqa_qct_record& iqa, console& screen,
                            report_file& report);

}  // namespace quorvin
