// Output files appear under their name only when complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "report/output_file.hpp"
#include "report/report_file.hpp"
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

// Something planted under the names of an output: a link under the temporary name is never opened
// (the temporary file is created new under the next name), a link under the final name is replaced
// by the rename, and a FIFO, socket or device under the final name is refused before anything is
// written (the rename would otherwise replace it silently).
TEST(OutputFile, PlantedLinksAreNeverFollowedAndFifosAreRefused) {
  test::scratch_dir dir;
  test::write_file("target", "another file\n");
  const std::string first_temporary = ".x.cube." + std::to_string(::getpid()) + ".0.part";
  std::filesystem::create_symlink("target", first_temporary);
  std::filesystem::create_symlink("target", "x.cube");
  {
    output_file out;
    ASSERT_TRUE(out.open("x.cube"));
    EXPECT_NE(out.temporary_name(), first_temporary);
    ASSERT_TRUE(out.write("cube\n"));
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(read_file("target"), "another file\n");
  EXPECT_FALSE(std::filesystem::is_symlink("x.cube"));
  EXPECT_EQ(read_file("x.cube"), "cube\n");
  EXPECT_TRUE(std::filesystem::is_symlink(first_temporary));

  ASSERT_EQ(::mkfifo("pipe.xyz", 0600), 0);
  output_file out;
  EXPECT_FALSE(out.open("pipe.xyz"));
  EXPECT_EQ(test::end_text([] { write_output_file("pipe.xyz", "1\n", "xyz file"); }),
            " ERROR: pipe.xyz is not a regular file\n");
  EXPECT_EQ(test::end_text([] { write_output_file("pipe.xyz", "1\n", export_failure_texts()); }),
            " ERROR: pipe.xyz is not a regular file\n");
  EXPECT_TRUE(std::filesystem::is_fifo("pipe.xyz"));
  EXPECT_EQ(test::file_names(), (std::set<std::string>{"target", first_temporary, "x.cube", "pipe.xyz"}));
}

// Text added to an output file goes to its end after the earlier text; a link under the name
// counts as no file (replaced; the file it points at is neither read nor written), a FIFO is
// refused, a directory ends the run with the writer's message.
TEST(OutputFile, AppendedTextGoesToTheEndOfTheFile) {
  test::scratch_dir dir;
  const output_failure failure{" ERROR: cannot write the list", " ERROR: cannot write the list", exit_error};
  append_output_file("list", "one\n", failure);
  append_output_file("list", "two\n", failure);
  EXPECT_EQ(read_file("list"), "one\ntwo\n");

  test::write_file("target", "another file\n");
  std::filesystem::create_symlink("target", "linked");
  append_output_file("linked", "three\n", failure);
  EXPECT_EQ(read_file("target"), "another file\n");
  EXPECT_FALSE(std::filesystem::is_symlink("linked"));
  EXPECT_EQ(read_file("linked"), "three\n");

  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("folder");
  int status = 0;
  const auto end = [&](const std::string& name) {
    try {
      append_output_file(name, "four\n", failure);
    } catch (const run_stop& e) {
      status = e.status();
      return std::string(e.text());
    }
    return std::string("<no end>");
  };
  EXPECT_EQ(end("pipe"), " ERROR: pipe is not a regular file\n");
  EXPECT_EQ(status, exit_input);
  EXPECT_EQ(end("folder"), " ERROR: cannot write the list folder\n");
  EXPECT_EQ(status, exit_error);
  EXPECT_EQ(test::file_names(), (std::set<std::string>{"list", "target", "linked", "pipe", "folder"}));
}

// Processes that add lines to one file at once (runs in one folder adding to "print_results")
// keep every line whole: 24 processes of 40 lines each leave the 960 lines, each once.
TEST(OutputFile, LinesAddedAtOnceAreAllKept) {
  test::scratch_dir dir;
  const output_failure failure{" ERROR: cannot write the list", " ERROR: cannot write the list", exit_error};
  constexpr int processes = 24, lines = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int status = 0;
      try {
        for (int k = 0; k < lines; ++k)
          append_output_file("list", "  process " + std::to_string(p) + " line " + std::to_string(k) + "\n", failure);
      } catch (const run_stop&) {
        status = 1;
      }
      ::_exit(status);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }
  const std::vector<std::string> kept = test::lines_of(read_file("list"));
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(processes * lines));
  std::set<std::string> expected;
  for (int p = 0; p < processes; ++p)
    for (int k = 0; k < lines; ++k) expected.insert("  process " + std::to_string(p) + " line " + std::to_string(k));
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), expected);
}

// The report is created as a new file: a link under its name is replaced; written again after a
// close, it goes on at the end of the file it created, and only of that one (a link or another
// file put under the name meanwhile is replaced); a FIFO under its name is refused.
TEST(ReportFile, CreatedNewAndNeverWrittenThroughALink) {
  test::scratch_dir dir;
  test::write_file("target", "another file\n");
  std::filesystem::create_symlink("target", "run.pop");
  report_file report;
  report.open("run.pop");
  report << " first\n";
  report.close();
  EXPECT_FALSE(std::filesystem::is_symlink("run.pop"));
  report.open_append("run.pop");
  report << " second\n";
  report.close();
  EXPECT_EQ(read_file("run.pop"), " first\n second\n");

  std::filesystem::remove("run.pop");
  std::filesystem::create_symlink("target", "run.pop");
  report.open_append("run.pop");
  report << " third\n";
  report.close();
  EXPECT_EQ(read_file("run.pop"), " third\n");
  EXPECT_EQ(read_file("target"), "another file\n");

  ASSERT_EQ(::mkfifo("pipe.pop", 0600), 0);
  EXPECT_EQ(test::end_text([&] { report.open("pipe.pop"); }), " ERROR: pipe.pop is not a regular file\n");
  EXPECT_FALSE(report.is_open());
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
