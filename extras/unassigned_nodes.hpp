#pragma once
// Unassigned interior nodes after the basin assignment.
//
// Interior here: the two outermost node layers of every face excluded (2 <= i <= npx-3, 0-based,
// likewise j, k), so every neighbour of a node lies inside the grid.

#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// One ascending pass over the nodes, in place: an interior node with code < 1 whose field is at
// least thresh_assign takes the code of its neighbour (+1, +1, +1) when all 26 neighbours carry
// that code. Serial (the result depends on the visiting order).
void reassigned_neighbour(const general_record& general, mgrid_record& mgrid);

}  // namespace quorvin
