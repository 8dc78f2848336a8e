// Point values and line and plane plots (see point_output.hpp).
#include "fields/point_output.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "fields/mep_point.hpp"
#include "numerics/centres.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/point_descriptors.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

constexpr std::size_t field_width = 10;  // characters kept of each comma-separated field

// First blank-separated token of a field (empty for a blank field).
std::string_view first_token(std::string_view field) {
  field = ltrim(field);
  const std::size_t end = field.find_first_of(" \t");
  return field.substr(0, end);
}

std::optional<double> field_real(const std::string& field) {
  const std::string_view t = first_token(field);
  if (t.empty()) return std::nullopt;
  return parse_real(t);
}

std::string pad(const std::string& s, std::size_t w) {
  std::string r = s;
  if (r.size() < w) r.resize(w, ' ');
  return r;
}

// Writes `text` as the whole content of file `name`; ends the run when it cannot be written.
void write_text_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) fail(" ERROR plot: the file " + name + " cannot be written\n");
}

// Writes a line to the report (when open) and then to the screen.
void report_and_screen(report_file& report, const std::string& line) {
  report << line;
  std::cout << line;
}

}  // namespace

point_evaluators make_point_evaluators(const field_context& ctx, point_workspace& ws) {
  point_evaluators e;
  const field_context* c = &ctx;
  point_workspace* w = &ws;
  e.rhov = [c, w](double x, double y, double z) { return rhov(*c, *w, x, y, z); };
  e.gradient_rhov = [c, w](double x, double y, double z) { return gradient_rhov(*c, *w, x, y, z); };
  e.eval_hessian = [c, w](double x, double y, double z, mat3& h, vec3& g) { eval_hessian(*c, *w, x, y, z, h, g); };
  e.eval_hessian_rho = [c, w](double x, double y, double z, mat3& h, vec3& g) {
    eval_hessian_rho(*c, *w, x, y, z, h, g);
  };
  e.fg = [c, w](double x, double y, double z) { return fg(*c, *w, x, y, z); };
  e.felfv = [c, w](double x, double y, double z) { return felfv(*c, *w, x, y, z); };
  e.felf = [c, w](double x, double y, double z) { return felf(*c, *w, x, y, z); };
  e.felfx = [c, w](double x, double y, double z) { return felfx(*c, *w, x, y, z); };
  e.fmep = [c, w](double x, double y, double z) { return fmep(*c, *w, x, y, z); };
  e.dd = [c, w](double x, double y, double z) { return dd(*c, *w, x, y, z); };
  e.mesp = [c](double x, double y, double z) {
    const mep_value v = mep_wfn(*c, x, y, z);
    return std::array<double, 3>{v.total, v.nuclear, v.electronic};
  };
  e.search_atom = [c](double x, double y, double z) { return search_atom(c->general, x, y, z); };
  return e;
}

void function_val(const run_state& rs, report_file& report, const std::string& sval) {
  const general_record& g = rs.general;
  std::string text = "\n" + free_line("Atoms Coordinates (Bohr).");
  const layout atom_line("(a2,1x,3f20.8)");
  for (int i = 0; i < g.natoms && static_cast<std::size_t>(i) < g.atoms.size(); ++i) {
    const atom& a = g.atoms[static_cast<std::size_t>(i)];
    const std::string name = pad(a.name, 2).substr(0, 2);
    text += atom_line.format({std::string_view(name), a.xat, a.yat, a.zat});
  }
  text += "\n";
  std::cout << text;

  std::vector<std::string> fields;
  split(sval, ',', fields, 3, field_width);
  double p[3];
  for (int a = 0; a < 3; ++a) {
    const std::optional<double> v = field_real(fields[static_cast<std::size_t>(a)]);
    if (!v) fail(free_line("ERROR val: Bad real format"));
    p[a] = *v;
  }
  std::cout << "Local Properties (a.u.) " << std::string(61, '=') << "\n";
  std::cout << format("(a,3f15.4)", {"x, y, z", p[0], p[1], p[2]});
  {
    const field_context ctx(rs);
    point_workspace ws(ctx);
    const point_samples s = sample_point(g, rs.mgrid, make_point_evaluators(ctx, ws), p[0], p[1], p[2]);
    print_function_cube(g, report, p[0], p[1], p[2], "", 0, s);
  }
  std::cout << std::string(85, '=') << "\n";
  std::cout << free_line("See many other density descriptors gathered in the output file.");
}

