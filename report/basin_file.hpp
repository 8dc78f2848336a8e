#pragma once
// The binary basin file ".sbf": the basin partition of a grid kept between runs.
//
// Sequential records, each framed by a 4-byte little-endian signed byte count before
// and after its payload:
//   1: npx, npy, npz (int32)                         12 bytes
//   2: xmin, xmax, ymin, ymax, zmin, zmax (float64)  48 bytes
//   3: natoms, nbas (int32)                            8 bytes
//   4: natoms empty records                            0 bytes each
//   5: per basin i = 1..nbas: i (int32), name (16 bytes, blank-padded),
//      vol, xbas, ybas, zbas (float64)                52 bytes each
//   6: one int16 basin code per node, node order      2*npxyz bytes
// A file has 100 + 8*natoms + 60*nbas + 2*npxyz bytes.

#include <array>
#include <cstdint>
#include <string>

#include "report/console.hpp"
#include "report/file_exist.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin {

// The node counts (npx, npy, npz) of a basin file: its first record. False when the file is
// missing, is not a regular file, or does not start with a framed record of three counts.
bool read_sbf_grid(const std::string& namefile, std::array<std::int32_t, 3>& counts);

// Size in bytes of a basin file of this layout.
std::int64_t sbf_file_size(std::int64_t natoms, std::int64_t nbas, std::int64_t npxyz);

// Writes the basin partition of the current grid (`npxyz` is set to npx*npy*npz) and
// lists the file in "print_results". Refuses partitions the layout cannot hold (more
// than 32767 basins, codes outside 0..32767, code records above 2^31 - 9 bytes).
void writesbf_bas(const general_record& general, mgrid_record& mgrid, const qct_record& qct,
                  const std::string& namefile);

// Replaces the basin table (entries 1..nbas, table resized to nbas+1) and every node's
// `code` with those of a basin file of the analysed field. The file must match the run:
// framing of every record, node counts equal to the current grid, atom count equal to
// `natoms`, every code within 0..nbas and nothing after the code record; otherwise the
// run ends with the basin-file error message and the records are left unchanged.
void readsbf_ebas(general_record& general, mgrid_record& mgrid, qct_record& qct, report_file& report,
                  console& screen, const std::string& namefile);

// Loads a density basin file as the atomic basins `bas_at` (entries 1..natoms) and every
// node's `coder`. Same checks as readsbf_ebas, and the file must hold one basin per atom.
void readsbf_bas(const general_record& general, mgrid_record& mgrid, qct_record& qct,
                 report_file& report, console& screen, const std::string& namefile);

// False when the name holds a non-blank character; otherwise prints the message (in every run),
// true.
bool error_file_void(const std::string& namefile, console& screen);

}  // namespace quorvin
