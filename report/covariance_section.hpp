#pragma once
// Report section 4: the covariance analysis of the basin populations. The variance table
// (variance, relative fluctuation var/pop and localisation index of every kept basin), then in
// ELF runs the covariance matrix, and in density runs the delocalisation indices
// (-2 cov(i, j), zero diagonal) and the localisation-delocalisation matrix as block matrices.
//
// A matrix the run did not compute is not read: without qct.cov the section says that the
// variances and covariances were not computed, without qct.ldm that the
// localisation-delocalisation matrix was not.

#include <string>

#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Text of a section together with the number of block matrices it printed (each one adds the
// localisation-delocalisation line to the notebook of `mathematica` runs).
struct section_text {
  std::string text;
  int block_matrices = 0;
};

section_text covariance_section(const general_record& general, int nbas, const qct_record& qct);

}  // namespace quorvin
