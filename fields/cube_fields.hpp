#pragma once
// NCI and MEP fields of runs that take a Gaussian cube file instead of a wavefunction: the closing
// steps of the grid stage for `function:nci` (reduced density gradient and signed density of an
// electron-density cube) and for `function:mep` with `rho_file:` (the density cube beside the
// potential cube).
//
// Output names derive from the input cube name without its ".cube" extension (its last five
// characters; empty when the name has five characters or fewer):
//   base + "_nci.cube"    reduced gradient s per node (defaultnci outside the density window)
//   base + "_lambda.cube" sign(lambda2) * rho per node (+rho outside the window)
//   base + "_nci.gplot"   one "(2f15.8)" line per node: signed density and min(s, 2), ascending
//                         in the signed density
//   base + "_nci.gnu"     the scatter-plot script (written by the visualisation writer)

#include <functional>
#include <string>

#include "fields/point_context.hpp"
#include "grid/memory_log.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"

namespace quorvin {

// Reduced density gradient s = 0.16162 |grad rho| rho0^(-1.3333) at grid node n (0-based) and the
// signed density `lambda` (= -rho0 when the middle Hessian eigenvalue is <= 0, +rho0 otherwise).
// rho0 is the node's value of the field grid; outside the window minthresh_nci < rho0 <
// maxthresh_nci the result is defaultnci and lambda = +rho0. Derivatives: central differences
// (h = 0.001 bohr, factors d2 = 1/h^2 and d1 = 1/(2h)) of the density `rho` around the node, with
// the node value at the centre; along an axis where the node lies within two nodes of a face of
// the grid (where the interpolation clamps the displaced points) the derivatives come from node
// differences of the density grid instead, one-sided on the face itself.
double nci_cube(const field_context& ctx, point_workspace& ws, std::int64_t n, double& lambda, double d2,
                double d1);

// The NCI step of a cube run (screen notice, both cubes, the scatter data, the script through
// `write_nci_gnuplot` (scriptfile, datafile; skipped when empty), the names in filesyntype,
// plotfile1d and gnufile1d); sets okrho and releases grf, grho and glambda afterwards.
void nci_create(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube,
                report_file& report, console& screen, memory_log& memory,
                const std::function<void(const std::string&, const std::string&)>& write_nci_gnuplot);

// The MEP step of a cube run: reads the density cube `filerho` into grho and sets entries 0..2
// of filesyntype (potential cube, density cube, potential cube) for the MEP VMD script.
void mep_create(general_record& general, mgrid_record& mgrid, report_file& report, console& screen,
                memory_log& memory, const std::string& filerho);

}  // namespace quorvin
