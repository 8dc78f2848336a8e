// Refinement, classification, filters and ordering of critical points (see cp_filters.hpp).
#include "topology/cp_filters.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "extras/progress.hpp"
#include "fields/field_dispatch.hpp"
#include "numerics/eigen_solver.hpp"
#include "numerics/matrix.hpp"
#include "numerics/parallel.hpp"

namespace quorvin {

namespace {

double norm3(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double dist2(const vec3& p, double x, double y, double z) {
  return (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z);
}

double length_between(const vec3& a, const vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool finite3(const vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool finite33(const mat3& m) { return finite3(m[0]) && finite3(m[1]) && finite3(m[2]); }

// H^-1 g with the inverse of numerics/matrix (column-major storage, 1e-10 added to each pivot).
vec3 newton_step(const mat3& h, const vec3& g) {
  // The row and column indices are swapped on the way in because the inverse works on column-major
  // storage; it is taken in place, so `a` holds H^-1 from here on. The result is the step to
  // subtract, as newton_walk::next does.
  double a[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 3 * j] = h[i][j];
  inverse(a, a, 3);
  vec3 s{};
  for (int i = 0; i < 3; ++i) s[i] = a[i] * g[0] + a[i + 3] * g[1] + a[i + 6] * g[2];
  return s;
}

}  // namespace

std::size_t nuclei_count(const general_record& g) {
  // A negative natoms counts as 0 and one beyond the vector is cut to its size, so the loops over
  // nuclei below can index g.atoms without a check of their own.
  return std::min<std::size_t>(static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size());
}

bool inside_box(const general_record& g, const vec3& p) {
  // Points on a face count as inside; a NaN coordinate fails its comparisons and counts as
  // outside.
  return p[0] >= g.xmin && p[0] <= g.xmax && p[1] >= g.ymin && p[1] <= g.ymax && p[2] >= g.zmin && p[2] <= g.zmax;
}

namespace {

// A walk of Newton steps: its point with the field's derivatives there.
struct newton_walk {
  newton_result r;
  // Must belong to the point r.p, since next() combines this Hessian with r.g; place() sets both
  // together.
  field_derivatives d;

  // Moves the walk to q, where the derivatives are dq.
  void place(const vec3& q, const field_derivatives& dq) {
    d = dq;
    r.p = q;
    r.f = dq.f;
    r.g = dq.grad;
    // This is the norm of the whole gradient. ascend() overwrites it after each call with the norm
    // inside its span; the step count is left to the callers.
    r.norm = norm3(dq.grad);
  }
  // The point of the full Newton step from here, shortened to newton_step_cap; NaN components
  // when the step is not finite.
  vec3 next() const {
    // The step solves for a zero of the gradient whatever the signs of the curvatures, so a walk
    // may end at a minimum or a saddle as well as at a maximum.
    vec3 s = newton_step(d.hess, r.g);
    const double length = norm3(s);
    if (!std::isfinite(length)) return {NAN, NAN, NAN};
    // All three components shrink by one factor, which keeps the direction: a step of twice the
    // cap is halved.
    if (length > newton_step_cap)
      for (double& c : s) c *= newton_step_cap / length;
    return {r.p[0] - s[0], r.p[1] - s[1], r.p[2] - s[2]};
  }
};

newton_walk start_walk(const field_context& ctx, point_workspace& ws, const vec3& start) {
  newton_walk w;
  w.place(start, eval_d2(ctx, ws, start[0], start[1], start[2]));
  return w;
}

}  // namespace

newton_result newton_raphson(const field_context& ctx, point_workspace& ws, const vec3& start) {
  const general_record& g = ctx.general;
  const bool started_inside = inside_box(g, start);
  // A start outside the box gets the looser tolerance 0.1 and may wander anywhere, while one
  // inside is held to norm_max and to the box. refine_to_maximum repeats this choice and has to
  // agree with it.
  const double tolerance = started_inside ? g.norm_max : 0.1;
  // Steps count from 1 and stay below the limit, so at most 9 or 499 are taken.
  const int limit = g.okmep ? 10 : 500;

  newton_walk w = start_walk(ctx, ws, start);
  newton_result& r = w.r;
  double best = r.norm;
  int best_step = 0;
  for (int c = 1; c < limit && r.norm > tolerance; ++c) {
    const vec3 q = w.next();
    // Newton steps may raise the gradient norm for a while, so the walk ends only after
    // newton_stall_steps steps in a row without a new lowest norm. The point returned is the last
    // one reached, not the one with the lowest norm.
    if (c - best_step > newton_stall_steps || !finite33(w.d.hess) || !finite3(r.g) || !finite3(q)) {
      r.stopped = true;
      break;
    }
    const field_derivatives dq = eval_d2(ctx, ws, q[0], q[1], q[2]);
    // Tested before place(), so the walk stays at its last point with a finite gradient.
    if (!finite3(dq.grad)) {
      r.stopped = true;
      break;
    }
    w.place(q, dq);
    r.steps = c;
    if (r.norm < best) {
      best = r.norm;
      best_step = c;
    }
    // Tested after place(), so a walk that leaves the box returns the outside point, marked as
    // stopped.
    if (started_inside && !inside_box(g, q)) {
      r.stopped = true;
      break;
    }
  }
  return r;
}

newton_result polish(const field_context& ctx, point_workspace& ws, const vec3& start) {
  newton_walk w = start_walk(ctx, ws, start);
  for (int k = 0; k < polish_steps && w.r.norm > 0.0 && finite33(w.d.hess); ++k) {
    const vec3 q = w.next();
    // A step as long as the cap would leave the neighbourhood of the point being polished, so the
    // current point is kept.
    if (!finite3(q) || length_between(q, w.r.p) >= newton_step_cap) break;
    const field_derivatives dq = eval_d2(ctx, ws, q[0], q[1], q[2]);
    // Only a strictly smaller gradient norm is accepted, so the result is never worse than the
    // start by that measure; written with a negation so that a NaN norm also ends the loop.
    if (!(norm3(dq.grad) < w.r.norm)) break;
    w.place(q, dq);
    ++w.r.steps;
  }
  return w.r;
}

namespace {

// Flat directions of eigenvalues (see flat_directions).
int flat_count(std::span<const double> eigen) {
  double scale = 0.0;
  for (const double e : eigen) scale = std::max(scale, std::fabs(e));
  // The margin is relative to the largest magnitude. If the ratio were 0.01, eigenvalues -5, -4,
  // 0.03 would have the margin 0.05 and give 1, while -5, -4, 0.2 would give -1: one clearly
  // upward curvature rules out a maximum. Three zeros give 3.
  const double margin = flat_curvature_ratio * scale;
  int flat = 0;
  for (const double e : eigen) {
    if (e > margin) return -1;
    flat += e >= -margin ? 1 : 0;
  }
  return flat;
}

double dot3(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Trust-region ascent of the analysed field from `start` within start + span(basis) (`count`
// orthonormal vectors; 3: the whole space). `allowed(q)` refuses trial points like steps that do
// not climb. The result's norm is that of the gradient within the span.
template <class Allowed>
newton_result ascend(const field_context& ctx, point_workspace& ws, const vec3& start, const mat3& basis, int count,
                     double tolerance, int steps, double radius, Allowed&& allowed) {
  newton_walk w = start_walk(ctx, ws, start);
  newton_result& r = w.r;
  auto in_span = [&](const vec3& v, double* out) {
    double sum = 0.0;
    for (int a = 0; a < count; ++a) {
      out[a] = dot3(v, basis[static_cast<std::size_t>(a)]);
      sum += out[a] * out[a];
    }
    return std::sqrt(sum);
  };
  double gs[3] = {0.0, 0.0, 0.0};
  // place() stored the full norm. Within a plane across a ridge the gradient along the ridge need
  // not vanish, so only the part in the span can tell convergence.
  r.norm = in_span(r.g, gs);
  for (int c = 1; c <= steps; ++c) {
    if (!finite33(w.d.hess) || !finite3(r.g)) {
      r.stopped = true;
      break;
    }
    // The Hessian within the span and its eigenpairs (eigenvectors in span coordinates).
    double hs[9] = {}, values[9] = {}, vectors[9] = {};
    for (int a = 0; a < count; ++a)
      for (int b = 0; b < count; ++b) {
        const vec3& u = basis[static_cast<std::size_t>(a)];
        const vec3& v = basis[static_cast<std::size_t>(b)];
        double sum = 0.0;
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) sum += u[i] * w.d.hess[i][j] * v[j];
        hs[a + count * b] = sum;
      }
    // The matrices are packed count by count, not 3 by 3: for two vectors the first four entries
    // are used and the eigenvalues sit at indices 0 and 3.
    diasym({hs, static_cast<std::size_t>(count * count)}, {values, static_cast<std::size_t>(count * count)},
           {vectors, static_cast<std::size_t>(count * count)}, count);
    double lambda[3] = {0.0, 0.0, 0.0};
    double scale = 0.0;
    for (int k = 0; k < count; ++k) {
      lambda[k] = values[k + count * k];
      scale = std::max(scale, std::fabs(lambda[k]));
    }
    // A small gradient alone is not enough: at a saddle the walk goes on, pushed off along the
    // upward curvature.
    if (r.norm <= tolerance && flat_count({lambda, static_cast<std::size_t>(count)}) >= 0) break;
    // The 1e-12 keeps the divisor below positive when all eigenvalues are 0.
    const double margin = std::max(flat_curvature_ratio * scale, 1e-12);
    vec3 s{};
    for (int k = 0; k < count; ++k) {
      // Component of the gradient along eigenvector k. With a curvature of -2, a negligible margin
      // and gk = 0.4, t is about 0.2, the usual Newton step uphill.
      double gk = 0.0;
      for (int a = 0; a < count; ++a) gk += vectors[a + count * k] * gs[a];
      // Up an upward curvature by the whole radius (its own side of the gradient, + when none);
      // Newton along the others, a flat one held to a bounded gradient step.
      const double t = lambda[k] > margin ? (gk < 0.0 ? -radius : radius) : gk / (margin - lambda[k]);
      for (int a = 0; a < count; ++a)
        for (std::size_t i = 0; i < 3; ++i) s[i] += t * vectors[a + count * k] * basis[static_cast<std::size_t>(a)][i];
    }
    const double length = norm3(s);
    if (!std::isfinite(length)) {
      r.stopped = true;
      break;
    }
    if (length > radius)
      for (double& e : s) e *= radius / length;
    const vec3 q{r.p[0] + s[0], r.p[1] + s[1], r.p[2] + s[2]};
    // Asked first, so a refused point costs no field evaluation.
    const bool ok = allowed(q);
    const field_derivatives dq = ok ? eval_d2(ctx, ws, q[0], q[1], q[2]) : field_derivatives{};
    // The value must rise strictly, so the accepted points climb steadily and the walk cannot
    // cycle.
    if (ok && std::isfinite(dq.f) && finite3(dq.grad) && dq.f > r.f) {
      w.place(q, dq);
      r.norm = in_span(r.g, gs);
      r.steps = c;
      // `length` is still the length before shortening, so the radius grows only when it held the
      // step back: with radius 0.1 and a raw length of 0.3 it becomes 0.2, if the cap allows.
      if (length >= radius) radius = std::min(2.0 * radius, newton_step_cap);
    } else {
      // The point stays and the next pass tries a shorter step from it; each refusal uses up one
      // of `steps`. From a radius of 0.1, ten refusals in a row bring it below 1e-7 and end the
      // walk.
      radius *= 0.25;
      if (radius < 1e-7) {
        r.stopped = true;
        break;
      }
    }
  }
  return r;
}

constexpr mat3 whole_space{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

}  // namespace

newton_result climb_to_maximum(const field_context& ctx, point_workspace& ws, const vec3& start) {
  const general_record& g = ctx.general;
  const bool started_inside = inside_box(g, start);
  const double tolerance = started_inside ? g.norm_max : 0.1;
  // A trial outside the box is refused and the radius shrinks, so a climb begun inside ends
  // inside, unlike a walk of newton_raphson.
  return ascend(ctx, ws, start, whole_space, 3, tolerance, climb_steps, climb_radius,
                [&](const vec3& q) { return !started_inside || inside_box(g, q); });
}

ridge_path ridge_between(const field_context& ctx, point_workspace& ws, const vec3& a, const vec3& b, double spacing,
                         double floor) {
  ridge_path out;
  const vec3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double length = norm3(ab);
  auto value = [&](const vec3& p) { return eval(ctx, ws, p[0], p[1], p[2]); };
  // The lower of two values; a value that is not a number is lower than any.
  auto lower = [](double u, double v) { return std::isnan(v) || v < u ? v : u; };
  // Once NaN, `low` stays NaN through every later lower(), and each test against `floor` then
  // fails, which ends the work.
  out.low = lower(value(a), value(b));
  if (!(spacing > 0.0) || !std::isfinite(length)) out.low = NAN;
  // Coinciding ends return their own value with no path points; so does a pair whose lower end is
  // already under the floor.
  if (!(length > 0.0) || !(out.low >= floor)) return out;
  // Two unit vectors across the segment: the first perpendicular to it and to the axis it is
  // least aligned with.
  const vec3 u{ab[0] / length, ab[1] / length, ab[2] / length};
  // The smallest component of a unit vector is at most 1/sqrt(3), so the cross product below has a
  // length of at least about 0.816 and can be divided by safely.
  int least = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(u[static_cast<std::size_t>(i)]) < std::fabs(u[static_cast<std::size_t>(least)])) least = i;
  vec3 axis{};
  axis[static_cast<std::size_t>(least)] = 1.0;
  vec3 e1{u[1] * axis[2] - u[2] * axis[1], u[2] * axis[0] - u[0] * axis[2], u[0] * axis[1] - u[1] * axis[0]};
  const double n1 = norm3(e1);
  for (double& c : e1) c /= n1;
  const vec3 e2{u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2], u[0] * e1[1] - u[1] * e1[0]};
  // The third row is only filler: ascend() is told to use two vectors.
  const mat3 plane{e1, e2, vec3{}};

  // Rounding up keeps `step` at or below `spacing`: a length of 2.5 with spacing 1 gives 3
  // intervals of 0.833 and two inner planes.
  const int planes = static_cast<int>(std::ceil(length / spacing));
  const double step = length / planes;
  // `reach` bounds the distance of a vertex from the straight segment, `shift` its sideways move
  // from the previous vertex, so the path cannot jump to a distant ridge.
  const double reach = 0.75 * length, shift = 3.0 * step;
  // The lowest value on the segment from p to q, every `step` at most (its ends excluded).
  auto segment_low = [&](const vec3& p, const vec3& q) {
    const double d = length_between(p, q);
    // At least 2, so even a short piece is sampled at its middle.
    const int n = std::max(2, static_cast<int>(std::ceil(d / step)));
    // Starting from the running low makes the result cover everything seen so far and lets the
    // sampling stop as soon as the floor is passed.
    double low = out.low;
    for (int j = 1; j < n && low >= floor; ++j) {
      const double t = static_cast<double>(j) / n;
      low = lower(low, value({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])}));
    }
    return low;
  };
  vec3 previous = a;
  double o1 = 0.0, o2 = 0.0;  // offset of the previous vertex across the segment
  for (int k = 1; k < planes && out.low >= floor; ++k) {
    const double t = k * step;
    const vec3 base{a[0] + t * u[0], a[1] + t * u[1], a[2] + t * u[2]};
    // Each plane starts from the offset found in the one before, which lets the path follow a
    // curved ridge.
    const vec3 start{base[0] + o1 * e1[0] + o2 * e2[0], base[1] + o1 * e1[1] + o2 * e2[1],
                     base[2] + o1 * e1[2] + o2 * e2[2]};
    const double s1 = o1, s2 = o2;
    const newton_result r = ascend(ctx, ws, start, plane, 2, ridge_tolerance, ridge_steps, step, [&](const vec3& q) {
      const vec3 d{q[0] - base[0], q[1] - base[1], q[2] - base[2]};
      const double q1 = dot3(d, e1), q2 = dot3(d, e2);
      return std::hypot(q1, q2) <= reach && std::hypot(q1 - s1, q2 - s2) <= shift;
    });
    const vec3 d{r.p[0] - base[0], r.p[1] - base[1], r.p[2] - base[2]};
    o1 = dot3(d, e1);
    o2 = dot3(d, e2);
    // The vertex is taken wherever the ascent ended, converged or not. The piece leading to it is
    // sampled too, since the value may dip between two planes.
    out.low = lower(lower(out.low, r.f), segment_low(previous, r.p));
    out.points.push_back(r.p);
    previous = r.p;
  }
  // The last piece, up to b. With a single interval there are no vertices and this samples the
  // straight segment from a.
  if (out.low >= floor) out.low = lower(out.low, segment_low(previous, b));
  return out;
}

namespace {

// A seed of a maximum after its Newton walk `o`: kept when the walk ended within its tolerance at
// a maximum (flat directions allowed); otherwise the end of climb_to_maximum, started from the
// Newton point when the walk ended within its tolerance (a saddle, the centre of a ring) and
// from the seed otherwise (a walk thrown off by a flat Hessian), when that end lies within the
// tolerance.
void refine_to_maximum(const field_context& ctx, point_workspace& ws, const vec3& seed, refined_seed& o) {
  const general_record& g = ctx.general;
  const double tolerance = inside_box(g, seed) ? g.norm_max : 0.1;
  const bool converged = o.norm <= tolerance;
  if (converged) {
    const field_derivatives d = eval_d2(ctx, ws, o.p[0], o.p[1], o.p[2]);
    if (finite33(d.hess) && flat_directions(hessian_eigenvalues(d.hess)) >= 0) return;
  }
  const newton_result r = climb_to_maximum(ctx, ws, converged ? o.p : seed);
  // A climb that does not converge leaves the Newton result in `o` untouched, as does a NaN norm.
  if (!(r.norm <= tolerance)) return;
  o.p = r.p;
  o.norm = r.norm;
  o.f = r.f;
  o.fv = evalv(ctx, ws, r.p[0], r.p[1], r.p[2]);
}

}  // namespace

std::vector<refined_seed> refine_seeds(const field_context& ctx, std::span<const vec3> seeds, console& screen,
                                       bool maxima) {
  const std::int64_t n = static_cast<std::int64_t>(seeds.size());
  std::vector<refined_seed> out(seeds.size());
  const bool timer = ctx.general.oktimer;
  std::atomic<std::int64_t> done{0};
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, ctx.general.nbproc))
  {
    // One workspace per thread, shared by all the seeds that thread takes.
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t s = 0; s < n; ++s) {
      // An exception must not leave an OpenMP region, so it is held here and thrown again after
      // the loop.
      failure.run([&] {
        const newton_result r = newton_raphson(ctx, ws, seeds[static_cast<std::size_t>(s)]);
        // Each seed writes only its own slot, so no lock is needed and the output keeps the order
        // of the seeds on any number of threads.
        refined_seed& o = out[static_cast<std::size_t>(s)];
        o.p = r.p;
        o.norm = r.norm;
        o.fv = evalv(ctx, ws, r.p[0], r.p[1], r.p[2]);
        o.f = r.f;
        if (maxima) refine_to_maximum(ctx, ws, seeds[static_cast<std::size_t>(s)], o);
        if (timer) showprog(static_cast<int>(++done), static_cast<int>(n), screen.stream());
      });
    }
  }
  failure.rethrow();
  return out;
}

