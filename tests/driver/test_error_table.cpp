/*
 * Checks how error codes end a run and how argument values are accepted or refused. The first
 * three tests go through end_of, which turns the run_stop thrown by error_code into a pair of text
 * and status, and compare that pair exactly. The last test calls error_arg and error_file_exist
 * directly and reads what they print from one shared stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/error_table.hpp"
#include "report/file_exist.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Text and exit status of error_code(code).
std::pair<std::string, int> end_of(int code) {
  try {
    error_code(code);
  } catch (const run_stop& e) {
    return {e.text(), e.status()};
  }
  // Reached when error_code returns without throwing. Neither value matches an expected text or
  // status, so the calling test fails.
  return {"(no end)", -1};
}

TEST(ErrorTable, MessagesAndStatuses) {
  struct message_case {
    int code;
    const char* text;
  };
  // The last four codes expect a bare ERROR line: a code without a text of its own must still stop
  // the run with exit_error.
  const message_case cases[] = {
      {5, " ERROR: Bad argument algo\n"},
      {7, " ERROR: Missing argument for pseudo \n"},
      {8, " ERROR: Missing argument for edge \n"},
      {9, " ERROR: Bad argument for select_domain\n"},
      {36, " ERROR: Bad argument iqa:low/medium/high/vhigh\n"},
      {45, " ERROR: Bad argument source : ufast/vfast/fast/medium/accurate\n"},
      {110, " ERROR:  bad MO number\n"},
      {430, " ERROR: Bad argument: nci not available\n"},
      {465, " ERROR: Wavefunction (file.wfn or file.wfx) is mandatory for IQA analysis\n"},
      {468, " ERROR: arguments conflict : source and cp:o. Please switch to cp:y\n"},
      {24, " ERROR\n"},
      {30, " ERROR\n"},
      {400, " ERROR\n"},
      {12345, " ERROR\n"},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto [text, status] = end_of(c.code);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, exit_error);
  }
}

TEST(ErrorTable, FunctionChoiceIsEightLines) {
  const auto [text, status] = end_of(3);
  EXPECT_EQ(text,
            " ERROR:  Density function choice is missing or wrong.\n"
            " --> Electron Density (rho)\n"
            " --> Electron Localization Function (elf)\n"
            " --> Core-Valence Bifrucation ELF Index (cvb)\n"
            " --> Molecular Electrostatic Potential (mep)\n"
            " --> Non-covalent Interactions Index (nci)\n"
            " --> Dual Descriptor (dld), Fukui+ (fp), Fukui- (fm)\n"
            " --> Fast wavefunction analysis (fwv)\n");
  EXPECT_EQ(status, exit_error);
}

TEST(ErrorTable, NormalEndIsOneEmptyLineAndStatusZero) {
  const auto [text, status] = end_of(normal_end);
  EXPECT_EQ(text, "\n");
  EXPECT_EQ(status, exit_ok);
}

TEST(ErrorTable, AcceptanceTestOfValues) {
  test::scratch_dir dir;
  test::write_file("present.wfn", "x");
  std::ostringstream out;

  EXPECT_FALSE(error_arg("", 0, out));
  EXPECT_FALSE(error_arg("   ", 7, out));
  EXPECT_TRUE(error_arg("missing.wfn", 0, out));  // no file test without code 1
  // Still empty after three calls, so with these codes a blank value is refused by the return
  // value alone.
  EXPECT_EQ(out.str(), "");

  EXPECT_TRUE(error_arg("present.wfn", 1, out));
  EXPECT_EQ(out.str(), "");

  EXPECT_FALSE(error_arg("", 1, out));  // the existence test runs for a blank name too
  EXPECT_EQ(out.str(), " ERROR: requested file does not exist:" + std::string(40, ' ') + "\n");

  // The name stands in a 40-column field: a short name is padded with blanks.
  out.str("");
  // The name has 11 characters, which leaves 29 blanks in the field.
  EXPECT_FALSE(error_arg("missing.wfn", 1, out));
  EXPECT_EQ(out.str(), " ERROR: requested file does not exist:missing.wfn" + std::string(29, ' ') + "\n");

  out.str("");
  const std::string long_name = "a_very_long_directory_name_for_a_wavefunction/file.wfn";
  // This name has 54 characters and is cut after 40, at "wavefun".
  EXPECT_FALSE(error_arg(long_name, 1, out));
  EXPECT_EQ(out.str(), " ERROR: requested file does not exist:" + long_name.substr(0, 40) + "\n");

  out.str("");
  // The explicit length 13 keeps the NUL and the x. True means the file is missing here; a lookup
  // that stopped at the NUL would find present.wfn.
  EXPECT_TRUE(error_file_exist(std::string("present.wfn\0x", 13), out));  // a NUL names no file
}

}  // namespace
}  // namespace quorvin
