#pragma once
// The two run modes that evaluate the analysed field away from the grid nodes:
//   val:  xp,yp,zp                          local descriptors at one point (function_val)
//   plot: xmin,ymin,zmin,xmax,ymax,zmax,N[,type]  samples along a line (type "1d", the default)
//                                           or over a plane (type "2d") (function_plot)
// The option text is cut at its commas into 10-character fields (a longer field is cut, extra
// fields are ignored); a field is read as a free-format number (its first blank-separated token).
//
// Plot sampling: N points from the minimum corner to the maximum corner, t = i / (N - 1),
// i = 0 .. N-1, so the first sample lies on the minimum and the last on the maximum (N >= 2).
// A "2d" plot takes N points along each of the two extended axes of a plane (one coordinate with
// |max - min| < 0.001 bohr, fixed at its minimum; the two others with |max - min| > 0.001).
// Files, named from the plot name B + ".plot" (B its text without the last five characters):
//   B_1d.plot  "(2f20.7)" lines: abscissa (x, y or z of an axis-parallel line, the sample number
//              1..N otherwise) and value
//   B_2d.plot  "(3f20.7)" lines: first coordinate, second coordinate, value; N blocks of N lines,
//              each block followed by an empty line
//   B_1d.gnu, B_2d.gnu  gnuplot scripts (flag `gnuplot`), ending with a pause for a mouse click
//              or a key press; the data file stands in them as a gnuplot string constant, so
//              that no name can add a command.
// Errors end the run with one screen line ("ERROR plot: ...", "ERROR val: Bad real format"); a
// coordinate beyond +-1e4 bohr (numerics/input_limits.hpp, the room of the nuclei) with the
// message of move: (" ERROR: val: puts the point beyond  1.00E+04 bohr from the origin",
// " ERROR: plot: puts xmax beyond ...").

#include <string>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "report/point_descriptors.hpp"
#include "report/report_file.hpp"

namespace quorvin {

// The point evaluators of the run (fields/field_dispatch.hpp) for the local-descriptor table of
// the report subsystem, bound to one context and one workspace (use them on one thread). The
// potential comes from the wavefunction (mep_wfn) and `search_atom` gives the highest 1-based
// atom index whose nucleus lies within atom_distance of the point (0 for none).
point_evaluators make_point_evaluators(const field_context& ctx, point_workspace& ws);

// `val:`: atom list, the point read from `sval`, the "Local Properties" frame on the screen and
// the descriptor table at the point (print_function_cube: report, and a short selection on the
// screen). Ends the run on a coordinate that is not a number (a blank one included).
void function_val(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                  const cube_record& cube, report_file& report, console& screen, const std::string& sval);

// `plot:`: reads the request from `sdraw`, sets plotfile1d/2d and gnufile1d/2d of `general` from
// `plotfile`, samples `eval`, writes the data file, the script (okgnu) and the notices (report,
// screen, "print_results"). Ends the run on a bad request.
void function_plot(general_record& general, const wfn_record& wfn, const mgrid_record& mgrid, const cube_record& cube,
                   report_file& report, console& screen, const std::string& sdraw, const std::string& plotfile);

}  // namespace quorvin
