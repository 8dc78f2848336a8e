#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "report/help.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

const std::string banner = " Quorvin2 v. 5.00 2025.\n";
const std::string os_line = " Operating System:linux\n";
const std::string no_input = " ERROR: no input file: give a wavefunction (wfn: or wfx:) or a cube file (input:)\n";

std::string help_text() {
  std::ostringstream out;
  help(out);
  return out.str();
}

std::vector<std::string> arguments_after_store(const std::vector<std::string>& words) {
  general_record g;
  std::vector<std::string> all = {"quorvin2"};
  all.insert(all.end(), words.begin(), words.end());
  store_arguments(all, g);
  EXPECT_EQ(g.nbarg, static_cast<int>(g.arguments.size()));
  EXPECT_EQ(g.sourcequorvin, "quorvin2");
  return g.arguments;
}

TEST(Entry, DuplicateWordsAreDroppedKeepingTheFirstCopy) {
  using v = std::vector<std::string>;
  EXPECT_EQ(arguments_after_store({"function:elf", "wfn:a.wfn", "function:elf"}), (v{"function:elf", "wfn:a.wfn"}));
  EXPECT_EQ(arguments_after_store({"vmd", "vmd", "vmd", "proc:2"}), (v{"vmd", "proc:2"}));
  EXPECT_EQ(arguments_after_store({"a", "b", "a", "b", "a", "c"}), (v{"a", "b", "c"}));
  EXPECT_EQ(arguments_after_store({"VMD", "vmd"}), (v{"VMD", "vmd"}));
  // Words are compared whole, also beyond their 80th character.
  const std::string stem(85, 'x');
  EXPECT_EQ(arguments_after_store({"wfn:" + stem + "1", "wfn:" + stem + "2"}),
            (v{"wfn:" + stem + "1", "wfn:" + stem + "2"}));
}

TEST(Entry, HelpPanelLayout) {
  const std::string text = help_text();
  const std::vector<std::string> lines = test::lines_of(text);
  ASSERT_GT(lines.size(), 150u);
  EXPECT_EQ(lines.front(), " |" + std::string(106, '=') + "|");
  EXPECT_EQ(lines[1], " |\033[93m             Quorvin2.  v. 5.00 2025.\033[0m");
  EXPECT_EQ(lines.back(), " " + std::string(87, '='));

  // Every framed line is 108 columns wide without its colour codes, but the plot
  // continuation line (88).
  int framed = 0, short_framed = 0;
  for (const std::string& l : lines) {
    if (l.size() < 3 || l.substr(0, 2) != " |" || l.back() != '|') continue;
    ++framed;
    const std::size_t width = test::strip_ansi(l).size() - 1;
    if (width == 88) {
      ++short_framed;
      EXPECT_NE(l.find("1d or 2d plot."), std::string::npos);
    } else {
      EXPECT_EQ(width, 108u) << l;
    }
  }
  EXPECT_GT(framed, 120);
  EXPECT_EQ(short_framed, 1);

  // The coloured option line and a functional entry.
  EXPECT_NE(text.find(" | \033[31m function\033[0m:[string]" + std::string(106 - 19, ' ') + "|\n"), std::string::npos);
  EXPECT_NE(text.find("\n " + std::string(28, ' ') + "B3LYP  : Becke 88 & Lee\u2013Yang\u2013Parr + HF 1993. v. VWN1RPA (Gaussian)\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n \033[94m EXAMPLES OF COMMAND-LINES: \033[0m\n"), std::string::npos);
}

// ---- the built program, run as a user would in an empty directory ------------------

class Program : public ::testing::Test {
 protected:
  test::run_result run(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }
  test::scratch_dir dir_;
};

