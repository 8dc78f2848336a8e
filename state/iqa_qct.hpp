#pragma once
// The `iqa_qct` record: storage of the interacting-quantum-atoms decomposition.

#include <vector>

namespace quorvin {

// One two-dimensional single-precision block whose extent differs from element to element.
struct mat2d {
  int rows = 0, cols = 0;
  std::vector<float> val;  // column by column
};

struct iqa_qct_record {
};

}  // namespace quorvin
