// `val:` point values and `plot:` line and plane samples: the hydrogen atom of one normalised
// s Gaussian (exponent 1/2, density pi^-3/2 exp(-r^2)), file layouts, gnuplot scripts run by
// Debian's gnuplot, the error messages, and a cubic-polynomial cube reproduced through the spline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "driver/parser.hpp"
#include "fields/grid_stage.hpp"
#include "fields/mep_point.hpp"
#include "fields/point_output.hpp"
#include "fields_test_util.hpp"
#include "support/test_support.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

using test::end_text;
using test::lines_of;
using test::load_wavefunction;
using test::read_file;
using test::scratch_dir;
using test::screen_of;
using test::write_file;

const double pi = 3.141592653589793;
// The square of pi^-3/4 exp(-r^2/2), which integrates to one electron: 0.1795871 at the nucleus
// and 0.0660664 at one bohr.
double h_density(double x, double y, double z) { return std::pow(pi, -1.5) * std::exp(-(x * x + y * y + z * z)); }

// The hydrogen atom loaded for a density run.
void h_atom(run_state& s) {
  load_wavefunction(s, "fields/h_atom.wfn");
  // The dispatch evaluates to 0 when no field switch is set, so a density run needs this one.
  s.general.okrho = true;
}

// Runs the script through gnuplot with a text terminal and without its final pause; returns
// gnuplot's error output, or "<skip>" when gnuplot is not installed.
std::string run_gnuplot(const std::string& script) {
  // The marker lets each caller decide what a missing gnuplot means: one test skips its last
  // check, the others pass over the comparison and go on.
  if (std::system("command -v gnuplot > /dev/null 2>&1") != 0) return "<skip>";
  // gnuplot's print writes to the error stream by default. Sending it to a file keeps the script's
  // own closing message out of gnuplot.err, so that an empty error file means a clean run.
  std::string text = "set terminal dumb\nset output 'gnuplot.out'\nset print 'gnuplot.print'\n";
  // The pause waits for a mouse button or a key and would hang an unattended test.
  for (const std::string& line : lines_of(read_file(script)))
    if (line.find("pause") == std::string::npos) text += line + "\n";
  write_file("gnuplot_test.gp", text);
  const int rc = std::system("gnuplot gnuplot_test.gp > /dev/null 2> gnuplot.err");
  std::string err = read_file("gnuplot.err");
  // A failure that prints nothing still gives a non-empty string, so comparing the result with ""
  // catches it.
  if (rc != 0) err += " (exit status " + std::to_string(rc) + ")";
  return err;
}

TEST(PointValues, HydrogenAtomEvaluatorsAtOneBohr) {
  run_state s;
  h_atom(s);
  const field_context ctx(s);
  point_workspace ws(ctx);
  const point_evaluators e = make_point_evaluators(ctx, ws);
  const double rho = h_density(0, 0, 1);  // 0.0660664...
  EXPECT_NEAR(e.rhov(0, 0, 1), 0.066066, 5e-7);
  EXPECT_NEAR(e.rhov(0, 0, 1), rho, 1e-8);
  const vec3 g = e.gradient_rhov(0, 0, 1);
  // The derivative along z is -2 z rho, hence -2 rho at z = 1; the components across the axis
  // vanish by symmetry.
  EXPECT_NEAR(g[2], -2.0 * rho, 1e-6 * rho);
  EXPECT_NEAR(g[0], 0.0, 1e-9);
  mat3 hs;
  vec3 g2;
  e.eval_hessian_rho(0, 0, 1, hs, g2);
  // The second derivative along z is (4 z^2 - 2) rho, which is 2 rho at z = 1. Across the axis the
  // squared term drops out and -2 rho remains.
  EXPECT_NEAR(hs[2][2], 2.0 * rho, 1e-8);
  EXPECT_NEAR(hs[0][0], -2.0 * rho, 1e-8);
  EXPECT_NEAR(e.fg(0, 0, 1), 0.5 * rho + 1e-10, 1e-9);  // G = 1/2 |grad psi|^2 = r^2 rho / 2
  // 0 means that no nucleus is near enough, as at one bohr. The second point is sqrt(0.01 + 0.04)
  // = 0.22 bohr from the only atom and gives 1.
  EXPECT_EQ(e.search_atom(0, 0, 1), 0);
  EXPECT_EQ(e.search_atom(0, 0.1, 0.2), 1);
}

