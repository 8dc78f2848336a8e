// The three ends of a run carry their text, status and input location to the program entry.
#include <gtest/gtest.h>

#include <string>

#include "state/errors.hpp"

namespace quorvin {
namespace {

// Checks that each way of ending a run throws its own type, and that a handler for run_stop alone
// still receives the right text and status. The table drives the second check, and a last call
// reads back the input location.
TEST(Errors, EachEndCarriesItsTextAndStatus) {
  EXPECT_THROW(fail(" ERROR: something\n"), fatal_error);
  EXPECT_THROW(fail_input(" bad file\n"), input_error);
  EXPECT_THROW(stop_run(), run_stop);

  struct end_case {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*end)();
    const char* text;
    int status;
  };
  const end_case cases[] = {
      {"fail", [] { fail(" ERROR: something\n"); }, " ERROR: something\n", exit_error},
      {"fail with a status", [] { fail(" ERROR: cannot write\n", exit_input); }, " ERROR: cannot write\n", exit_input},
      {"fail_input", [] { fail_input(" bad file\n", "a.wfn", 3, "x"); }, " bad file\n", exit_input},
      {"stop_run", [] { stop_run(" done\n"); }, " done\n", exit_ok},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this flag, an end that returned normally would skip the handler and its checks
    // unnoticed.
    bool caught = false;
    try {
      c.end();
    } catch (const run_stop& e) {
      caught = true;
      // Compares characters, not pointers, so the text may live in another buffer.
      EXPECT_STREQ(e.text(), c.text);
      EXPECT_EQ(e.status(), c.status);
    }
    EXPECT_TRUE(caught);
  }

  try {
    fail_input(" bad file\n", "a.wfn", 3, "x");
  } catch (const input_error& e) {
    EXPECT_EQ(e.file(), "a.wfn");
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.token(), "x");
  }
}

}  // namespace
}  // namespace quorvin
