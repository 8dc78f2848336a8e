// Critical points of a grid field: seeds from the grid, parallel refinement, acceptance,
// classification and order; the attractor list, its report lines and file.
#include "topology/critical_points.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fields/field_dispatch.hpp"
#include "fields/point_output.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "report/point_descriptors.hpp"
#include "report/xyz_writer.hpp"
#include "state/errors.hpp"
#include "topology/cp_filters.hpp"

namespace quorvin {

namespace {

// Which grid nodes seed the search: ELF-type maxima or MEP minima.
enum class seed_rule { elf, mep };

// Seed test of node (i, j, k) (0-based) under `rule`.
//  ELF: an interior node (two layers from every face) with lower <= |f| <= 1.01 and no neighbour
//       of larger |f| (every node of a flat top qualifies); any other node when f > 0.9 maxf.
//  MEP: an interior node with -0.5 <= f <= -0.0001 (single precision) and no smaller neighbour.
bool is_seed(const mgrid_record& m, seed_rule rule, double lower, std::int64_t i, std::int64_t j, std::int64_t k) {
  const bool interior = i >= 2 && i <= m.npx - 3 && j >= 2 && j <= m.npy - 3 && k >= 2 && k <= m.npz - 3;
  const float f = m.grf[static_cast<std::size_t>(ijk(m, i, j, k))];
  if (rule == seed_rule::elf) {
    if (!interior) return static_cast<double>(f) > 0.9 * m.maxf;
    const double v = std::fabs(static_cast<double>(f));
    if (!(v >= lower && v <= 1.01)) return false;
  } else {
    if (!interior || !(f <= -0.0001f && f >= -0.5f)) return false;
  }
  for (int n = 0; n < neightbour; ++n) {
    const float fn = m.grf[static_cast<std::size_t>(
        ijk(m, i + general_record::nearx[n], j + general_record::neary[n], k + general_record::nearz[n]))];
    if (rule == seed_rule::elf ? std::fabs(fn) > std::fabs(f) : fn < f) return false;
  }
  return true;
}

// Seeds of the grid under `rule`, in node order (one list per plane i, gathered in order).
// Only counts them when `positions` is null.
std::int64_t grid_seeds(const general_record& g, const mgrid_record& m, seed_rule rule, double lower,
                        std::vector<vec3>* positions) {
  std::vector<std::vector<vec3>> planes(static_cast<std::size_t>(m.npx));
  std::vector<std::int64_t> counts(static_cast<std::size_t>(m.npx), 0);
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic)
  for (int i = 0; i < m.npx; ++i)
    for (std::int64_t j = 0; j < m.npy; ++j)
      for (std::int64_t k = 0; k < m.npz; ++k) {
        if (!is_seed(m, rule, lower, i, j, k)) continue;
        ++counts[static_cast<std::size_t>(i)];
        if (!positions) continue;
        const std::int64_t n = ijk(m, i, j, k);
        planes[static_cast<std::size_t>(i)].push_back(
            {static_cast<double>(grx(g, m, n)), static_cast<double>(gry(g, m, n)), static_cast<double>(grz(g, m, n))});
      }
  std::int64_t total = 0;
  for (std::size_t i = 0; i < planes.size(); ++i) {
    total += counts[i];
    if (positions) positions->insert(positions->end(), planes[i].begin(), planes[i].end());
  }
  return total;
}

// True when the field at the nucleus p, of value f, is not exceeded at the 26 points one grid
// step around it (the grid steps of every axis).
bool peaks_at(const field_context& ctx, point_workspace& ws, const mgrid_record& m, const vec3& p, double f) {
  for (int n = 0; n < neightbour; ++n) {
    const double x = p[0] + general_record::nearx[static_cast<std::size_t>(n)] * m.dx;
    const double y = p[1] + general_record::neary[static_cast<std::size_t>(n)] * m.dy;
    const double z = p[2] + general_record::nearz[static_cast<std::size_t>(n)] * m.dz;
    if (evalv(ctx, ws, x, y, z) > f) return false;
  }
  return true;
}

// Site label of an MEP point by the sign of its value, 18 characters.
std::string_view site_label(double f) {
  if (f < 0.0) return "Nucleophilic Site ";
  if (f > 0.0) return "Electrophilic Site";
  return "Site              ";
}

// A point line of the attractor lists: the layout `head` up to the index, the index k (i3), with
// `typed` " Type: (rank,signature)", then xp=, yp=, zp= (f6.2) and f= in `f_format`.
std::string point_line(std::string_view head, int k, const critical_points& c, bool typed, std::string_view f_format) {
  std::string text = "(" + std::string(head) + "i3,1x,";
  std::vector<fmt_value> values = {static_cast<long long>(k)};
  if (typed) {
    text += "\"Type: (\",i1,\",\",i2,\")\",1x,";
    values.push_back(static_cast<long long>(c.rang));
    values.push_back(static_cast<long long>(c.sign));
  }
  text += "\"xp=\",f6.2,\" yp=\",f6.2,\" zp=\",f6.2,\" f=\"," + std::string(f_format) + ")";
  values.insert(values.end(), {c.x, c.y, c.z, c.f});
  return format(text, values);
}

// An MEP point line: attractor index, x, y, z, f.
std::string mep_point_line(int k, const critical_points& a) { return point_line("", k, a, false, "f20.4"); }

// Surface table of the MEP run: the nodes whose density lies strictly between 0.0009 and 0.0011
// (x, y, z, potential), ordered by decreasing potential (equal values keep node order).
void mep_surface(general_record& g, const mgrid_record& m) {
  g.ncp_mep = 0;
  if (m.grho.empty() || m.grho.size() != static_cast<std::size_t>(m.npxyz) || m.grf.size() != m.grho.size() ||
      m.ix.size() != m.grho.size())
    return;
  std::vector<std::vector<float>> rows;
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    const float r = std::fabs(m.grho[static_cast<std::size_t>(n)]);
    if (r > 0.0009f && r < 0.0011f) rows.push_back({grx(g, m, n), gry(g, m, n), grz(g, m, n), m.grf[static_cast<std::size_t>(n)]});
  }
  if (rows.empty()) return;
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[3] > b[3]; });
  g.vs = std::move(rows);
  g.ncp_mep = static_cast<int>(g.vs.size());
}

