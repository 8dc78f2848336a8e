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
  return std::min<std::size_t>(static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size());
}

bool inside_box(const general_record& g, const vec3& p) {
  return p[0] >= g.xmin && p[0] <= g.xmax && p[1] >= g.ymin && p[1] <= g.ymax && p[2] >= g.zmin && p[2] <= g.zmax;
}

namespace {

// A walk of Newton steps: its point with the field's derivatives there.
struct newton_walk {
  newton_result r;
  field_derivatives d;

  // Moves the walk to q, where the derivatives are dq.
  void place(const vec3& q, const field_derivatives& dq) {
    d = dq;
    r.p = q;
    r.f = dq.f;
    r.g = dq.grad;
    r.norm = norm3(dq.grad);
  }
  // The point of the full Newton step from here, shortened to newton_step_cap; NaN components
  // when the step is not finite.
  vec3 next() const {
    vec3 s = newton_step(d.hess, r.g);
    const double length = norm3(s);
    if (!std::isfinite(length)) return {NAN, NAN, NAN};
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
  const double tolerance = started_inside ? g.norm_max : 0.1;
  const int limit = g.okmep ? 10 : 500;

  newton_walk w = start_walk(ctx, ws, start);
  newton_result& r = w.r;
  double best = r.norm;
  int best_step = 0;
  for (int c = 1; c < limit && r.norm > tolerance; ++c) {
    const vec3 q = w.next();
    if (c - best_step > newton_stall_steps || !finite33(w.d.hess) || !finite3(r.g) || !finite3(q)) {
      r.stopped = true;
      break;
    }
    const field_derivatives dq = eval_d2(ctx, ws, q[0], q[1], q[2]);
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
    if (!finite3(q) || length_between(q, w.r.p) >= newton_step_cap) break;
    const field_derivatives dq = eval_d2(ctx, ws, q[0], q[1], q[2]);
    if (!(norm3(dq.grad) < w.r.norm)) break;
    w.place(q, dq);
    ++w.r.steps;
  }
  return w.r;
}

std::vector<refined_seed> refine_seeds(const field_context& ctx, std::span<const vec3> seeds, console& screen) {
  const std::int64_t n = static_cast<std::int64_t>(seeds.size());
  std::vector<refined_seed> out(seeds.size());
  const bool timer = ctx.general.oktimer;
  std::atomic<std::int64_t> done{0};
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, ctx.general.nbproc))
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t s = 0; s < n; ++s) {
      failure.run([&] {
        const newton_result r = newton_raphson(ctx, ws, seeds[static_cast<std::size_t>(s)]);
        refined_seed& o = out[static_cast<std::size_t>(s)];
        o.p = r.p;
        o.norm = r.norm;
        o.fv = evalv(ctx, ws, r.p[0], r.p[1], r.p[2]);
        o.f = r.f;
        if (timer) showprog(static_cast<int>(++done), static_cast<int>(n), screen.stream());
      });
    }
  }
  failure.rethrow();
  return out;
}

void sort_by_value(std::vector<refined_seed>& seeds) {
  std::stable_sort(seeds.begin(), seeds.end(), [](const refined_seed& a, const refined_seed& b) { return a.fv > b.fv; });
}

vec3 hessian_eigenvalues(const mat3& h) {
  double a[9], d[9], v[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 3 * j] = h[i][j];
  diasym(a, d, v, 3);
  return {d[0], d[4], d[8]};
}

void cp_type(const field_context& ctx, point_workspace& ws, critical_points& cp) {
  const general_record& g = ctx.general;
  cp.rang = 3;
  cp.sign = 0;
  cp.sym = 0;
  const vec3 p{cp.x, cp.y, cp.z};
  const std::size_t nat = nuclei_count(g);
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = g.atoms[i];
    if (dist2(p, a.xat, a.yat, a.zat) < nucleus_capture * nucleus_capture) {
      cp.sign = -3;
      return;
    }
  }
  vec3 grad{};
  eval_hessian(ctx, ws, p[0], p[1], p[2], cp.hess, grad);
  cp.eigen = hessian_eigenvalues(cp.hess);
  for (const double e : cp.eigen) cp.sign += e > 0.0 ? 1 : (e < 0.0 ? -1 : 0);

  if (g.okelf || g.okelft) {
    cp.sym = 3;
  } else if (g.okelfexc) {
    for (const double e : cp.eigen) cp.sym += std::fabs(e) <= 0.01 ? 1 : 0;
  }
  if (cp.sym == 1) cp.sign = -3;
}

bool okcp(std::span<const critical_points> list, const vec3& p, double cp_distance) {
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
  const auto others = std::stable_partition(first, last, near);
  std::stable_sort(others, last, [](const critical_points& a, const critical_points& b) { return a.f > b.f; });
}

}  // namespace quorvin
