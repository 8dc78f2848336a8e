#pragma once
// Extremes and a smoothed value of the field grid `grf` of the mgrid record.
// Node (i, j, k), 0-based, is number (i*npy + j)*npz + k.

#include <cstdint>

#include "state/mgrid.hpp"

namespace quorvin {

// Smallest / largest of grf(0) .. grf(dime - 1), the single-precision extreme
// widened; dime is taken within 1 .. the grid size (0 for an empty grid).
double minv(const mgrid_record& mgrid, std::int64_t dime);
double maxv(const mgrid_record& mgrid, std::int64_t dime);

// Seven-point mean of grf at the node (I, J, K) = (i, j, k) truncated toward
// zero (fractional 0-based node indices) and its six face neighbours, summed in
// single precision as ((K-1 + K+1) + (K + I-1)) + ((I+1 + J-1) + J+1) and
// multiplied by 1/7. Indices are kept inside the grid: a neighbour beyond a
// face is replaced by the boundary node (never a node of another row or plane).
double fsc(const mgrid_record& mgrid, double i, double j, double k);

}  // namespace quorvin