// The full `val:` run of a wavefunction: the report's table at the point, with the potential.
TEST(PointValues, HydrogenAtomValRun) {
  scratch_dir dir;
  run_state s;
  h_atom(s);
  s.general.okval = true;
  report_file report;
  report.open("h.pop");
  // The temporary call_io lives until the end of the full expression, so the screen taken from it
  // stays valid throughout function_val.
  const std::string screen = screen_of([&] { function_val(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), "0,0,1"); });
  // Closing the report flushes it; the file is read back only after that.
  report.close();
  const std::string pop = read_file("h.pop");
  // The searched text includes the label and the number padded to 20 columns, so a shifted column
  // fails as well as a wrong digit.
  EXPECT_NE(pop.find(format("('Electron Density             ',f20.8)", {h_density(0, 0, 1)})), std::string::npos) << pop;
  // Nucleus 1/r minus the potential erf(r)/r of the Gaussian charge: 1 - erf(1).
  const field_context ctx(s);
  point_workspace ws(ctx);
  const std::array<double, 3> mep = make_point_evaluators(ctx, ws).mesp(0, 0, 1);
  // Element 1 is the nuclear part, element 2 the electronic part with a positive sign, and element
  // 0 their difference: 1 - 0.8427 = 0.1573.
  EXPECT_NEAR(mep[1], 1.0, 1e-9);
  EXPECT_NEAR(mep[0], 1.0 - std::erf(1.0), 1e-7);
  EXPECT_NEAR(mep[2], std::erf(1.0), 1e-7);
  EXPECT_NE(screen.find("Electron Dens.:"), std::string::npos);
}

// The frame of `val:` and the table of a density cube (no wavefunction needed).
TEST(PointValues, ValFrameOnADensityCube) {
  scratch_dir dir;
  // 41 nodes at a step of 0.1 run from -2 to 2, which puts (0, 0, 1) on node (20, 20, 30).
  fields_test::write_cube_file("h.cube", {41, 41, 41}, {-2.0, -2.0, -2.0}, 0.1, {{1, 0.0, 0.0, 0.0}}, h_density);
  run_state rs;
  driver_settings ds;
  report_file report;
  report.open("h.pop");
  report_services services;
  std::string screen;
  // The outer capture swallows what parsing and reading print. The inner one keeps the output of
  // function_val alone, so the line positions checked below count from its first line.
  screen_of([&] {
    test::parse_words(rs, ds, {"input:h.cube", "function:rho", "val:0,0,1"});
    test::call_io io(rs.general);
    // The grid has to be read before function_val, since without a wavefunction the values at the
    // point come from it.
    read_grid(rs.general, rs.wfn, rs.mgrid, rs.cube, report, io.screen(), io.memory(), services, grid_stage_hooks{},
              ds.filerho, ds.sval, ds.plotfile);
    screen = screen_of([&] { function_val(rs.general, rs.wfn, rs.mgrid, rs.cube, report, test::call_io(rs.general).screen(), ds.sval); });
  });
  report.close();
  const std::vector<std::string> l = lines_of(screen);
  // Guards the six-line slice and the index from the end used below; a shorter output stops the
  // test here instead of reading past the vector.
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 6),
            (std::vector<std::string>{"", " Atoms Coordinates (Bohr).",
                                      "H            0.00000000          0.00000000          0.00000000", "",
                                      "Local Properties (a.u.) =============================================================",
                                      "x, y, z         0.0000         0.0000         1.0000"}));
  EXPECT_EQ(l[l.size() - 2], std::string(85, '='));
  EXPECT_EQ(l.back(), " See many other density descriptors gathered in the output file.");
  // (0, 0, 1) is a node of the cube: the spline gives the node value.
  EXPECT_NE(screen.find(format("('Electron Dens.:               ',f20.8)", {h_density(0, 0, 1)})), std::string::npos)
      << screen;
  EXPECT_NE(read_file("h.pop").find("Electron Density"), std::string::npos);
}

TEST(PointValues, CoordinateErrors) {
  run_state s;
  h_atom(s);
  report_file report;
  // A word that is no number, an empty field, a missing third coordinate and a single bad word all
  // end with the same message.
  for (const char* text : {"1,a,3", "1,,3", "1,2", "x"}) {
    SCOPED_TRACE(text);
    std::string screen;
    const std::string end = end_text([&] { screen = screen_of([&] { function_val(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), text); }); });
    EXPECT_EQ(end, " ERROR val: Bad real format\n");
  }
}

