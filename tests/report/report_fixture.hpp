#pragma once
// Shared fixture of the output-writer tests: every test runs in its own empty working
// directory (the writers use fixed names such as "print_results" and "data.sum").

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"

namespace quorvin::testing_support {

// `s` right-justified in `w` columns (the padding of a Fortran numeric field).
inline std::string rj(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

class in_temp_dir : public ::testing::Test {
 protected:
  test::scratch_dir dir_;
};

}  // namespace quorvin::testing_support
