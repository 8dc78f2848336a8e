#pragma once
// The machine-learning descriptor export ("data_ML.csv" of the flag `ML`): one row of local
// descriptors for every grid node listed in the unassigned-points file ".non_assign.txt" that is
// interior (two node layers from every face) and carries a basin code in the current run.
//
// Row: the 26 neighbour codes as the list gives them (3 columns each), then in fixed-point form
// F25.10: the density and the ELF at the 26 neighbours (+1e-10 each), the distances to the atoms,
// the distances to the basin attractors (left out when the field is the density), 36 local
// descriptors at the node, and last the node's current code. Fields are separated by commas and
// the header names are quoted as RFC 4180 asks where they hold a comma or a quote (basin labels
// such as "V(C1,H2)" do). The density Hessian comes from the field's Hessian when the field is the
// density and no density grid is loaded, and from the density itself otherwise.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "report/output_names.hpp"
#include "state/qct.hpp"

namespace quorvin {

// The listed nodes of an unassigned-points file: 0-based node numbers in file order and the 26
// neighbour codes of each (di slowest, dk fastest).
struct unassigned_list {
  std::vector<std::int64_t> nodes;
  std::vector<std::array<int, 26>> codes;
};

// Reads the file `name`: a count line, then per node the 1-based node number (10 columns) and 26
// codes (3 columns each, or wider when the line is longer: its length gives their width). Ends
// the run with a message naming the file when it is missing, not a regular file, short or
// malformed (a count above npxyz, a line longer than 1024 characters), or when a node number
// lies outside 1..npxyz (a list written on another grid).
unassigned_list read_non_assign(const std::string& name, std::int64_t npxyz);

// A field of a comma-separated file as RFC 4180 writes it: enclosed in double quotes, inner quotes
// doubled, when it holds a comma, a double quote or a line end; unchanged otherwise.
std::string csv_field(std::string_view text);

// The header line of the export (with its line end) for the molecule, basins and field of `ctx`.
std::string ml_header(const field_context& ctx, const qct_record& qct);

// The export: banner, count and progress lines on `screen`, rows for the nodes of ".non_assign.txt"
// (computed on general.nbproc threads, written in list order), the file `namefile` replaced as a
// whole at the end.
void data_machine_learning(const field_context& ctx, const qct_record& qct, const std::string& namefile,
                           console& screen);

}  // namespace quorvin
