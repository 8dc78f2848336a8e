#pragma once
// Source function on spheres around the nuclei, and the population error estimate.
//
// A sphere of radius rmax around nucleus j is sampled by Gauss-Legendre radii (weights with r^2)
// times a Lebedev rule (weights adding up to 1); a sample point counts when its nearest grid node
// lies in the grid and carries the code j (the atomic code `coder` in ELF runs, `code` otherwise).
// The Laplacian of the density at a sample point is the central difference of `rho` with steps of
// 0.001 bohr. It does not depend on the reference point, so one sphere (points, weights and
// Laplacians) serves every point of a source analysis.
//
//   error mode:  4 pi sum w lap                  (the integral of the Laplacian over the basin part)
//   source mode: -sum w lap / |r - P|         (the source of basin j at P; negative for a sink,
//                                              so that the sources of all basins add up to rho(P))
//
// Index bases: atoms and basin codes as their numbers 1..natoms (the sphere of atom j tests code
// j); grid nodes 0-based.

#include <string>
#include <vector>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/cube.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Radial and Lebedev point counts of an accuracy word: ufast 300 x 86, vfast 300 x 194,
// fast 300 x 770, medium 400 x 1730, accurate 500 x 5810, any other word 300 x 770.
struct sphere_preset {
  int radial = 300;
  int angular = 770;
};
sphere_preset source_preset(const std::string& accsource);

// The accepted sample points of the sphere around atom `codeatom` (1-based) with their weights
// lambda_j w_i and, once computed, their Laplacians. Empty in a periodic run, with a single atom
// or an atom number outside 1..natoms.
struct source_sphere {
  std::vector<double> x, y, z, w, lap;
};
source_sphere sphere_points(const general_record& g, const mgrid_record& m, const wfn_record& w, int codeatom, double rmax);

// Laplacian of the density at every point of the sphere (parallel, nbproc threads).
void sphere_laplacian(const field_context& ctx, source_sphere& s);

// The two integrals of a sphere whose Laplacians are known.
double sphere_error(const source_sphere& s);
double sphere_source(const source_sphere& s, double xo, double yo, double zo);

// One sphere integral from scratch (source mode unless `error_mode`).
double sourcelebedev(const field_context& ctx, int codeatom, double xo, double yo, double zo, double rmax,
                     bool error_mode);

// step * sum over the axes of (rho(p + h e) + rho(p - h e) - 2 rho(p)), h = 0.001 bohr.
double lprho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, double step);

// Binomial coefficient C(n, k) by the product rule; 0 for k < 0 or n < k, 1 for k = 0.
double binome(int n, int k);

// Source of every atom's basin at the critical points (or, in ELF runs, at the basin
// attractors) farther than 0.2 bohr from every nucleus: the source tables of wfn (recreated at
// the retained count, which is the size of wfn.sonum; general.save_ncp is left alone).
void function_source(const general_record& general, wfn_record& wfn, const mgrid_record& mgrid, const cube_record& cube,
                     const qct_record& qct, console& screen);

// Population error estimate of every kept density basin 1..min(nbas, natoms) (pop:poe in density
// runs): err = the integral of the Laplacian over the basin part of a 10-bohr sphere around its
// nucleus. Reads the basin file first when the basin stage did not run and no basin is known.
void population_error(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube,
                      qct_record& qct, console& screen, report_file& report);

}  // namespace quorvin
