#pragma once
// Unassigned interior nodes after the basin assignment.
//
// Interior here: the two outermost node layers of every face excluded (2 <= i <= npx-3, 0-based,
// likewise j, k), so every neighbour of a node lies inside the grid. A candidate is an interior
// node with code < 1 whose field value is at least thresh_assign (a NaN never is).
//
// The list file ".non_assign.txt" (read back by the machine-learning export): the count line,
// one blank and the count in 11 columns; then per candidate, ascending, its 1-based node number
// in 10 columns and the codes of its 26 neighbours (di slowest, dk fastest) in 3 columns each.
// A code that needs more than 3 columns (beyond -99..999) widens every code field of that file
// to the widest code; the reader takes the field width from the line length.

#include <cstdint>
#include <string>
#include <vector>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// One ascending pass over the nodes, in place: an interior node with code < 1 whose field is at
// least thresh_assign takes the code of its neighbour (+1, +1, +1) when all 26 neighbours carry
// that code. Serial (the result depends on the visiting order).
void reassigned_neighbour(const general_record& general, mgrid_record& mgrid);

// The candidates (0-based node numbers, ascending).
std::vector<std::int64_t> unassigned_candidates(const general_record& general, const mgrid_record& mgrid);

// The text of ".non_assign.txt" for the listed nodes.
std::string non_assign_text(const mgrid_record& mgrid, const std::vector<std::int64_t>& nodes);

// `nassign`: lists the candidates left after the assignment, prints " non-assigned points , "
// and their count (quiet runs too) and writes ".non_assign.txt" in the working directory
// (replaced as a whole when complete).
void non_assigned(const general_record& general, const mgrid_record& mgrid, console& screen);

}  // namespace quorvin