void function_plot(run_state& rs, report_file& report, const std::string& sdraw, const std::string& plotfile) {
  general_record& g = rs.general;
  // Output names first: they stay set whatever happens next.
  const std::string name(rtrim(plotfile));
  const std::string base = name.size() > 5 ? name.substr(0, name.size() - 5) : std::string();
  auto cut80 = [](std::string s) {
    if (s.size() > 80) s.resize(80);
    return s;
  };
  g.plotfile1d = cut80(base + "_1d.plot");
  g.plotfile2d = cut80(base + "_2d.plot");
  g.gnufile1d = cut80(base + "_1d.gnu");
  g.gnufile2d = cut80(base + "_2d.gnu");

  std::vector<std::string> f;
  split(sdraw, ',', f, 8, field_width);
  static const char* const names[6] = {"xmin", "ymin", "zmin", "xmax", "ymax", "zmax"};
  double v[6];
  for (int i = 0; i < 6; ++i) {
    const std::string& fi = f[static_cast<std::size_t>(i)];
    if (is_blank(fi)) fail(free_line("ERROR plot: missing argument."));
    const std::optional<double> x = field_real(fi);
    if (!x) fail(free_line(std::string("ERROR plot: bad real format: ") + names[i] + ", " + pad(fi, field_width)));
    v[i] = *x;
  }
  const std::optional<long long> count = is_blank(f[6]) ? std::nullopt : parse_int(first_token(f[6]));
  if (!count) fail(free_line("ERROR plot: missing argument."));
  std::string type = "1d";
  if (!is_blank(f[7])) type = to_lower(std::string(first_token(f[7]).substr(0, 2)));
  std::cout << free_line(type);

  const double xmin = v[0], ymin = v[1], zmin = v[2], xmax = v[3], ymax = v[4], zmax = v[5];
  const double dx = xmax - xmin, dy = ymax - ymin, dz = zmax - zmin;
  auto flat = [](double d) { return std::fabs(d) < 0.001; };
  auto extended = [](double d) { return std::fabs(d) > 0.001; };
  const bool cx = flat(dy) && flat(dz), cy = flat(dx) && flat(dz), cz = flat(dx) && flat(dy);
  const bool cyz = flat(dx) && extended(dy) && extended(dz);
  const bool cxz = flat(dy) && extended(dx) && extended(dz);
  const bool cxy = flat(dz) && extended(dx) && extended(dy);
  if (flat(dx) && flat(dy) && flat(dz)) fail(free_line("ERROR plot: inconsistent min and max data coordinates"));
  if (type != "1d" && type != "2d") fail(free_line("ERROR plot: inconsisent plot type," + pad(f[7], field_width)));
  // At least the two corners; at most a million samples on a line, 5000 x 5000 on a plane.
  const long long max_points = type == "2d" ? 5000 : 1000000;
  if (*count < 2 || *count > max_points)
    fail(free_line("ERROR plot: inconsisent number of points," + pad(f[6], field_width)));
  if (type == "2d" && !(cxy || cxz || cyz))
    fail(free_line("ERROR plot: a 2d-Plot needs a plane: one coordinate with min = max, two with min /= max"));
  const int nb = static_cast<int>(*count);

  // Header.
  std::string header;
  header += " xmin value: " + fmt_f(xmin, 15, 5) + " xmax value:" + fmt_f(xmax, 15, 5) + "\n";
  header += " ymin value: " + fmt_f(ymin, 15, 5) + " ymax value:" + fmt_f(ymax, 15, 5) + "\n";
  header += " zmin value: " + fmt_f(zmin, 15, 5) + " zmax value:" + fmt_f(zmax, 15, 5) + "\n";
  header += format("(1x,'number of points: ',i8)", {static_cast<long long>(nb)});
  std::cout << header;
  report << header;
  std::cout << "\n";
  report << "\n";
  const std::string f1(rtrim(f[0])), f2(rtrim(f[1])), f3(rtrim(f[2]));
  if (type == "1d") {
    if (cx) std::cout << " 1d-Plot along X axis. Y, Z = (" << f2 << "," << f3 << ")\n";
    else if (cy) std::cout << " 1d-Plot along Y axis. X, Z = (" << f1 << "," << f3 << ")\n";
    else if (cz) std::cout << " 1d-Plot along Z axis. X, Y = (" << f1 << "," << f2 << ")\n";
  } else {
    if (cxy) std::cout << " 2d-Plot XY plane. Z =" << f3 << " bohr.\n";
    else if (cxz) std::cout << " 2d-Plot XZ plane. Y =" << f2 << " bohr.\n";
    else if (cyz) std::cout << " 2d-Plot YZ plane. X =" << f1 << " bohr.\n";
  }
  std::cout << free_line(std::string(75, '=')) << "\n";

  const field_context ctx(rs);
  point_workspace ws(ctx);
  // Fraction t of sample i of n: exactly 0 on the first and 1 on the last.
  auto frac = [](int i, int n) { return i == n - 1 ? 1.0 : static_cast<double>(i) / static_cast<double>(n - 1); };
  auto along = [](double lo, double hi, double t) { return t == 1.0 ? hi : lo + (hi - lo) * t; };

  if (type == "1d") {
    std::cout << free_line("Reduced to 1 CPU");
    const layout line("(2f20.7)");
    std::string data;
    for (int i = 0; i < nb; ++i) {
      const double t = frac(i, nb);
      const double x = along(xmin, xmax, t), y = along(ymin, ymax, t), z = along(zmin, zmax, t);
      const double value = eval(ctx, ws, x, y, z);
      const double abscissa = cx ? x : (cy ? y : (cz ? z : static_cast<double>(i + 1)));
      const fmt_value items[2] = {abscissa, value};
      line.format_to(data, items, 2);
    }
    write_text_file(g.plotfile1d, data);
    if (g.okgnu) {
      std::string script;
      if (cx) script += free_line("set xlabel ' x (Bohr)'");
      if (cy) script += free_line("set xlabel ' y (Bohr)'");
      if (cz) script += free_line("set xlabel ' z (Bohr)'");
      if (!cx && !cy && !cz) script += free_line("set xlabel ' t '");
      if (g.okrho) script += free_line("set ylabel ' Electron Density (a.u.)'");
      if (g.okelf) script += free_line("set ylabel ' Electron localization function (a.u.)'");
      if (g.okelfx) script += free_line("set ylabel ' ELFx (a.u.)'");
      if (g.okdd) script += free_line("set ylabel ' Dual Descriptor (a.u.)'");
      if (g.okfm) script += free_line("set ylabel ' Fukui- (a.u.)'");
      if (g.okfp) script += free_line("set ylabel ' fukui+ (a.u.)'");
      script += free_line("plot '" + std::string(rtrim(g.plotfile1d)) + "' ");
      script += free_line("print 'Right Mouse To Terminate..'");
      script += free_line("pause mouse button3,keypress");
      write_text_file(g.gnufile1d, script);
    }
    const std::string w1(rtrim(g.plotfile1d)), w2(rtrim(g.gnufile1d));
    report_and_screen(report, " 1d-Plot file written: " + w1 + "\n");
    if (g.okgnu) report_and_screen(report, " 1d-Gnuplot Script file written: " + w2 + "\n");
    append_print_results("  1d-Plot file written: " + w1 + "\n");
    if (g.okgnu) append_print_results("  1d Gnu Script file written: " + w2 + "\n");
    return;
  }

  // Plane: first axis a, second axis b, the third coordinate fixed at its minimum.
  const double amin = cyz ? ymin : xmin, amax = cyz ? ymax : xmax;
  const double bmin = cxy ? ymin : zmin, bmax = cxy ? ymax : zmax;
  const layout line("(3f20.7)");
  std::string data;
  for (int i = 0; i < nb; ++i) {
    const double a = along(amin, amax, frac(i, nb));
    for (int j = 0; j < nb; ++j) {
      const double b = along(bmin, bmax, frac(j, nb));
      const double x = cyz ? xmin : a;
      const double y = cxy ? b : (cxz ? ymin : a);
      const double z = cxy ? zmin : b;
      const fmt_value items[3] = {a, b, eval(ctx, ws, x, y, z)};
      line.format_to(data, items, 3);
    }
    data += "\n";
  }
  write_text_file(g.plotfile2d, data);
  if (g.okgnu) {
    std::string script;
    if (cxy) script += free_line("set xlabel ' x (Bohr)'");
    if (cyz) script += free_line("set xlabel ' y (Bohr)'");
    if (cxz) script += free_line("set xlabel ' x (Bohr)'");
    if (cxy) script += free_line("set ylabel ' y (Bohr)'");
    if (cyz) script += free_line("set ylabel ' z (Bohr)'");
    if (cxz) script += free_line("set ylabel ' z (Bohr)'");
    if (g.okrho) script += free_line("set zlabel ' Elec. Dens. (au)'");
    if (g.okelf) script += free_line("set zlabel ' ELF (au)'");
    if (g.okelfx) script += free_line("set zlabel ' ELFx (au)'");
    if (g.okdd) script += free_line("set zlabel ' Dual D. (au)'");
    if (g.okfp) script += free_line("set zlabel ' F+ (au)'");
    if (g.okfm) script += free_line("set zlabel ' F- (au)'");
    script += free_line("splot '" + std::string(rtrim(g.plotfile2d)) + "' with pm3d palette");
    script += free_line("print 'Rigth Mouse To Terminate..'");
    script += free_line("pause mouse button3,keypress");
    write_text_file(g.gnufile2d, script);
  }
  const std::string w1(rtrim(g.plotfile2d)), w2(rtrim(g.gnufile2d));
  report_and_screen(report, " 2d-Plot file written: " + w1 + "\n");
  if (g.okgnu) report_and_screen(report, " 2d-Gnuplot Script file written: " + w2 + "\n");
  append_print_results("  2d-Plot file written: " + w1 + "\n");
  if (g.okgnu) append_print_results("  2d Gnu Script file written: " + w2 + "\n");
}

}  // namespace quorvin
