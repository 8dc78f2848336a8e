// animoir's runs of quorvin2: the words each run gets (no shell, nothing cut), failed runs left
// out of the movie, the quorvin2 program it finds, the real quorvin2 on a missing wavefunction,
// and the end-to-end movie of water, methane and ethylene.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "animoir/animoir.hpp"
#include "support/test_support.hpp"
#include "visual/vmd_harness.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::summary_lines;
using test::write_file;

// A stand-in for quorvin2: appends "run" and its words (one a line) to argv.log, then ends as
// the base name of its wavefunction word asks: broken (status 3), killed (signal 9), lazy
// (status 0, no cube); any other writes the five basin cubes of that base name.
constexpr const char* fake_quorvin = R"SH(#!/bin/sh
{ echo run; for a in "$@"; do printf '%s\n' "$a"; done; } >> argv.log
w=${2#*:}
b=${w%.*}
case "$b" in
  broken) exit 3 ;;
  killed) kill -9 $$ ;;
  lazy) exit 0 ;;
esac
for k in 1 2 3 4 5; do : > "${b}_elf_ebas_$k.cube"; done
)SH";

void write_program(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

struct animoir_run {
  std::string out;
  int status = -1;
};

// animoir (in this process, with the real launcher) on the input file `text`.
animoir_run animoir(const std::string& text) {
  write_file("movie.in", text);
  std::ostringstream out;
  animoir_run r;
  r.status = animoir_main({"animoir", "input:movie.in"}, out);
  r.out = out.str();
  return r;
}

// The runs recorded by the stand-in, each the list of its words.
std::vector<std::vector<std::string>> recorded_runs() {
  std::vector<std::vector<std::string>> runs;
  for (const std::string& l : lines_of(read_file("argv.log"))) {
    if (l == "run")
      runs.emplace_back();
    else if (!runs.empty())
      runs.back().push_back(l);
  }
  return runs;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(MovieRuns, WordsOutcomesAndScript) {
  scratch_dir dir;
  const std::string program = (dir.path() / "fake_quorvin2").string();
  write_program(program, fake_quorvin);
  // With these two every command is over 300 characters.
  const std::string long_name(200, 'L');
  const std::string long_word = "output:" + std::string(100, 'o') + ".pop";
  const animoir_run r = animoir("TITLE:\nscan\nQUORVIN_TYPE:\nwfn\nLOCATION:\n" + program +
                                "\nQUORVIN_COMMAND_LINE:\nsizegrid:vlow \t proc:2 " + long_word +
                                " \nBEGIN_FILES_LIST\n"
                                "h2o.wfn\nx;touch pwned;.wfn\nbroken.wfn\nkilled.wfn\nlazy.wfn\n" +
                                long_name + ".wfn\nEND_FILES_LIST\n");

  // Every run gets its words as they are: nothing of a name is read by a shell, nothing is cut.
  const std::vector<std::string> tail = {"sizegrid:vlow", "proc:2", long_word};
  const std::vector<std::string> names = {"h2o", "x;touch pwned;", "broken", "killed", "lazy", long_name};
  const auto runs = recorded_runs();
  ASSERT_EQ(runs.size(), names.size()) << r.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<std::string> words = {"function:elf", "wfn:" + names[i] + ".wfn"};
    words.insert(words.end(), tail.begin(), tail.end());
    EXPECT_EQ(runs[i], words);
    const std::string echo = program + " function:elf wfn:" + names[i] + ".wfn sizegrid:vlow proc:2 " + long_word;
    EXPECT_TRUE(contains(r.out, echo + "\n"));
  }
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_TRUE(fs::exists("x;touch pwned;_elf_ebas_5.cube"));

  // Failed runs are reported and left out; the others make the movie, and the end is an error.
  EXPECT_EQ(r.status, 1);
  for (const char* line : {
           " The run of quorvin2 on broken.wfn ended with exit status 3: its basins are left out of the movie.\n",
           " The run of quorvin2 on killed.wfn was stopped by signal 9: its basins are left out of the movie.\n",
           " The run of quorvin2 on lazy.wfn left no file lazy_elf_ebas_1.cube: its basins are left out of the movie.\n",
           " VMD visualization state script written in file: scan.vmd\n",
       })
    EXPECT_TRUE(contains(r.out, line)) << line;
  EXPECT_TRUE(r.out.ends_with(" 3 of 6 runs of quorvin2 failed: the movie shows the others.\n")) << r.out;
  EXPECT_EQ(lines_of(read_file("scan.vmd")).size(), 538u + 3 * 218u);

  if (!test::have_tclsh()) GTEST_SKIP() << "no " << test::tclsh_path << ": the written script is not run";
  const test::run_result tcl = test::run_vmd_script("scan.vmd");
  EXPECT_EQ(tcl.status, 0) << tcl.out;  // every loaded cube is on disk
  EXPECT_EQ(summary_lines(tcl, "molecule"),
            (std::vector<std::string>{"molecule 0 h2o", "molecule 1 x;touch pwned;", "molecule 2 " + long_name}));
  EXPECT_EQ(summary_lines(tcl, "file").size(), 15u);
  EXPECT_FALSE(fs::exists("pwned"));
}

// A script name longer than its folder allows is refused before any run of quorvin2, with the
// status of a script that cannot be written; the longest possible name is written.
TEST(MovieRuns, TitleTooLongIsRefusedBeforeAnyRun) {
  scratch_dir dir;
  const std::string program = (dir.path() / "fake_quorvin2").string();
  write_program(program, fake_quorvin);
  const long name_max = ::pathconf(".", _PC_NAME_MAX);
  ASSERT_GT(name_max, 4);
  const auto input = [&](const std::string& title) {
    return "TITLE:\n" + title + "\nQUORVIN_TYPE:\nwfn\nLOCATION:\n" + program +
           "\nBEGIN_FILES_LIST\nh2o.wfn\nEND_FILES_LIST\n";
  };

  const std::string too_long(static_cast<std::size_t>(name_max) - 3, 't');
  const animoir_run refused = animoir(input(too_long));
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.out.ends_with(" ERROR: file name too long: " + too_long + ".vmd (the VMD script) has " +
                                    std::to_string(name_max + 1) + " characters, at most " + std::to_string(name_max) +
                                    " are possible.\n Choose a shorter TITLE:.\n"))
      << refused.out;
  EXPECT_TRUE(recorded_runs().empty());  // no run was started
  EXPECT_FALSE(contains(refused.out, "Number Of Files:"));

  const std::string longest(static_cast<std::size_t>(name_max) - 4, 't');
  const animoir_run written = animoir(input(longest));
  EXPECT_EQ(written.status, 0) << written.out;
  EXPECT_EQ(recorded_runs().size(), 1u);
  EXPECT_TRUE(fs::exists(longest + ".vmd"));
}