TEST(Plot, LineAlongXWithItsScript) {
  scratch_dir dir;
  run_state s;
  h_atom(s);
  s.general.okplot = s.general.okgnu = true;
  report_file report;
  report.open("h.pop");
  const std::string screen = screen_of([&] { function_plot(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), "-2,0,0,2,0,0,5", "h_rho.plot"); });
  report.close();
  // The suffix goes in front of the extension, and the script names take .gnu instead. All four
  // names are set, although this request writes only the 1d pair.
  EXPECT_EQ(s.general.plotfile1d, "h_rho_1d.plot");
  EXPECT_EQ(s.general.plotfile2d, "h_rho_2d.plot");
  EXPECT_EQ(s.general.gnufile1d, "h_rho_1d.gnu");
  EXPECT_EQ(s.general.gnufile2d, "h_rho_2d.gnu");
  // Five samples from the minimum to the maximum, abscissa x.
  const std::vector<std::string> data = lines_of(read_file("h_rho_1d.plot"));
  ASSERT_EQ(data.size(), 5u);
  // Five samples over a length of 4 are one bohr apart, both ends included. format ends its text
  // with a newline that lines_of has removed, hence the one added here.
  for (int i = 0; i < 5; ++i) {
    const double x = -2.0 + i;
    EXPECT_EQ(data[i] + "\n", format("(2f20.7)", {x, h_density(x, 0, 0)}));
  }
  // The same four lines go to the screen and to the report. The screen adds the plot type before
  // them, and the axis title and the CPU note after them.
  const std::string header =
      " xmin value:        -2.00000 xmax value:        2.00000\n"
      " ymin value:         0.00000 ymax value:        0.00000\n"
      " zmin value:         0.00000 zmax value:        0.00000\n"
      " number of points:        5\n";
  EXPECT_EQ(screen, " 1d\n" + header + "\n 1d-Plot along X axis. Y, Z = (0,0)\n " + std::string(75, '=') +
                        "\n\n Reduced to 1 CPU\n 1d-Plot file written: h_rho_1d.plot\n"
                        " 1d-Gnuplot Script file written: h_rho_1d.gnu\n");
  EXPECT_EQ(read_file("h.pop"), header + "\n 1d-Plot file written: h_rho_1d.plot\n 1d-Gnuplot Script file written: h_rho_1d.gnu\n");
  // The script names its data file without a directory, so gnuplot must run where the plot was
  // written.
  EXPECT_EQ(read_file("h_rho_1d.gnu"),
            " set xlabel ' x (Bohr)'\n"
            " set ylabel ' Electron Density (a.u.)'\n"
            " plot 'h_rho_1d.plot' \n"
            " print 'Right Mouse To Terminate..'\n"
            " pause mouse button3,keypress\n");
  // A third record of the files, worded differently from the screen and the report, and compared
  // as a whole.
  EXPECT_EQ(read_file("print_results"),
            "  1d-Plot file written: h_rho_1d.plot\n  1d Gnu Script file written: h_rho_1d.gnu\n");
  const std::string err = run_gnuplot("h_rho_1d.gnu");
  // GTEST_SKIP leaves the test at once. It stands behind the file checks, so these count even
  // without gnuplot.
  if (err == "<skip>") GTEST_SKIP() << "gnuplot is not installed";
  EXPECT_EQ(err, "");
}

