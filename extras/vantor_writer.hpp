#pragma once
// The grid of the run in the sequential binary `vantor` layout: the per-node field values or the
// basin partition, after the grid dimensions and the box. Records as those of the run's own basin
// file (report/sbf_records.hpp); the nucleus records carry the nuclei here.
//
//   1: npx, npy, npz (int32)                                        12 bytes
//   2: xmin, xmax, ymin, ymax, zmin, zmax (float64)                  48 bytes
// file type "rho" or "elf":
//   3: the field value of every node (float32, node order)           4n bytes
// file type "bas":
//   3: natoms, nbas (int32)                                           8 bytes
//   per nucleus: atomic number (int32), symbol and two blanks (4 bytes), x, y, z (float64)  32 bytes
//   per basin b = 1..nbas: b (int32), name (16 bytes), vol, xbas, ybas, zbas (float64)      52 bytes
//   the basin code of every node (int16, node order)                 2n bytes
// any other file type: records 1 and 2 only.

#include <string>
#include <string_view>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Writes the file `namefile` of type `file_type` (compared on its exact 3 characters) and, for the
// types "rho", "elf" and "bas", shows the node count with " Values Written." or " bas values
// written.". Ends the run without writing when the grid arrays do not hold every node, when a code
// lies outside -32768..32767 or when a record would exceed the layout's record size.
void write_vantor_sbf(const general_record& general, const mgrid_record& mgrid, const qct_record& qct,
                      const std::string& namefile, std::string_view file_type, console& screen);

}  // namespace quorvin
