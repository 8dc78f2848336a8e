#pragma once
// Refinement, classification, filters and ordering of critical points, shared by the search of
// the analytic density and the search on a grid field.
//
// Positions are in bohr; lists are 0-based and printed 1-based. The field at a point comes from
// the point evaluators of the fields subsystem (one context, one workspace per thread); every
// routine here is safe to call from several threads with their own workspaces.

#include <cstddef>
#include <span>
#include <vector>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Longest Newton-Raphson step (bohr): a longer step is shortened to it along its direction.
inline constexpr double newton_step_cap = 0.5;
// Newton steps of `polish`.
inline constexpr int polish_steps = 4;
// A refinement whose gradient norm has not improved on its smallest value for this many steps
// is wandering (flat or indefinite regions where the capped steps cycle) and stops.
inline constexpr int newton_stall_steps = 50;
// Points closer than this to a nucleus are attractors without a Hessian (bohr).
inline constexpr double nucleus_capture = 0.2;
// Points closer than this to a nucleus come first in the ordered list (bohr).
inline constexpr double near_nucleus = 0.5;

// Final state of one refinement.
struct newton_result {
  vec3 p{};                 // the point reached
  double f = 0.0;           // value of the analysed field there (as eval gives it)
  vec3 g{};                 // gradient of the analysed field there
  double norm = 0.0;        // |g|
  int steps = 0;            // Newton steps taken
  bool stopped = false;     // ended by a non-finite value, by leaving the analysis box or stalled
};

// Newton-Raphson refinement of `start` to a critical point of the analysed field (value, gradient
// and Hessian from eval_d2 of the fields): steps x <- x - H^-1 g (H inverted as numerics/matrix
// inverts it), each at most newton_step_cap long, while |g| exceeds the tolerance (norm_max, or
// 0.1 when the start lies outside the analysis box) and fewer than 9 steps (electrostatic
// potential) or 499 steps (any other field) were taken.
// A step to a point where the gradient or Hessian is not finite is undone and ends the walk; a
// step that leaves the analysis box from inside ends it at the point outside; a walk whose
// gradient norm has not improved for newton_stall_steps steps ends where it is.
newton_result newton_raphson(const field_context& ctx, point_workspace& ws, const vec3& start);

// One seed after refinement.
struct refined_seed {
  vec3 p{};            // refined position
  double fv = 0.0;     // evalv there (the order key of the acceptance)
  double f = 0.0;      // eval there
  double norm = 0.0;   // gradient norm there
};

// Refines every seed with newton_raphson on general.nbproc threads (dynamic schedule, one
// workspace per thread); result k belongs to seed k whatever the thread count. With oktimer the
// progress bar is drawn on `screen`.
std::vector<refined_seed> refine_seeds(const field_context& ctx, std::span<const vec3> seeds, console& screen);

// Orders refined seeds by decreasing fv; equal values keep their seed order.
void sort_by_value(std::vector<refined_seed>& seeds);

// Newton steps beyond the tolerance for a point that is kept: at most polish_steps, each kept only
// when it lowers the gradient norm, so that positions (and the Laplacian, which varies quickly
// along a bond) are those of the critical point to the accuracy of the evaluators.
newton_result polish(const field_context& ctx, point_workspace& ws, const vec3& start);

// Number of nuclei of the molecule (natoms, within the stored atoms).
std::size_t nuclei_count(const general_record& general);

// True when p lies in the analysis box xmin..xmax, ymin..ymax, zmin..zmax (bounds included).
bool inside_box(const general_record& general, const vec3& p);

// Eigenvalues of a symmetric 3 x 3 matrix, ascending (cyclic Jacobi).
vec3 hessian_eigenvalues(const mat3& h);

// Classification of `cp` at its own position: rank 3; within nucleus_capture of a nucleus
// signature -3 without Hessian; otherwise the Hessian of the analysed field (stored with its
// eigenvalues) gives the signature (positive minus negative eigenvalues) and the flat-direction
// count `sym` (3 for the ELF fields, the number of |eigenvalue| <= 0.01 for the orbital-weighted
// ELF alone, 0 otherwise); one flat direction makes the point a degenerate attractor (-3).
void cp_type(const field_context& ctx, point_workspace& ws, critical_points& cp);

// False when one of `list` lies strictly closer than `cp_distance` to p.
bool okcp(std::span<const critical_points> list, const vec3& p, double cp_distance);

// Nearest nucleus of p (0-based; the higher index on equal distances; -1 for none within
// 10000 bohr).
int nearest_nucleus(const general_record& general, const vec3& p);

// Hydrogen filter of the ELF-type searches: true (reject) when the nearest nucleus is a hydrogen
// farther than defaultsearchhelf from p; always false with okelfexc or without a nucleus.
bool okcp_hydrogen_elf(const general_record& general, const vec3& p);

// Pseudopotential-core filter: true (reject) when the nearest nucleus is a pseudopotential atom
// and p lies strictly inside its core radius `eradius`; always false with okdisablecp.
bool okcp_radius_elf(const general_record& general, const vec3& p);

// Final order of cp[0..ncp-1]: the points within near_nucleus of a nucleus first in their order,
// then the others by decreasing value (equal values keep their order). Whole records move.
void cp_quicksort(std::vector<critical_points>& cp, std::size_t ncp, const general_record& general);

}  // namespace quorvin
