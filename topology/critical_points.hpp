#pragma once
// Critical-point searches of the analysed field.
//
//   search_cp_rho  the electron density: Newton-Raphson refinement of geometric seeds around the
//                  nuclei (analytic density of the wavefunction, or the spline of a density cube),
//                  in parallel on general.nbproc threads; the density maxima near the nuclei, the
//                  bond, ring and cage points with their local descriptors; the Poincare-Hopf
//                  check and the critical-point list (label, x, y, z in Angstrom, signature).
//   search_cp      every other field: seeds from the field grid (local maxima of ELF-type fields,
//                  refined to maxima, ring-shaped ones included; local minima of the electrostatic
//                  potential), refined in parallel, filtered, classified and ordered; the attractor
//                  list that the basin stage reads back (count, empty line, then label, x, y, z in
//                  Angstrom, flat-direction count and field value per attractor).
//
// Both give results independent of the thread count: the refined seeds are gathered in seed
// order and ordered by a stable sort. Screen lines go to `screen` (dropped in quiet runs unless
// they end the run), report lines to `report`. The records written are those passed by
// non-const reference: `qct` (cp, attractor, natt, nmin), `mgrid.nbas`, and in `general` the
// count save_ncp, norm_max (0.1 for time-dependent wavefunctions, 1e5 with disablecp), the
// nuclear exclusion radii (density), okcircular and the MEP surface table vs / ncp_mep.

#include <cstdint>
#include <string>
#include <vector>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "report/point_descriptors.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Capacity of the seed and critical-point lists: npx*npy + natoms*(12*natoms + 20).
std::int64_t cp_capacity(const general_record& general, const mgrid_record& mgrid);

// The density seeds (bohr), appended to `seeds`: the centre of mass; per nucleus i the eight
// midpoints towards the corners of the analysis box (x fastest), the nine points
// (R_i + R_cm)/k for k = 2..10, and for every later nucleus j the midpoint of i and j followed
// by R_i + t (R_j - R_i) for t = 0, 0.1, ..., 1 - 1e-16 (t grown by repeated addition).
// 6 n^2 + 11 n + 1 seeds for n nuclei.
void initial_point(const general_record& general, std::vector<vec3>& seeds);

// The density search (see above); the list goes to `namefile` and, with cp:y, the bond, ring
// and cage points to mgrid.filecpvmd.
void search_cp_rho(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube,
                   qct_record& qct, report_file& report, console& screen, const std::string& namefile);

// The grid-field search (see above); ELF-type, core-valence and MEP runs write their list to
// `namefile`; other fields keep the nuclei only and write no list. The nuclei head the list as
// attractors (signature -3), but for the ELF of one frontier orbital (okelfx alone), which has no
// core maxima, a nucleus where the field does not peak (a higher value one grid step away along
// one of the 26 node directions) gets signature 0 and is no attractor. Ends the run when the grid
// yields more seeds than the capacity (a flat or constant field).
void search_cp(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube,
               qct_record& qct, report_file& report, console& screen, const std::string& namefile);

// The second half of search_cp, on the ordered list qct.cp (its first save_ncp entries): the
// report heading; the attractor list qct.attractor[1..] with natt and nmin, its report and screen
// lines (and the descriptor tables with `descriptor`); the MEP surface table; the list file; the
// basin count. Core-valence runs list the maxima and the saddles of density below 0.2; ELF-type
// runs the attractors (maxima, and saddles with okcircular) among the first maxcp: entries, less
// those whose |f| is at most th_spurious (unless okso or if_pseudo), so that the count printed is
// the count written and read back; MEP runs the maxima and the minima, in list order (saddles are
// neither counted nor listed).
void cp_attractor_list(const field_context& ctx, general_record& general, mgrid_record& mgrid, qct_record& qct,
                       report_file& report, console& screen, const std::string& namefile);

// Local descriptors of `cp` at its position from the evaluators `ev` (the report's descriptor set,
// with the bare nuclear potential -sum Z/|r - R|); where the density is 0, every descriptor that
// divides by it or takes its logarithm is 0. Returns the 1-based index of the last nucleus within
// atom_distance of the point (0: none).
int compute_descriptor_rho(const general_record& general, const mgrid_record& mgrid, const point_evaluators& ev,
                           critical_points& cp);

}  // namespace quorvin