void sort_by_value(std::vector<refined_seed>& seeds) {
  // Highest value first; equal values keep their order.
  std::stable_sort(seeds.begin(), seeds.end(), [](const refined_seed& a, const refined_seed& b) { return a.fv > b.fv; });
}

vec3 hessian_eigenvalues(const mat3& h) {
  double a[9], d[9], v[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 3 * j] = h[i][j];
  diasym(a, d, v, 3);
  // diasym leaves the eigenvalues on the diagonal of a 3 by 3 matrix, at indices 0, 4 and 8.
  return {d[0], d[4], d[8]};
}

int flat_directions(const vec3& eigen) { return flat_count(eigen); }

void cp_type(const field_context& ctx, point_workspace& ws, critical_points& cp) {
  const general_record& g = ctx.general;
  cp.rang = 3;
  cp.sign = 0;
  cp.sym = 0;
  const vec3 p{cp.x, cp.y, cp.z};
  const std::size_t nat = nuclei_count(g);
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = g.atoms[i];
    // At a nucleus the point is taken as a maximum without derivatives, so cp.hess and cp.eigen
    // keep whatever they held before.
    if (dist2(p, a.xat, a.yat, a.zat) < nucleus_capture * nucleus_capture) {
      cp.sign = -3;
      return;
    }
  }
  vec3 grad{};
  eval_hessian(ctx, ws, p[0], p[1], p[2], cp.hess, grad);
  cp.eigen = hessian_eigenvalues(cp.hess);
  // Sum of the signs: -3 for a maximum, -1 for two downward and one upward curvature, +3 for a
  // minimum. An exact zero adds nothing.
  for (const double e : cp.eigen) cp.sign += e > 0.0 ? 1 : (e < 0.0 ? -1 : 0);

  if (g.okelf || g.okelft || g.okelfx) {
    // A ring-shaped or flat-topped maximum: the flat eigenvalues take either sign from rounding.
    const int flat = flat_directions(cp.eigen);
    // Eigenvalues -3, -2 and a tiny positive one inside the margin sum to -1 above; here they give
    // sym 1 and sign -3.
    if (flat == 1 || flat == 2) {
      cp.sym = flat;
      cp.sign = -3;
      return;
    }
    cp.sym = g.okelf || g.okelft ? 3 : 0;
  } else if (g.okelfexc) {
    // An absolute threshold, unlike the relative margin of flat_directions.
    for (const double e : cp.eigen) cp.sym += std::fabs(e) <= 0.01 ? 1 : 0;
  }
  // Takes effect for okelfexc, as the branch above has either returned or set sym to 3 or 0.
  // Eigenvalues -2, -1, 0.005 thus become a maximum, while two small ones keep the plain sum.
  if (cp.sym == 1) cp.sign = -3;
}

