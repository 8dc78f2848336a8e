// Output files appear under their name only when complete.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "report/output_file.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::read_file;


TEST(OutputFile, TheNameAppearsOnlyWhenComplete) {
  test::scratch_dir dir;
  test::write_file("old.cube", "earlier run\n");
  {
    output_file out;
    ASSERT_TRUE(out.open("old.cube"));
    ASSERT_TRUE(out.write("first half\n"));
    // While the file is written the earlier one is intact, the new text lies under another name.
    EXPECT_EQ(read_file("old.cube"), "earlier run\n");
    EXPECT_EQ(test::file_names().size(), 2u);
    ASSERT_TRUE(out.write("second half\n"));
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(read_file("old.cube"), "first half\nsecond half\n");
  EXPECT_EQ(test::file_names(), (std::set<std::string>{"old.cube"}));

  // A writer that stops before committing leaves neither a partial file nor its temporary file.
  {
    output_file out;
    ASSERT_TRUE(out.open("new.xyz"));
    ASSERT_TRUE(out.write("3\n"));
  }
  EXPECT_EQ(test::file_names(), (std::set<std::string>{"old.cube"}));

  // In another folder the temporary file lies beside the final name.
  std::filesystem::create_directory("sub");
  write_output_file("sub/mol.gnu", "plot 'x'\n", "gnuplot script");
  EXPECT_EQ(read_file("sub/mol.gnu"), "plot 'x'\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("sub"), std::filesystem::directory_iterator()), 1);
}

// A process killed while it writes (here: ended at once, as a kill ends it) leaves no file under
// the final name.
TEST(OutputFile, AKilledWriterLeavesNoFileUnderTheName) {
  test::scratch_dir dir;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    output_file out;
    if (!out.open("mol_elf.cube")) ::_exit(1);
    out.write(std::string(1 << 20, 'x'));
    std::fflush(out.stream());
    ::_exit(9);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_FALSE(std::filesystem::exists("mol_elf.cube"));
}

TEST(OutputFile, FailuresEndTheRunWithTheWritersMessage) {
  test::scratch_dir dir;
  output_file out;
  EXPECT_FALSE(out.open("no/such/folder/x.cube"));
  EXPECT_FALSE(out.open(""));
  EXPECT_EQ(test::end_text([] { write_output_file("no/such/folder/x.xyz", "1\n", "xyz file"); }),
            " ERROR: cannot create the xyz file no/such/folder/x.xyz\n");
  // A directory under the final name cannot be replaced: nothing is left behind.
  std::filesystem::create_directory("taken.xyz");
  EXPECT_EQ(test::end_text([] { write_output_file("taken.xyz", "1\n", "xyz file"); }),
            " ERROR: cannot write the xyz file taken.xyz\n");
  EXPECT_EQ(test::file_names(), (std::set<std::string>{"taken.xyz"}));
}

// A final name of the longest length a folder allows still gets a temporary name within it; the
// temporary file keeps the beginning of the name.
TEST(OutputFile, LongestNamesGetATemporaryName) {
  test::scratch_dir dir;
  for (const std::size_t length : {200u, 240u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 5, 'm') + ".cube";
    output_file out;
    ASSERT_TRUE(out.open(name));
    const std::string temp = out.temporary_name();
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(temp.starts_with(".mmmm"));
    EXPECT_TRUE(temp.ends_with(".part"));
    ASSERT_TRUE(out.write("cube\n"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(name), "cube\n");
  }
  EXPECT_EQ(test::file_names().size(), 3u);
  // Short names keep their whole name in the temporary one.
  output_file out;
  ASSERT_TRUE(out.open("mol.cube"));
  EXPECT_EQ(out.temporary_name(), ".mol.cube." + std::to_string(::getpid()) + ".0.part");
}

}  // namespace
}  // namespace quorvin
