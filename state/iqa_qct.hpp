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
  // Kinetic energy (hartree) of the electrons inside the core cube of each basin, index = basin
  // code (entry 0 unused); filled by the population stage in IQA runs.
  std::vector<double> kinetic_energy_core;
  // Orbital-pair monopoles and dipoles over the basins (IQA runs with basin moments):
  // [basin code][a * nmol + b] for orbitals a <= b (0-based); row 0 unused.
  std::vector<std::vector<double>> popie, mxie, myie, mzie;
};

}  // namespace quorvin
