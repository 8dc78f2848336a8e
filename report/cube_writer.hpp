#pragma once
// Gaussian cube files written by a run: the field cube, the basin-code cube, the
// synaptic-order cube, the per-synaptic-type cubes for VMD and the recovery cube.
// All share one layout (lengths in bohr, node order k fastest, six values per line in
// 1pe13.5 form, one continuous stream) so that the cube reader of this program,
// VMD and other cube readers load them.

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

// Writes the value block of a cube: `count` values given by value(n), n = 0..count-1,
// six 13-column values per line, the last line holding the remaining one to six values.
// Formats in parallel with `nthreads` threads into large buffers. Returns false on a
// write error.
bool write_cube_values(std::FILE* out, std::int64_t count,
                       const std::function<double(std::int64_t)>& value, int nthreads);

// Every cube is written under a temporary name beside its final name and renamed when it is
// complete, so an interrupted or failed write never leaves a partial cube under that name.

// Field cube: title = the 80-character name field, second atom column = atomic number.
// Report lines ("Written cube file: ", maxvalue/minvalue) are skipped while the report is
// not open (the CAR: conversion runs before the report exists); the screen line goes to
// `screen` (dropped when it is quiet); one line is added to "print_results".
void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report,
               console& screen, const std::string& namefile, std::span<const double> f);
// The same with the screen line on standard output when `noquiet` is set.
void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report,
               const std::string& namefile, std::span<const double> f);
void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report,
               const std::string& namefile, std::span<const float> f);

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

// Recovery cube: the single-precision field, titled with the first 20 characters of `molecule`.
void writecube_recov(const general_record& general, const mgrid_record& mgrid, report_file& report,
                     const std::string& namefile);

}  // namespace quorvin