bool okcp(std::span<const critical_points> list, const vec3& p, double cp_distance) {
  // A point at exactly cp_distance is accepted, and so is any point when the list is empty.
  for (const critical_points& c : list)
    if (std::sqrt(dist2(p, c.x, c.y, c.z)) < cp_distance) return false;
  return true;
}

int nearest_nucleus(const general_record& g, const vec3& p) {
  int best = -1;
  double dmin = 10000.0;
  const std::size_t nat = nuclei_count(g);
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = g.atoms[i];
    const double d = std::sqrt(dist2(p, a.xat, a.yat, a.zat));
    // Of equally near nuclei the last one wins. The result stays -1 when there are none or all lie
    // beyond 10000, which callers must check before indexing.
    if (d <= dmin) {
      dmin = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

bool okcp_hydrogen_elf(const general_record& g, const vec3& p) {
  if (g.okelfexc) return false;
  const int k = nearest_nucleus(g, p);
  if (k < 0) return false;
  const atom& a = g.atoms[static_cast<std::size_t>(k)];
  return a.z == 1 && std::sqrt(dist2(p, a.xat, a.yat, a.zat)) > g.defaultsearchhelf;
}

bool okcp_radius_elf(const general_record& g, const vec3& p) {
  if (g.okdisablecp) return false;
  const int k = nearest_nucleus(g, p);
  if (k < 0) return false;
  const atom& a = g.atoms[static_cast<std::size_t>(k)];
  return a.pseudo == 1 && std::sqrt(dist2(p, a.xat, a.yat, a.zat)) < a.eradius;
}

void cp_quicksort(std::vector<critical_points>& cp, std::size_t ncp, const general_record& g) {
  // Entries from ncp on are neither read nor moved.
  ncp = std::min(ncp, cp.size());
  const std::size_t nat = nuclei_count(g);
  auto near = [&](const critical_points& c) {
    const vec3 p{c.x, c.y, c.z};
    for (std::size_t i = 0; i < nat; ++i) {
      const atom& a = g.atoms[i];
      if (dist2(p, a.xat, a.yat, a.zat) < near_nucleus * near_nucleus) return true;
    }
    return false;
  };
  const auto first = cp.begin();
  const auto last = cp.begin() + static_cast<std::ptrdiff_t>(ncp);
  // Points near a nucleus come first in their original order; only the rest are sorted, by falling
  // f, with ties left in order.
  const auto others = std::stable_partition(first, last, near);
  std::stable_sort(others, last, [](const critical_points& a, const critical_points& b) { return a.f > b.f; });
}

}  // namespace quorvin