// Table of local descriptors at a point (report; screen unless quiet).
void descriptor_table(const general_record& g, const mgrid_record& m, const point_evaluators& ev, report_file& report,
                      console& screen, const critical_points& a) {
  print_function_cube(g, report, screen, a.x, a.y, a.z, "", 0, sample_point(g, m, ev, a.x, a.y, a.z));
}

}  // namespace

void search_cp(general_record& g, const wfn_record& wfn, mgrid_record& m, const cube_record& cube, qct_record& qct,
               report_file& report, console& screen, const std::string& namefile) {
  const field_context ctx(g, wfn, m, cube);
  const std::size_t nat = nuclei_count(g);
  const std::int64_t ncpmax = cp_capacity(g, m);
  g.c80tmp = " |" + std::string(78, ' ');
  m.nbas = g.natoms;
  if (g.okelf)
    for (std::size_t i = 0; i < nat; ++i)
      if (g.atoms[i].z == 9 || g.atoms[i].z == 17) g.okcircular = true;

  // Seeds beyond the nuclei: density seeds of core-valence runs, then the grid seeds.
  std::vector<vec3> seeds;
  if (g.okcvb) initial_point(g, seeds);
  const bool elf_type = g.okelf || g.okelft || g.okelfx;
  const bool grid_ok = m.npxyz > 0 && m.grf.size() == static_cast<std::size_t>(m.npxyz) &&
                       m.ix.size() == m.grf.size();
  const double lower = g.okelfexc || g.okelfx ? 0.01 : 0.2;
  if (grid_ok && (elf_type || g.okmep)) {
    std::int64_t found = 0;
    if (elf_type) found += grid_seeds(g, m, seed_rule::elf, lower, nullptr);
    if (g.okmep) found += grid_seeds(g, m, seed_rule::mep, lower, nullptr);
    if (found > 0 && static_cast<std::int64_t>(nat + seeds.size()) + found >= ncpmax)
      fail(fmt_list_line({"ERROR: too many number of possible critical points on-grid. Please check the input cube file."}));
    if (elf_type) grid_seeds(g, m, seed_rule::elf, lower, &seeds);
    if (g.okmep) grid_seeds(g, m, seed_rule::mep, lower, &seeds);
  }
  screen.say(format("(\" Number of initial points: \",1x,i10)", {static_cast<long long>(nat + seeds.size())}));

  // Nuclei, then the refined seeds by decreasing value. The ELF of one frontier orbital has no
  // core maxima: a nucleus where that field does not peak stays in the list (no point is accepted
  // closer to it than cp_distance, as for every nucleus) but is no attractor.
  std::vector<critical_points> list;
  std::vector<char> peaks(nat, 1);
  {
    point_workspace ws(ctx);
    for (std::size_t i = 0; i < nat; ++i) {
      const atom& a = g.atoms[i];
      critical_points c;
      c.x = a.xat;
      c.y = a.yat;
      c.z = a.zat;
      c.f = evalv(ctx, ws, a.xat, a.yat, a.zat);
      c.name = a.name;
      c.sign = -3;
      if (g.okelfx && !g.okelf && !g.okelft && grid_ok) peaks[i] = peaks_at(ctx, ws, m, {a.xat, a.yat, a.zat}, c.f);
      list.push_back(c);
    }
  }
  // The grid maxima of an ELF-type field seed its maxima: a walk that ended at a saddle or was
  // thrown off by a flat Hessian (a ring-shaped maximum) climbs on to the maximum.
  std::vector<refined_seed> sorted = refine_seeds(ctx, seeds, screen, elf_type && !g.okcvb);
  sort_by_value(sorted);
  if (wfn.oktd) g.norm_max = 0.1;

  // Acceptance.
  {
    point_workspace ws(ctx);
    for (const refined_seed& s : sorted) {
      double v = s.fv;
      bool pass;
      if (g.okcvb) {
        pass = std::fabs(v) >= 1e-5 && std::fabs(v) <= 0.3;
      } else {
        v = s.f;
        pass = std::fabs(v) >= g.thresh;
        if (pass && (g.okelf || g.okelft || g.okmep)) {
          if (okcp_radius_elf(g, s.p)) pass = false;
          if (!wfn.oktd && okcp_hydrogen_elf(g, s.p)) pass = false;
        }
        if (pass && g.okrho2 && rho(ctx, ws, s.p[0], s.p[1], s.p[2]) < g.limit_rho_att) pass = false;
        if (g.okdisablecp) g.norm_max = 1e5;
      }
      if (pass && inside_box(g, s.p) && s.norm < g.norm_max && okcp(list, s.p, g.cp_distance)) {
        critical_points c;
        c.name = "xx";
        c.x = s.p[0];
        c.y = s.p[1];
        c.z = s.p[2];
        c.f = v;
        c.norm = s.norm;
        list.push_back(c);
      }
    }
  }
  const std::size_t ncp = list.size();
  g.save_ncp = static_cast<int>(ncp);
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, g.nbproc))
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 1)
    for (std::size_t i = 0; i < ncp; ++i) failure.run([&] { cp_type(ctx, ws, list[i]); });
  }
  failure.rethrow();
  for (std::size_t i = 0; i < nat; ++i)
    if (!peaks[i]) list[i].sign = 0;
  cp_quicksort(list, ncp, g);
  qct.cp = std::move(list);
  cp_attractor_list(ctx, g, m, qct, report, screen, namefile);
}

