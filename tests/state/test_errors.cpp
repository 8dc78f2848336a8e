#include <gtest/gtest.h>

#include "state/errors.hpp"

namespace quorvin {
namespace {

TEST(Errors, StatusesOfTheEnds) {
  try {
    fail(" ERROR: something\n");
  } catch (const run_stop& e) {
    EXPECT_EQ(e.status(), exit_error);
    EXPECT_STREQ(e.text(), " ERROR: something\n");
  }
  try {
    fail_input(" bad file\n", "a.wfn", 3, "x");
  } catch (const input_error& e) {
    EXPECT_EQ(e.status(), exit_input);
    EXPECT_EQ(e.file(), "a.wfn");
    EXPECT_EQ(e.line(), 3);
  }
  try {
    stop_run();
  } catch (const run_stop& e) {
    EXPECT_EQ(e.status(), exit_ok);
  }
}

}  // namespace
}  // namespace quorvin