TEST(Plot, ObliqueLineAndPlanes) {
  scratch_dir dir;
  run_state s;
  h_atom(s);
  s.general.okgnu = true;
  report_file report;
  // An oblique line: abscissa the sample number, label t.
  screen_of([&] { function_plot(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), "0,0,0,1,1,1,3", "h_rho.plot"); });
  const auto line = lines_of(read_file("h_rho_1d.plot"));
  ASSERT_EQ(line.size(), 3u);
  // The middle of three samples is the point (0.5, 0.5, 0.5) with r^2 = 0.75. Its abscissa is the
  // sample number 2, counted from 1, and not a length.
  EXPECT_EQ(line[1] + "\n", format("(2f20.7)", {2.0, h_density(0.5, 0.5, 0.5)}));
  EXPECT_EQ(line[2] + "\n", format("(2f20.7)", {3.0, h_density(1, 1, 1)}));
  EXPECT_EQ(lines_of(read_file("h_rho_1d.gnu"))[0], " set xlabel ' t '");
  // Planes: 3 x 3 samples from the minimum to the maximum of both axes, the third coordinate fixed.
  const struct {
    // A request lists the three minima, the three maxima, the number of samples per axis and the
    // plot type, which is also accepted as 2D. The coordinate with equal minimum and maximum is
    // the fixed one; at puts the two running ones back into their places.
    const char* text;
    const char* shape;
    std::function<fields_test::point(double, double)> at;
    const char* xlabel;
    const char* ylabel;
  } planes[] = {
      {"-1,-1,0.5,1,1,0.5,3,2d", " 2d-Plot XY plane. Z =0.5 bohr.", [](double a, double b) { return fields_test::point{a, b, 0.5}; },
       " set xlabel ' x (Bohr)'", " set ylabel ' y (Bohr)'"},
      {"-1,0.25,-1,1,0.25,1,3,2d", " 2d-Plot XZ plane. Y =0.25 bohr.", [](double a, double b) { return fields_test::point{a, 0.25, b}; },
       " set xlabel ' x (Bohr)'", " set ylabel ' z (Bohr)'"},
      {"0.1,-1,-1,0.1,1,1,3,2D", " 2d-Plot YZ plane. X =0.1 bohr.", [](double a, double b) { return fields_test::point{0.1, a, b}; },
       " set xlabel ' y (Bohr)'", " set ylabel ' z (Bohr)'"},
  };
  for (const auto& c : planes) {
    SCOPED_TRACE(c.text);
    const std::string screen = screen_of([&] { function_plot(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), c.text, "h_rho.plot"); });
    EXPECT_NE(screen.find(std::string(c.shape) + "\n"), std::string::npos) << screen;
    const auto l = lines_of(read_file("h_rho_2d.plot"));
    // Three blocks of three samples, each closed by an empty line, make 12 lines. Each plane
    // writes to the same file, so the count also shows that the previous plot was replaced.
    ASSERT_EQ(l.size(), 12u);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double a = -1.0 + i, b = -1.0 + j;
        const auto p = c.at(a, b);
        EXPECT_EQ(l[4 * i + j] + "\n", format("(3f20.7)", {a, b, h_density(p.x, p.y, p.z)}));
      }
      // gnuplot's splot takes the empty line as the end of one scan, which it needs to join the
      // samples into a surface.
      EXPECT_EQ(l[4 * i + 3], "");
    }
    const auto script = lines_of(read_file("h_rho_2d.gnu"));
    const std::vector<std::string> expected = {c.xlabel,
                                               c.ylabel,
                                               " set zlabel ' Elec. Dens. (au)'",
                                               " splot 'h_rho_2d.plot' with pm3d palette",
                                               " print 'Rigth Mouse To Terminate..'",
                                               " pause mouse button3,keypress"};
    EXPECT_EQ(script, expected);
    const std::string err = run_gnuplot("h_rho_2d.gnu");
    // No GTEST_SKIP here, because it would leave the loop and drop the remaining planes and the
    // check without scripts.
    if (err != "<skip>") {
      EXPECT_EQ(err, "");
    }
  }
  // Without the gnuplot flag no script is written or announced.
  s.general.okgnu = false;
  // The loop above left this script behind; unless it is removed, the existence check would find
  // the old one.
  std::filesystem::remove("h_rho_2d.gnu");
  const std::string screen = screen_of([&] { function_plot(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), "-1,-1,0,1,1,0,4,2d", "h_rho.plot"); });
  EXPECT_FALSE(std::filesystem::exists("h_rho_2d.gnu"));
  EXPECT_EQ(screen.find("Gnuplot"), std::string::npos);
  // Four blocks of four samples and one empty line each: 4 * 5 = 20.
  EXPECT_EQ(lines_of(read_file("h_rho_2d.plot")).size(), 20u);
}

TEST(Plot, BadRequests) {
  scratch_dir dir;
  run_state s;
  h_atom(s);
  report_file report;
  // A coordinate that is not a number is reported by name with its text padded to ten characters,
  // while an empty field or a fractional count is reported as missing. A span of 0.0005 is too
  // short for a line, yet 0.001 already makes the third coordinate of a plane vary. One sample is
  // too few, and 6000 per axis are too many for a plane.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"a,0,0,1,0,0,10", " ERROR plot: bad real format: xmin, a         \n"},
      {"0,0,0,1,0,x1,10", " ERROR plot: bad real format: zmax, x1        \n"},
      {"0,0,0,1,y,0,10", " ERROR plot: bad real format: ymax, y         \n"},
      {"0,0,0,1,0,0", " ERROR plot: missing argument.\n"},
      {"0,,0,1,0,0,10", " ERROR plot: missing argument.\n"},
      {"0,0,0,1,0,0,1.5", " ERROR plot: missing argument.\n"},
      {"0,0,0,0,0,0.0005,10", " ERROR plot: inconsistent min and max data coordinates\n"},
      {"0,0,0,1,0,0,-1", " ERROR plot: inconsisent number of points,-1        \n"},
      {"0,0,0,1,0,0,1", " ERROR plot: inconsisent number of points,1         \n"},
      {"0,0,0,1,0,0,10,3d", " ERROR plot: inconsisent plot type,3d        \n"},
      {"0,0,0,1,1,1,10,2d", " ERROR plot: a 2d-Plot needs a plane: one coordinate with min = max, two with min /= max\n"},
      {"0,0,0,1,1,0.001,10,2d",
       " ERROR plot: a 2d-Plot needs a plane: one coordinate with min = max, two with min /= max\n"},
      {"0,0,0,1,1,0,6000,2d", " ERROR plot: inconsisent number of points,6000      \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(end_text([&] { function_plot(s.general, s.wfn, s.mgrid, s.cube, report, test::call_io(s.general).screen(), c.text, "h_rho.plot"); }), c.message);
    // The names are set before the request is read.
    EXPECT_EQ(s.general.plotfile1d, "h_rho_1d.plot");
  }
  // Each request was refused before a data file was created, so a bad request leaves no empty plot
  // behind.
  EXPECT_FALSE(std::filesystem::exists("h_rho_1d.plot"));
  EXPECT_FALSE(std::filesystem::exists("h_rho_2d.plot"));
}