TEST_F(Program, NoArgumentAsksForArguments) {
  const auto r = run({});
  EXPECT_EQ(r.out, banner + os_line + banner + " ERROR: missing arguments. Read help: quorvin2 help\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(Program, HelpRequest) {
  for (const char* word : {"help", "h", " h"}) {
    SCOPED_TRACE(word);
    const auto r = run({word});
    EXPECT_EQ(r.out, banner + os_line + help_text());
    EXPECT_EQ(r.status, 0);
  }
  for (const char* word : {"HELP", "-h", "--help", "wfn:a.wfn"}) {
    SCOPED_TRACE(word);
    const auto r = run({word});
    EXPECT_EQ(r.out, banner + os_line + banner + " ERROR: missing arguments. Read help: quorvin2 help\n");
    EXPECT_EQ(r.status, 1);
  }
  // "help" with a second word starts a run that refuses "help".
  const auto r = run({"help", "vmd"});
  EXPECT_EQ(r.out, banner + os_line + " ERROR: Bad or Missing argument\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Program, ArgumentCountLimit) {
  std::vector<std::string> words(41, "vmd");
  auto r = run(words);
  EXPECT_EQ(r.out, banner + os_line + " ERROR: Two many arguments.\n");
  EXPECT_EQ(r.status, 1);

  // 40 words are accepted: the run goes on to the consistency rules, which want an input.
  words.assign(39, "vmd");
  words.push_back("function:rho");
  r = run(words);
  EXPECT_EQ(r.out, banner + os_line + no_input);
  EXPECT_EQ(r.status, 1);
}

TEST_F(Program, MissingWavefunctionFile) {
  const auto r = run({"wfn:nofile.wfn", "function:elf"});
  EXPECT_EQ(r.out, banner + os_line + " ERROR: requested file does not exist:nofile.wfn" + std::string(30, ' ') +
                       "\n"
                       " ERROR: Bad or Missing argument\n"
                       " ERROR: Missing argument found in the command-line: wfn\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(Program, RefusalsEndWithNonzeroStatus) {
  struct program_case {
    std::vector<std::string> args;
    std::string tail;
  };
  const std::vector<program_case> cases = {
      {{"function:xyz", "vmd"}, " ERROR:  Density function choice is missing or wrong.\n"},
      {{"th_cp:1", "proc:ab"}, " ERROR: Bad argument proc\n"},
      {{"MO:0", "vmd"}, " ERROR:  bad MO number\n"},
      {{"delta:0", "function:fp"}, " ERROR: Bad argument delta: the value must be above 0\n"},
      {{"proc:4", "vmd"}, " ERROR:  Density function choice is missing or wrong.\n"},  // no field chosen
      {{"quiet", "sizebox:huge"}, " ERROR\n"},  // fatal messages also in quiet runs
  };
  for (const program_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    const std::string out = test::strip_ansi(r.out);
    EXPECT_NE(out.find(c.tail), std::string::npos) << out;
  }
}

TEST_F(Program, RunOnAWavefunctionEndsNormallyAndCleansStaleFiles) {
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  test::write_file("data.sum", "stale\n");
  test::write_file("print_results", "stale\n");
  auto r = run({"wfn:h2o.wfn", "function:elf", "cp:o", "proc:2"});
  EXPECT_EQ(r.out.substr(0, banner.size() + os_line.size()), banner + os_line);
  EXPECT_TRUE(r.out.ends_with(" Normal Termination.\n\n")) << r.out;
  EXPECT_EQ(r.status, 0);
  const std::string summary = test::read_file("data.sum");
  EXPECT_EQ(summary.find("stale"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("print_results"));

  // Quiet: the progress bar from step 0 of 8 instead of the phase output.
  r = run({"wfn:h2o.wfn", "function:elf", "cp:o", "quiet"});
  const std::string first_step = " " + std::string(50, '-') + "    |   0.00 % done\r";
  EXPECT_EQ(r.out.substr(0, banner.size() + os_line.size() + first_step.size()), banner + os_line + first_step);
  EXPECT_EQ(r.status, 0);
}

TEST(EntryInProcess, EveryEndIsCaught) {
  test::scratch_dir dir;
  std::ostringstream out;
  EXPECT_EQ(quorvin2_main({"quorvin2", "function:rho", "vmd", "function:rho"}, out), 1);
  EXPECT_EQ(out.str(), banner + os_line + no_input);
  out.str("");
  EXPECT_EQ(quorvin2_main({"quorvin2", "algo:x", "vmd"}, out), 1);
  EXPECT_EQ(out.str(), banner + os_line + " ERROR: Bad argument algo\n");
}

}  // namespace
}  // namespace quorvin