// A signal that ends animoir reaches the quorvin2 it is running: the run is stopped and waited
// for, so nothing is written into the folder after animoir has ended, and animoir ends by the
// signal without a script. The stand-in tells its process id and writes a line every 20 ms.
TEST(MovieRuns, SignalReachesTheRunningQuorvin) {
  scratch_dir dir;
  const std::string program = (dir.path() / "slow_quorvin2").string();
  write_program(program,
                "#!/bin/sh\necho $$ > child.tmp && mv child.tmp child.pid\n"
                "while :; do echo tick >> ticks.txt; sleep 0.02; done\n");
  write_file("m.in", "TITLE:\nslow\nQUORVIN_TYPE:\nwfn\nLOCATION:\n" + program +
                         "\nBEGIN_FILES_LIST\nh2o.wfn\nEND_FILES_LIST\n");
  ::signal(SIGTERM, SIG_DFL);  // animoir would inherit a SIGTERM ignored by the test runner
  const test::captured_child animoir_child = test::spawn_captured(ANIMOIR_EXE, {"input:m.in"});
  ASSERT_GT(animoir_child.pid, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists("child.pid") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(animoir_child.pid, SIGTERM);
  // animoir ends once its run has: a hang fails the test (both killed) instead of stalling it.
  int wstatus = 0;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (!(ended = ::waitpid(animoir_child.pid, &wstatus, WNOHANG) == animoir_child.pid) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!ended) {
    ::kill(animoir_child.pid, SIGKILL);
    ::waitpid(animoir_child.pid, &wstatus, 0);
  }
  ::close(animoir_child.out);
  EXPECT_TRUE(ended) << "animoir did not end";
  ASSERT_TRUE(fs::exists("child.pid")) << "the stand-in never started";
  const pid_t run = static_cast<pid_t>(std::stol(read_file("child.pid")));

  const bool run_gone = ::kill(run, 0) != 0 && errno == ESRCH;
  if (!run_gone) ::kill(run, SIGKILL);
  EXPECT_TRUE(run_gone) << "the run of quorvin2 outlived animoir";
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  const std::string ticks = read_file("ticks.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ten lines, were the run still going
  EXPECT_EQ(read_file("ticks.txt"), ticks);
  EXPECT_FALSE(fs::exists("slow.vmd"));
}

// Where the quorvin2 program comes from, checked only when runs are asked.
TEST(MovieRuns, ProgramLocation) {
  scratch_dir dir;
  fs::create_directory("bin");
  write_program("bin/quorvin2", "#!/bin/sh\n");
  write_file("plain_file", "");
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path() / "quorvin2";
  ASSERT_FALSE(fs::exists(self)) << "a quorvin2 beside the test program hides the working-directory default";

  struct {
    std::string location;  // "LOCATION:" value; empty: no such line
    bool cwd_program;      // an executable quorvin2 in the working directory
    std::string found;     // the program chosen, or empty
    std::string end;       // else the end of the run
  } cases[] = {
      {"bin/quorvin2", false, "bin/quorvin2", ""},
      {"bin", false, "bin/quorvin2", ""},  // a folder holding quorvin2
      {"", true, "./quorvin2", ""},
      {"/nowhere/quorvin2", true, "", " File:/nowhere/quorvin2 not found.\n"},
      {"plain_file", false, "", " File:plain_file is not an executable program.\n"},
      {"", false, "", " File:" + self.string() + " not found.\n File:./quorvin2 not found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location + (c.cwd_program ? " with ./quorvin2" : ""));
    if (c.cwd_program)
      write_program("quorvin2", "#!/bin/sh\n");
    else
      fs::remove("quorvin2");
    if (c.found.empty())
      EXPECT_EQ(test::end_text([&] { quorvin_program(c.location); }), c.end);
    else
      EXPECT_EQ(quorvin_program(c.location), c.found);
  }

  // A whole run with the program missing: stopped before the list, nothing started or written.
  write_file("m.in", "TITLE:\nt\nLOCATION:\n/nowhere/quorvin2\nBEGIN_FILES_LIST\na.wfn\nEND_FILES_LIST\n");
  std::ostringstream out;
  int launches = 0;
  const int status = animoir_main({"animoir", "input:m.in"}, out, [&](const std::vector<std::string>&) {
    ++launches;
    return run_outcome{run_outcome::end_kind::exited, 0};
  });
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(out.str().ends_with(" Isosurface Non-Bonding: 0.800\n File:/nowhere/quorvin2 not found.\n")) << out.str();
  EXPECT_EQ(launches, 0);
  EXPECT_FALSE(fs::exists("t.vmd"));

  EXPECT_EQ(outcome_text({run_outcome::end_kind::not_started, ENOENT}),
            "could not be started (No such file or directory)");
}

// The animoir program with the real quorvin2 beside it (no LOCATION:): a wavefunction that does
// not exist makes quorvin2 fail; the failure is reported with its status and no script names
// the cubes of that run.
TEST(MovieRuns, RealQuorvinFailureIsReported) {
  scratch_dir dir;
  ASSERT_EQ(fs::path(ANIMOIR_EXE).parent_path(), fs::path(QUORVIN2_EXE).parent_path());
  write_file("m.in", "TITLE:\nmissing\nQUORVIN_TYPE:\nwfn\nBEGIN_FILES_LIST\nnot_here.wfn\nEND_FILES_LIST\n");
  const test::run_result r = test::run_program(ANIMOIR_EXE, {"input:m.in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, std::string(QUORVIN2_EXE) + " function:elf wfn:not_here.wfn\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " The run of quorvin2 on not_here.wfn ended with exit status ")) << r.out;
  EXPECT_FALSE(contains(r.out, "exit status 0:"));
  EXPECT_TRUE(r.out.ends_with(" ERROR: no structure to show: the VMD script missing.vmd is not written.\n")) << r.out;
  EXPECT_FALSE(fs::exists("missing.vmd"));

  const test::run_result bare = test::run_program(ANIMOIR_EXE, {});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, " ERROR: missing arguments.\n animoir input:inputfile.in \n");
}

// Three real wavefunctions end to end: three runs of quorvin2 and one script that loads their
// 5 x 3 basin cubes.
TEST(MovieRuns, WaterMethaneEthyleneEndToEnd) {
  scratch_dir dir;
  const std::vector<std::string> molecules = {"h2o", "ch4", "c2h4"};
  for (const std::string& m : molecules) fs::copy_file(test::data_path(m + "/" + m + ".wfn"), m + ".wfn");
  write_file("m.in",
             "TITLE:\nscan\nQUORVIN_TYPE:\nwfn\nQUORVIN_COMMAND_LINE:\nsizegrid:vlow\nBEGIN_FILES_LIST\nh2o.wfn\n"
             "ch4.wfn\nc2h4.wfn\nEND_FILES_LIST\n");
  const test::run_result r = test::run_program(ANIMOIR_EXE, {"input:m.in"});
  for (const std::string& m : molecules)
    EXPECT_TRUE(contains(r.out, std::string(QUORVIN2_EXE) + " function:elf wfn:" + m + ".wfn sizegrid:vlow\n")) << m;

  // Every ELF run leaves its five per-type basin cubes, which the script loads.
  std::vector<std::string> loaded;
  for (std::size_t i = 0; i < molecules.size(); ++i) {
    for (int k = 1; k <= 5; ++k) {
      const std::string cube = molecules[i] + "_elf_ebas_" + std::to_string(k) + ".cube";
      EXPECT_TRUE(fs::exists(cube)) << "the run of quorvin2 on " << molecules[i] << " left no " << cube;
      loaded.push_back("file " + std::to_string(i) + " cube " + std::to_string(k) + " " + cube);
    }
  }
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(lines_of(read_file("scan.vmd")).size(), 538u + 3 * 218u);
  if (!test::have_tclsh()) GTEST_SKIP() << "no " << test::tclsh_path << ": the written script is not run";
  const test::run_result tcl = test::run_vmd_script("scan.vmd");
  EXPECT_EQ(tcl.status, 0) << tcl.out;
  EXPECT_EQ(summary_lines(tcl, "file"), loaded);
  EXPECT_EQ(summary_lines(tcl, "molecule"),
            (std::vector<std::string>{"molecule 0 h2o", "molecule 1 ch4", "molecule 2 c2h4"}));
}

}  // namespace
}  // namespace quorvin