// A cubic whose values stay inside (0, 1): the ELF of a cube run is clamped to [0, 1].
double poly(double x, double y, double z) {
  // No coordinate appears above the third power, so a cubic spline can reproduce it between the
  // nodes as well, and the checks can use a tight tolerance there.
  return 0.5 + 0.1 * x - 0.05 * y * y + 0.02 * x * y * z + 0.01 * z * z * z - 0.015 * x * x * y;
}

TEST(Plot, CubicPolynomialCubeThroughTheSpline) {
  // y = 0.2 and y = 0.35 lie 13.6 and 14.8 steps from the first node, so no sample falls on a node
  // and each value is interpolated.
  for (const char* request : {"plot:-1.1,0.2,-0.3,1.2,0.2,-0.3,41", "plot:-1.0,0.35,-1.1,1.05,0.35,0.9,9,2d"}) {
    SCOPED_TRACE(request);
    scratch_dir dir;
    fields_test::write_cube_file("poly.cube", {25, 25, 25}, {-1.5, -1.5, -1.5}, 0.125, {{2, 0.1, 0.0, 0.0}}, poly);
    run_state rs;
    driver_settings ds;
    report_file report;
    report.open("poly.pop");
    screen_of([&] {
      test::parse_words(rs, ds, {"input:poly.cube", "function:elf", request, "gnuplot"});
      test::call_io io(rs.general);
      // function_plot is not called here: read_grid carries out the request that the parser
      // stored, and derives the file names from the last argument.
      read_grid(rs.general, rs.wfn, rs.mgrid, rs.cube, report, io.screen(), io.memory(), report_services{},
                grid_stage_hooks{}, ds.filerho, ds.sval, "poly_elf.plot");
    });
    report.close();
    const std::string pop = read_file("poly.pop");
    EXPECT_NE(pop.find("Number of atoms:"), std::string::npos);
    EXPECT_EQ(pop.find("Grid"), std::string::npos) << pop;  // a plot run prints no grid summary
    const bool plane = std::string(request).find("2d") != std::string::npos;
    const auto l = lines_of(read_file(plane ? "poly_elf_2d.plot" : "poly_elf_1d.plot"));
    if (!plane) {
      ASSERT_EQ(l.size(), 41u);
      for (int i = 0; i < 41; ++i) {
        // The sample step is 2.3 / 40 = 0.0575, and i = 40 lands on the requested maximum 1.2.
        const double x = -1.1 + 2.3 * i / 40.0;
        std::istringstream in(l[i]);
        double a, v;
        in >> a >> v;
        EXPECT_NEAR(a, x, 1e-7);
        // The file holds seven decimals, which alone can cost 5e-8; the rest of the tolerance is
        // left for the spline.
        EXPECT_NEAR(v, poly(x, 0.2, -0.3), 2e-7);
      }
    } else {
      ASSERT_EQ(l.size(), 90u);
      for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
          const double x = -1.0 + 2.05 * i / 8.0, z = -1.1 + 2.0 * j / 8.0;
          std::istringstream in(l[10 * i + j]);
          double a, b, v;
          in >> a >> b >> v;
          EXPECT_NEAR(a, x, 1e-7);
          EXPECT_NEAR(b, z, 1e-7);
          EXPECT_NEAR(v, poly(x, 0.35, z), 2e-7);
        }
    }
    const std::string err = run_gnuplot(plane ? "poly_elf_2d.gnu" : "poly_elf_1d.gnu");
    if (err != "<skip>") {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
}  // namespace quorvin
