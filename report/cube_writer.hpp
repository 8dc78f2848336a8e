#pragma once
// Gaussian cube files written by a run: the field cube, the basin-code cube, the
// synaptic-order cube, the per-synaptic-type cubes for VMD and the recovery cube.
// All share one layout (lengths in bohr, node order k fastest, six values per line in
// 1pe13.5 form, one continuous stream) so that the cube reader of this program,
// VMD and other cube readers load them. Each is written under a temporary name and takes
// its own name when complete (report/output_file.hpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Writes `v` as Fortran 1pe13.5 into exactly 13 characters at `p` (no terminator).
// Magnitudes below 1e-99 are written as 0 (a three-digit negative exponent has no
// letter E in Fortran output and other cube readers cannot parse it); magnitudes of
// 1e100 and more keep the letter E with a three-digit exponent (one decimal fewer when
// negative, so that a blank still separates the values).
void put_e13_5(char* p, double v);

// Largest and smallest of a cube's values (0 and 0 for no value).
struct value_range {
  double max = 0.0, min = 0.0;
};

// Writes the value block of a cube after what `out` holds: `count` values given by value(n),
// n = 0..count-1, six 13-column values per line, the last line holding the remaining one to six
// values. Blocks of lines are formatted and written to their places in the file in parallel on
// `nthreads` threads (value(n) is called from several threads), so `out` must be a file that
// can be written at an offset; the stream is left at the end of the values. `range`, when given,
// receives the largest and smallest value as one pass from value(0) finds them (a NaN first
// value stays; later NaNs are passed over). Returns false on a write error (errno
// then holds its error number).
bool write_cube_values(std::FILE* out, std::int64_t count,
                       const std::function<double(std::int64_t)>& value, int nthreads,
                       value_range* range = nullptr);

// Field cube: title = the 80-character name field, second atom column = atomic number.
// Report lines ("Written cube file: ", maxvalue/minvalue) are skipped while the report is
// not open (the CAR: conversion runs before the report exists); the screen line is dropped in
// quiet runs; one line is added to "print_results".
void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report, console& screen,
               const std::string& namefile, std::span<const double> f);
void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report, console& screen,
               const std::string& namefile, std::span<const float> f);

// The field cube file alone (the layout of writecube, no report, screen or "print_results"
// lines): the density cube written beside another field.
void write_field_cube(const general_record& general, const mgrid_record& mgrid, const std::string& namefile,
                      std::span<const float> f);

// Basin-code cube: the basin code of every node.
void writecube_bas(const general_record& general, const mgrid_record& mgrid,
                   const std::string& namefile);

// Synaptic-order cube: the synaptic order of each node's attractor, or, in orbital and
// dual-descriptor runs, 1 where the field is <= 0 and 2 elsewhere. Writes the range of the
// attractors' synaptic orders to the report.
void writecube_syn(const general_record& general, const mgrid_record& mgrid, const qct_record& qct,
                   report_file& report, const std::string& namefile);

// Per-synaptic-type cube: the field inside the basins whose attractor has synaptic order
// `codesyn` (0 elsewhere); in orbital and dual-descriptor runs codesyn 1 keeps the negative
// lobe, 2 the positive lobe. Safe to call concurrently for different orders and files.
void writecube_bas_vmd(const general_record& general, const mgrid_record& mgrid,
                       const qct_record& qct, const std::string& namefile, int codesyn);

// The single-precision field grf under the given first line (a whole line, newline included),
// atom lines with the nuclear charge. Writes nothing to the report or the screen.
void writecube_field(const general_record& general, const mgrid_record& mgrid, const std::string& namefile,
                     const std::string& title_line);

}  // namespace quorvin
