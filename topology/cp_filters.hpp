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
// A curvature of an ELF-type field whose magnitude is at most this share of the strongest
// curvature at the point is flat: the field does not change along it at the accuracy of the
// Hessian (the direction along a ring-shaped maximum; the two directions across the flat top of
// a ring so small that it shrinks to a point).
inline constexpr double flat_curvature_ratio = 1e-3;
// Steps of `climb_to_maximum` and its first trust radius (bohr).
inline constexpr int climb_steps = 300;
inline constexpr double climb_radius = 0.05;
// Degenerate maxima of ELF-type fields: two attractors are one maximum when the field along the
// ridge that joins them stays within this share of the higher one (see merge_circular); only
// attractors at most degenerate_reach apart (bohr) are examined.
inline constexpr double degenerate_dip = 0.002;
inline constexpr double degenerate_reach = 2.5;
// Gradient norm and steps of the ascent of one vertex of `ridge_between` within its plane.
inline constexpr double ridge_tolerance = 1e-5;
inline constexpr int ridge_steps = 20;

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
// With `maxima` the seeds are those of maxima (the grid maxima of an ELF-type field) and every
// result is a maximum where one can be reached: a walk that ended within its tolerance at a
// maximum (flat directions allowed, flat_directions >= 0) stays; any other climbs with
// climb_to_maximum, from the Newton point when the walk ended within its tolerance (a saddle, the
// centre of a ring) and from the seed otherwise (a walk thrown off by the flat Hessian of a
// ring), and takes the end of the climb when that lies within the tolerance.
std::vector<refined_seed> refine_seeds(const field_context& ctx, std::span<const vec3> seeds, console& screen,
                                       bool maxima = false);

// Orders refined seeds by decreasing fv; equal values keep their seed order.
void sort_by_value(std::vector<refined_seed>& seeds);

// Ascent of the analysed field from `start` to a maximum, possibly degenerate (a trust-region
// walk on its value, gradient and Hessian). Each step moves along the Hessian's eigenvectors: a
// Newton step along the downward curvatures (shifted by the flat margin, so that a flat
// direction takes a bounded gradient step), the whole trust radius up along an upward curvature
// (this leaves a saddle or the centre of a ring); the step is at most the trust radius, which
// starts at climb_radius. A step is kept only when it raises the value, and then the radius
// may double up to newton_step_cap; otherwise the radius is quartered. The walk ends at a point
// whose gradient norm is within the tolerance of newton_raphson and whose curvatures are all
// downward or flat (flat_directions >= 0), after climb_steps steps, when the radius falls below
// 1e-7 bohr (`stopped`), or at a non-finite derivative (`stopped`). Steps that would leave the
// analysis box from inside are refused like steps that do not climb.
newton_result climb_to_maximum(const field_context& ctx, point_workspace& ws, const vec3& start);

// The connection of two points a and b of the analysed field along its ridge: a polyline from a
// to b whose inner vertices lie on the planes across the segment ab, evenly spaced at most
// `spacing` apart, each at the highest point of its plane near the previous vertex (an ascent
// within the plane as climb_to_maximum climbs, from the previous vertex's offset, that moves at
// most three plane spacings from it and stays within 0.75 |ab| of the segment). Around a ring
// the polyline follows the ring; between two distinct maxima it crosses the pass that separates
// them. `low` is the lowest value met: at a, at b, at the vertices and, at most one plane spacing
// apart, on the edges between them; since the polyline joins a and b, the field's own pass
// between them is at least as high. The walk stops as soon as `low` falls below `floor` (then
// `points` holds the vertices reached so far). A value that is not a number, or a spacing that
// is not positive, makes `low` NaN (no connection).
struct ridge_path {
  double low = 0.0;
  std::vector<vec3> points;  // the inner vertices, from a towards b
};
ridge_path ridge_between(const field_context& ctx, point_workspace& ws, const vec3& a, const vec3& b, double spacing,
                         double floor);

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

// Flat directions of a point of an ELF-type field from its Hessian eigenvalues: -1 when some
// curvature points up by more than the flat margin (flat_curvature_ratio times the largest
// |eigenvalue|), otherwise the number of eigenvalues within the margin (0 for a point maximum,
// 1 on a ring-shaped maximum, 2 on the flat top of a shrunken ring, 3 when the Hessian is 0).
int flat_directions(const vec3& eigen);

// Classification of `cp` at its own position: rank 3; within nucleus_capture of a nucleus
// signature -3 without Hessian; otherwise the Hessian of the analysed field (stored with its
// eigenvalues) gives the signature (positive minus negative eigenvalues) and the flat-direction
// count `sym`. ELF-type fields (ELF, ELFt, the ELF of one frontier orbital): a point whose
// curvatures are downward except one or two flat ones (flat_directions 1 or 2) lies on a
// degenerate maximum (a ring, a flat top): signature -3 and `sym` that count, whatever the signs
// of the flat eigenvalues; any other point has `sym` 3 (ELF, ELFt) or 0 (one orbital). Otherwise
// the number of |eigenvalue| <= 0.01 for the orbital-weighted ELF alone, 0 for the other fields;
// one flat direction makes the point a degenerate attractor (-3).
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