void cp_attractor_list(const field_context& ctx, general_record& g, mgrid_record& m, qct_record& qct,
                       report_file& report, console& screen, const std::string& namefile) {
  const std::vector<critical_points>& cp = qct.cp;
  const std::size_t ncp = std::min(cp.size(), static_cast<std::size_t>(std::max(g.save_ncp, 0)));
  const bool elf_type = g.okelf || g.okelft || g.okelfx;
  // The attractor list, its lines and its file.
  report << format("(\"Locations and properties of critical points.\")", {});
  report << format("(\"********************************************\")", {});
  auto both = [&](const std::string& text) {
    report << text;
    screen.say(text);
  };
  auto screen_then_report = [&](const std::string& text) {
    screen.say(text);
    report << text;
  };
  std::unique_ptr<point_workspace> ws;
  point_evaluators ev;
  if (g.okdescriptor) {
    ws = std::make_unique<point_workspace>(ctx);
    ev = make_point_evaluators(ctx, *ws);
  }
  auto store = [&](int k, const critical_points& c) {
    if (qct.attractor.size() < static_cast<std::size_t>(k) + 1) qct.attractor.resize(static_cast<std::size_t>(k) + 1);
    critical_points& a = qct.attractor[static_cast<std::size_t>(k)];
    a.name = c.name;
    a.x = c.x;
    a.y = c.y;
    a.z = c.z;
    a.f = c.f;
    a.sym = c.sym;
  };
  if (qct.attractor.empty()) qct.attractor.resize(1);

  if (g.okcvb) {
    screen_then_report("\n" + free_line("Core-Valence Bond Index Analysis (CVB).") + "\n");
    qct.natt = 0;
    point_workspace wr(ctx);
    for (std::size_t i = 0; i < ncp; ++i) {
      const critical_points& c = cp[i];
      const double r = rho(ctx, wr, c.x, c.y, c.z);
      if (!(c.sign == -3 || (c.sign == -1 && r < 0.2))) continue;
      store(++qct.natt, c);
      both(format("(\"Critical Point\",1x,i5,1x,\"Type: (\",i1,\",\",i2,\")\",1x,a,f12.4)",
                  {static_cast<long long>(i + 1), static_cast<long long>(c.rang), static_cast<long long>(c.sign),
                   std::string_view(std::string(18, ' ')), c.f}));
    }
  } else if (elf_type) {
    qct.natt = 0;
    qct.nmin = 0;
    const std::size_t considered = g.nmaxcp > 0 && static_cast<std::size_t>(g.nmaxcp) < ncp ? g.nmaxcp : ncp;
    // An entry whose value the list file drops as spurious (below th_spurious, none with a
    // spin-orbit wavefunction or pseudopotentials) is not counted: the count printed is the
    // count of attractors written and used by the basins.
    const bool spurious_filter = !ctx.wfn.okso && !g.if_pseudo;
    auto counts = [&](const critical_points& c) {
      if (spurious_filter && std::fabs(c.f) <= qct.th_spurious) return false;
      return c.sign == -3 || (g.okcircular && c.sign == -1);
    };
    const int natt = static_cast<int>(std::count_if(cp.begin(), cp.begin() + static_cast<std::ptrdiff_t>(considered), counts));
    screen_then_report(fmt_list_line({natt, " attractors found."}));
    for (std::size_t i = 0; i < considered; ++i) {
      const critical_points& c = cp[i];
      if (!counts(c)) continue;
      const int k = ++qct.natt;
      store(k, c);
      if (g.okprint) {
        if (c.sym == 1)
          both(point_line("\"Degenerated attractor:\",1x,", k, c, true, "f6.2"));
        else
          both(point_line("\"Punctual attractor:\",1x,", k, c, false, "f12.6"));
      }
    }
    if (g.okdescriptor) {
      screen.say("\n" + free_line("========= Compute Local Properties at Critical Points Locations ==="));
      for (int k = 1; k <= qct.natt; ++k) {
        report << format("(\"Attractor, type (3,-3)\",1x,i5)", {static_cast<long long>(k)});
        descriptor_table(g, m, ev, report, screen, qct.attractor[static_cast<std::size_t>(k)]);
      }
    }
  }

  // Electrostatic potential: its maxima and minima; saddles are neither counted nor listed.
  std::vector<std::size_t> source;  // list entry of each attractor (1-based attractors)
  if (g.okmep) {
    qct.natt = 0;
    qct.nmin = 0;
    for (std::size_t i = 0; i < ncp; ++i) {
      if (cp[i].sign == -3) ++qct.natt;
      if (cp[i].sign == 3) ++qct.nmin;
    }
    screen_then_report(fmt_list_line({qct.natt, " Maxima found."}));
    screen_then_report(fmt_list_line({qct.nmin, " Minima found."}));
    for (std::size_t i = 0; i < ncp; ++i) {
      const critical_points& c = cp[i];
      if (c.sign != -3 && c.sign != 3) continue;
      source.push_back(i);
      const int k = static_cast<int>(source.size());
      store(k, c);
      if (c.sym == 1)
        both(point_line("\"Degenerated cp:\",1x,", k, c, true, "f20.4"));
      else
        both(point_line("\"" + std::string(site_label(c.f)) + ":\",1x,", k, c, false, "f20.4"));
    }
    screen_then_report("\n");
    const int listed = static_cast<int>(source.size());
    auto attractor = [&](int k) -> const critical_points& { return qct.attractor[static_cast<std::size_t>(k)]; };
    if (g.okhomo && qct.natt > 1) {
      screen.say(format("(\"Preferred Nucleophilic Site Attack\")", {}));
      screen.say(mep_point_line(1, attractor(1)));
      screen.say(mep_point_line(2, attractor(2)));
    }
    if (g.oklumo && listed > 2) {
      screen_then_report(format("(\"Preferred Site For Electrophilic Attack\")", {}));
      screen_then_report(mep_point_line(listed, attractor(listed)));
      screen_then_report(mep_point_line(listed - 1, attractor(listed - 1)));
    }
    if (g.okdescriptor) {
      screen.say("\n" + free_line("========= Compute Local Properties at Critical Points Locations ==="));
      for (int k = 1; k <= listed; ++k) {
        if (cp[source[static_cast<std::size_t>(k - 1)]].sign != 3) continue;
        report << format("(\"Minima, type (3,3)\",1x,i5)", {static_cast<long long>(k)});
        descriptor_table(g, m, ev, report, screen, attractor(k));
      }
    }
    mep_surface(g, m);
  }

  if (g.okelf || g.okelft || g.okcvb || g.okelfx) {
    writexyzatt(g, ctx.wfn.okso, qct, report, screen, namefile, qct.natt);
  }
  if (g.okmep) {
    int nb = qct.natt + qct.nmin;
    writexyzatt(g, ctx.wfn.okso, qct, report, screen, namefile, nb);
  }
  if (g.okelf || g.okelft) m.nbas = qct.natt;
  if (g.okmep) m.nbas = qct.natt + qct.nmin;
}

}  // namespace quorvin
