// Inputs that once hung, exhausted memory or destroyed files, run as a user would: each must end
// with the system's own message, a nonzero status and every input file untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::read_file;

// The names in the working directory.
std::set<std::string> listing() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

class RunFaults : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn"); }
  test::run_result run(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }
  test::scratch_dir dir_;
};

// A FIFO, a directory or a device named as an input is refused when the command line is read:
// nothing is opened (a FIFO would block for ever, /dev/zero never ends) and nothing is written.
TEST_F(RunFaults, InputsThatAreNotRegularFiles) {
  ASSERT_EQ(::mkfifo("pipe.wfn", 0600), 0);
  std::filesystem::create_directory("folder.cube");
  struct input_case {
    std::vector<std::string> args;
    std::string name;
  };
  const input_case cases[] = {
      {{"wfn:pipe.wfn", "function:elf"}, "pipe.wfn"},
      {{"wfx:pipe.wfn", "function:rho"}, "pipe.wfn"},
      {{"wfn:/dev/zero", "function:rho"}, "/dev/zero"},
      {{"input:folder.cube", "function:rho"}, "folder.cube"},
      {{"input:pipe.wfn", "function:elf"}, "pipe.wfn"},
      {{"wfn:h2o.wfn", "function:elf", "rho_file:folder.cube"}, "folder.cube"},
  };
  const std::set<std::string> before = listing();
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(" ERROR: " + c.name + " is not a regular file\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos);
    EXPECT_EQ(listing(), before);
  }
  EXPECT_FALSE(std::filesystem::exists("/dev/zero_rho_rho.pop"));
}

}  // namespace
}  // namespace quorvin
