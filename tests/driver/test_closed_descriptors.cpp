// The three programs started with a standard descriptor closed ("<&-", ">&-", "2>&-"): each puts
// /dev/null there before it opens anything, so no file it writes takes the descriptor. With the
// screen closed the report of quorvin2 was opened as descriptor 1 and received the screen lines.
// Each run is compared with the same run with every descriptor open: the same exit status and
// the same outputs (the timer lines of the report left out).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "support/vasp_file.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

// A text without its timer lines (" ... Walltime elapsed ... s").
std::string untimed(const std::string& text) {
  std::string kept;
  for (const std::string& line : test::lines_of(text))
    if (line.find("Walltime elapsed") == std::string::npos) kept += line + "\n";
  return kept;
}

struct program_case {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // the files the run writes
};

TEST(ClosedDescriptors, OutputsHoldNoScreenLine) {
  test::scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  test::write_file("CHGCAR", test::vasp_file().text());
  test::write_file("movie.in", "TITLE:\nmovie\nRUN:\nn\nBEGIN_FILES_LIST\nh2o.wfn\nEND_FILES_LIST\n");
  const program_case cases[] = {
      {"quorvin2", QUORVIN2_EXE, {"wfn:h2o.wfn", "function:rho", "sizegrid:vlow"},
       {"h2o_rho_rho.pop", "data.sum", "data_rho.sum", "h2o_rho.cube", "h2o_rho_cprho.xyz"}},
      {"celvox", CELVOX_EXE, {"CHGCAR", "rho", "2"}, {"CHGCAR.cube", "print_results"}},
      {"animoir", ANIMOIR_EXE, {"input:movie.in"}, {"movie.vmd"}},
  };
  for (const program_case& c : cases) {
    const auto clean = [&c] {
      for (const std::string& f : c.outputs) fs::remove(f);
    };
    clean();
    const test::run_result open = test::run_program(c.exe, c.args);
    std::vector<std::string> expected;
    for (const std::string& f : c.outputs) expected.push_back(untimed(test::read_file(f)));
    for (int fd = 0; fd <= 2; ++fd) {
      SCOPED_TRACE(std::string(c.what) + " with descriptor " + std::to_string(fd) + " closed");
      clean();
      test::child_limit closed;
      closed.closed_descriptor = fd;
      const test::run_result r = test::run_program(c.exe, c.args, closed);
      EXPECT_EQ(r.status, open.status);
      if (fd != 1) {
        EXPECT_EQ(untimed(r.out), untimed(open.out));
      }
      for (std::size_t i = 0; i < c.outputs.size(); ++i) {
        SCOPED_TRACE(c.outputs[i]);
        EXPECT_EQ(untimed(test::read_file(c.outputs[i])), expected[i]);
      }
    }
    EXPECT_EQ(open.status, 0) << open.out;
  }
}

}  // namespace
}  // namespace quorvin
