// Point values and line and plane plots (see point_output.hpp).
#include "fields/point_output.hpp"

#include <cmath>
#include <fstream>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "fields/mep_point.hpp"
#include "numerics/centres.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/grid_summary.hpp"
#include "report/output_names.hpp"
#include "report/point_descriptors.hpp"
#include "report/script_quoting.hpp"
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


// Ends the run when the coordinate `value` of a `keyword` request (`what`: the point, xmin, ...)
// lies beyond the room of the nuclei, with the message of move:.
void check_point_coordinate(std::string_view keyword, std::string_view what, double value) {
  if (std::fabs(value) <= max_point_coordinate) return;
  fail(" ERROR: " + std::string(keyword) + " puts " + std::string(what) + " beyond" + fmt_es(max_point_coordinate, 10, 2) +
       " bohr from the origin\n");
}

// Writes `text` as the whole content of file `name`; ends the run when it cannot be written.
void write_text_file(const std::string& name, const std::string& text) {
  output_file out;
  if (!out.open(name) || !out.write(text) || !out.commit())
    fail_writing(" ERROR plot: the file " + name + " cannot be written\n", exit_error, out.error());
}

// Writes a line to the report (when open) and then to the screen (also in quiet runs).
void report_and_screen(report_file& report, console& screen, const std::string& line) {
  report << line;
  screen.always(line);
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

void function_val(const general_record& g, const wfn_record& w, const mgrid_record& m, const cube_record& cube,
                  report_file& report, console& screen, const std::string& sval) {
  screen.always("\n" + atom_coordinates_text(g));

  std::vector<std::string> fields;
  split(sval, ',', fields, 3, field_width);
  double p[3];
  for (int a = 0; a < 3; ++a) {
    const std::optional<double> v = field_real(fields[static_cast<std::size_t>(a)]);
    if (!v) fail(free_line("ERROR val: Bad real format"));
    p[a] = *v;
  }
  for (const double x : p) check_point_coordinate("val:", "the point", x);
  screen.always("Local Properties (a.u.) " + std::string(61, '=') + "\n");
  screen.always(format("(a,3f15.4)", {"x, y, z", p[0], p[1], p[2]}));
  {
    const field_context ctx(g, w, m, cube);
    point_workspace ws(ctx);
    const point_samples s = sample_point(g, m, make_point_evaluators(ctx, ws), p[0], p[1], p[2]);
    print_function_cube(g, report, screen, p[0], p[1], p[2], "", 0, s);
  }
  screen.always(std::string(85, '=') + "\n");
  screen.always(free_line("See many other density descriptors gathered in the output file."));
}

namespace {

// A line or plane request of plot:, read and checked.
struct plot_request {
  std::vector<std::string> fields;  // the comma-separated fields as given (10 characters each)
  double xmin = 0, ymin = 0, zmin = 0, xmax = 0, ymax = 0, zmax = 0;
  long long count = 0;  // points asked for
  int points = 0;       // the same once checked
  std::string type;                     // "1d" or "2d"
  bool cx = false, cy = false, cz = false;     // a line along one axis
  bool cxy = false, cxz = false, cyz = false;  // a plane of two axes
};

// Reads and checks the request text; ends the run on a bad request.
plot_request read_plot_request(const std::string& sdraw) {
  plot_request r;
  split(sdraw, ',', r.fields, 8, field_width);
  const std::vector<std::string>& f = r.fields;
  static const char* const names[6] = {"xmin", "ymin", "zmin", "xmax", "ymax", "zmax"};
  double v[6];
  for (int i = 0; i < 6; ++i) {
    const std::string& fi = f[static_cast<std::size_t>(i)];
    if (is_blank(fi)) fail(free_line("ERROR plot: missing argument."));
    const std::optional<double> x = field_real(fi);
    if (!x) fail(free_line(std::string("ERROR plot: bad real format: ") + names[i] + ", " + pad_field(fi, field_width)));
    v[i] = *x;
  }
  for (int i = 0; i < 6; ++i) check_point_coordinate("plot:", names[i], v[i]);
  const std::optional<long long> count = is_blank(f[6]) ? std::nullopt : parse_int(first_token(f[6]));
  if (!count) fail(free_line("ERROR plot: missing argument."));
  r.type = "1d";
  if (!is_blank(f[7])) r.type = to_lower(std::string(first_token(f[7]).substr(0, 2)));
  r.xmin = v[0], r.ymin = v[1], r.zmin = v[2], r.xmax = v[3], r.ymax = v[4], r.zmax = v[5];
  const double dx = r.xmax - r.xmin, dy = r.ymax - r.ymin, dz = r.zmax - r.zmin;
  auto flat = [](double d) { return std::fabs(d) < 0.001; };
  auto extended = [](double d) { return std::fabs(d) > 0.001; };
  r.cx = flat(dy) && flat(dz), r.cy = flat(dx) && flat(dz), r.cz = flat(dx) && flat(dy);
  r.cyz = flat(dx) && extended(dy) && extended(dz);
  r.cxz = flat(dy) && extended(dx) && extended(dz);
  r.cxy = flat(dz) && extended(dx) && extended(dy);
  r.count = *count;
  return r;
}

// The refusals that need the type: a point, an unknown type, a point count out of range, a
// plane that is not one.
void check_plot_request(const plot_request& r) {
  const long long count = r.count;
  const std::vector<std::string>& f = r.fields;
  if (std::fabs(r.xmax - r.xmin) < 0.001 && std::fabs(r.ymax - r.ymin) < 0.001 && std::fabs(r.zmax - r.zmin) < 0.001)
    fail(free_line("ERROR plot: inconsistent min and max data coordinates"));
  if (r.type != "1d" && r.type != "2d") fail(free_line("ERROR plot: inconsisent plot type," + pad_field(f[7], field_width)));
  // At least the two corners; at most a million samples on a line, 5000 x 5000 on a plane.
  const long long max_points = r.type == "2d" ? 5000 : 1000000;
  if (count < 2 || count > max_points) fail(free_line("ERROR plot: inconsisent number of points," + pad_field(f[6], field_width)));
  if (r.type == "2d" && !(r.cxy || r.cxz || r.cyz))
    fail(free_line("ERROR plot: a 2d-Plot needs a plane: one coordinate with min = max, two with min /= max"));
}

// The header of the plot (report and screen) and the line naming the axis or plane (screen).
void plot_header(const plot_request& r, report_file& report, console& screen) {
  std::string header;
  header += " xmin value: " + fmt_f(r.xmin, 15, 5) + " xmax value:" + fmt_f(r.xmax, 15, 5) + "\n";
  header += " ymin value: " + fmt_f(r.ymin, 15, 5) + " ymax value:" + fmt_f(r.ymax, 15, 5) + "\n";
  header += " zmin value: " + fmt_f(r.zmin, 15, 5) + " zmax value:" + fmt_f(r.zmax, 15, 5) + "\n";
  header += format("(1x,'number of points: ',i8)", {static_cast<long long>(r.points)});
  screen.always(header);
  report << header;
  screen.always("\n");
  report << "\n";
  const std::string f1(rtrim(r.fields[0])), f2(rtrim(r.fields[1])), f3(rtrim(r.fields[2]));
  if (r.type == "1d") {
    if (r.cx) screen.always(" 1d-Plot along X axis. Y, Z = (" + f2 + "," + f3 + ")\n");
    else if (r.cy) screen.always(" 1d-Plot along Y axis. X, Z = (" + f1 + "," + f3 + ")\n");
    else if (r.cz) screen.always(" 1d-Plot along Z axis. X, Y = (" + f1 + "," + f2 + ")\n");
  } else {
    if (r.cxy) screen.always(" 2d-Plot XY plane. Z =" + f3 + " bohr.\n");
    else if (r.cxz) screen.always(" 2d-Plot XZ plane. Y =" + f2 + " bohr.\n");
    else if (r.cyz) screen.always(" 2d-Plot YZ plane. X =" + f1 + " bohr.\n");
  }
  screen.always(free_line(std::string(75, '=')) + "\n");
}

// Fraction t of sample i of n: exactly 0 on the first and 1 on the last.
double fraction(int i, int n) { return i == n - 1 ? 1.0 : static_cast<double>(i) / static_cast<double>(n - 1); }
double along(double lo, double hi, double t) { return t == 1.0 ? hi : lo + (hi - lo) * t; }

// "(2f20.7)" lines of the samples along the line: abscissa and value.
std::string line_samples(const plot_request& r, const field_context& ctx, point_workspace& ws) {
  const layout line("(2f20.7)");
  std::string data;
  for (int i = 0; i < r.points; ++i) {
    const double t = fraction(i, r.points);
    const double x = along(r.xmin, r.xmax, t), y = along(r.ymin, r.ymax, t), z = along(r.zmin, r.zmax, t);
    const double value = eval(ctx, ws, x, y, z);
    const double abscissa = r.cx ? x : (r.cy ? y : (r.cz ? z : static_cast<double>(i + 1)));
    const fmt_value items[2] = {abscissa, value};
    line.format_to(data, items, 2);
  }
  return data;
}

// "(3f20.7)" lines of the samples over the plane (first axis a, second axis b, the third
// coordinate fixed at its minimum), one block per value of a followed by an empty line.
std::string plane_samples(const plot_request& r, const field_context& ctx, point_workspace& ws) {
  const double amin = r.cyz ? r.ymin : r.xmin, amax = r.cyz ? r.ymax : r.xmax;
  const double bmin = r.cxy ? r.ymin : r.zmin, bmax = r.cxy ? r.ymax : r.zmax;
  const layout line("(3f20.7)");
  std::string data;
  for (int i = 0; i < r.points; ++i) {
    const double a = along(amin, amax, fraction(i, r.points));
    for (int j = 0; j < r.points; ++j) {
      const double b = along(bmin, bmax, fraction(j, r.points));
      const double x = r.cyz ? r.xmin : a;
      const double y = r.cxy ? b : (r.cxz ? r.ymin : a);
      const double z = r.cxy ? r.zmin : b;
      const fmt_value items[3] = {a, b, eval(ctx, ws, x, y, z)};
      line.format_to(data, items, 3);
    }
    data += "\n";
  }
  return data;
}

// The gnuplot script of a line plot.
std::string line_script(const general_record& g, const plot_request& r) {
  std::string script;
  if (r.cx) script += free_line("set xlabel ' x (Bohr)'");
  if (r.cy) script += free_line("set xlabel ' y (Bohr)'");
  if (r.cz) script += free_line("set xlabel ' z (Bohr)'");
  if (!r.cx && !r.cy && !r.cz) script += free_line("set xlabel ' t '");
  // The y labels follow the switches in the order density, ELF, ELFx, dual descriptor, f-, f+.
  const bool field[6] = {g.okrho, g.okelf, g.okelfx, g.okdd, g.okfm, g.okfp};
  const char* names[6] = {" Electron Density (a.u.)", " Electron localization function (a.u.)", " ELFx (a.u.)",
                          " Dual Descriptor (a.u.)", " Fukui- (a.u.)", " fukui+ (a.u.)"};
  for (int k = 0; k < 6; ++k)
    if (field[k]) script += free_line(std::string("set ylabel '") + names[k] + "'");
  script += free_line("plot " + gnuplot_single_quoted(gnuplot_file_name(rtrim(g.plotfile1d))) + " ");
  script += free_line("print 'Right Mouse To Terminate..'");
  script += free_line("pause mouse button3,keypress");
  return script;
}

// The gnuplot script of a plane plot.
std::string plane_script(const general_record& g, const plot_request& r) {
  std::string script;
  if (r.cxy) script += free_line("set xlabel ' x (Bohr)'");
  if (r.cyz) script += free_line("set xlabel ' y (Bohr)'");
  if (r.cxz) script += free_line("set xlabel ' x (Bohr)'");
  if (r.cxy) script += free_line("set ylabel ' y (Bohr)'");
  if (r.cyz) script += free_line("set ylabel ' z (Bohr)'");
  if (r.cxz) script += free_line("set ylabel ' z (Bohr)'");
  // The z labels follow the switches in the order density, ELF, ELFx, dual descriptor, f+, f-.
  const bool field[6] = {g.okrho, g.okelf, g.okelfx, g.okdd, g.okfp, g.okfm};
  const char* names[6] = {" Elec. Dens. (au)", " ELF (au)", " ELFx (au)", " Dual D. (au)", " F+ (au)", " F- (au)"};
  for (int k = 0; k < 6; ++k)
    if (field[k]) script += free_line(std::string("set zlabel '") + names[k] + "'");
  script += free_line("splot " + gnuplot_single_quoted(gnuplot_file_name(rtrim(g.plotfile2d))) + " with pm3d palette");
  script += free_line("print 'Rigth Mouse To Terminate..'");
  script += free_line("pause mouse button3,keypress");
  return script;
}

// Data file, script (okgnu) and their notices (report, screen, "print_results").
void write_plot_files(const general_record& g, const std::string& type, const std::string& data_name,
                      const std::string& data, const std::string& script_name, const std::string& script,
                      report_file& report, console& screen) {
  write_text_file(data_name, data);
  if (g.okgnu) write_text_file(script_name, script);
  const std::string w1(rtrim(data_name)), w2(rtrim(script_name));
  report_and_screen(report, screen, " " + type + "-Plot file written: " + w1 + "\n");
  if (g.okgnu) report_and_screen(report, screen, " " + type + "-Gnuplot Script file written: " + w2 + "\n");
  append_print_results("  " + type + "-Plot file written: " + w1 + "\n");
  if (g.okgnu) append_print_results("  " + type + " Gnu Script file written: " + w2 + "\n");
}

}  // namespace

void function_plot(general_record& g, const wfn_record& w, const mgrid_record& m, const cube_record& cube,
                   report_file& report, console& screen, const std::string& sdraw, const std::string& plotfile) {
  // Output names first: they stay set whatever happens next.
  g.plotfile1d = plot_file_name(plotfile, "1d", ".plot");
  g.plotfile2d = plot_file_name(plotfile, "2d", ".plot");
  g.gnufile1d = plot_file_name(plotfile, "1d", ".gnu");
  g.gnufile2d = plot_file_name(plotfile, "2d", ".gnu");

  plot_request r = read_plot_request(sdraw);
  screen.always(free_line(r.type));
  check_plot_request(r);
  r.points = static_cast<int>(r.count);
  plot_header(r, report, screen);

  const field_context ctx(g, w, m, cube);
  point_workspace ws(ctx);
  if (r.type == "1d") {
    screen.always(free_line("Reduced to 1 CPU"));
    write_plot_files(g, r.type, g.plotfile1d, line_samples(r, ctx, ws), g.gnufile1d, line_script(g, r), report, screen);
  } else {
    write_plot_files(g, r.type, g.plotfile2d, plane_samples(r, ctx, ws), g.gnufile2d, plane_script(g, r), report, screen);
  }
}

}  // namespace quorvin
