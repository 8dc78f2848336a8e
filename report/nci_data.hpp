#pragma once
// The NCI scatter data file read by the NCI gnuplot script: one "(2f15.8)" line per node,
// sign(lambda2) rho then the reduced density gradient s.

#include <cstdint>
#include <functional>
#include <string>

namespace quorvin {

// Writes the lines of the pairs point(n, x, y) returns true for, n = 0 .. count-1, in that order,
// as the whole file `name` (under a temporary name until complete). Ends the run with
// " ERROR: cannot create the NCI data file <name>" or " ERROR: cannot write the NCI data file
// <name>" (status 2).
void write_nci_data(const std::string& name, std::int64_t count,
                    const std::function<bool(std::int64_t, double&, double&)>& point);

}  // namespace quorvin
