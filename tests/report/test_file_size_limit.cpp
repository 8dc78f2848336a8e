// A file-size limit of the process (ulimit -f) reached while a file is written: every writer ends
// the run with its own message naming the file and the line of the limit, status 1, no temporary
// file left and the open report ending with the same message (never the end by SIGXFSZ, which
// leaves the temporary file and an unmarked report). Each writer in a child process of the test
// under a small limit, then quorvin2 end to end (celvox: tests/celvox).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "grid/memory_log.hpp"
#include "numerics/formatted_io.hpp"
#include "report/cube_writer.hpp"
#include "report/interruption.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::read_file;

constexpr rlim_t limit_bytes = 4096;
const std::string limit_line(file_size_limit_line);

bool has_temporary() {
  for (const std::string& f : test::file_names())
    if (f.ends_with(".part")) return true;
  return false;
}

struct limited_end {
  int wstatus = 0;
  std::string text;  // the text the run ends with
  int status = -1;   // its exit status
};

// Runs `write` in a child process with the handlers of a program entry (SIGXFSZ ignored) and the
// file-size limit; the end of the run is passed back through the file "end.txt".
limited_end under_limit(const std::function<void()>& write) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    install_interruption_handlers();
    const rlimit limit{limit_bytes, limit_bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    std::string end = "<no end>";
    int status = -1;
    try {
      write();
    } catch (const run_stop& e) {
      end = e.text();
      status = e.status();
    }
    // The end is short: it stays within the limit.
    test::write_file("end.txt", std::to_string(status) + "\n" + end);
    ::_exit(0);
  }
  limited_end r;
  ::waitpid(pid, &r.wstatus, 0);
  const std::string end = read_file("end.txt");
  const std::size_t eol = end.find('\n');
  if (eol != std::string::npos) {
    r.status = std::stoi(end.substr(0, eol));
    r.text = end.substr(eol + 1);
  }
  fs::remove("end.txt");
  return r;
}

// A 10 x 10 x 10 grid without atoms: a cube of 13 kilobytes.
void write_grid_cube(const std::string& name) {
  general_record general;
  mgrid_record mgrid;
  mgrid.npx = mgrid.npy = mgrid.npz = 10;
  mgrid.npxyz = 1000;
  mgrid.sx = {0.1, 0.0, 0.0};
  mgrid.sy = {0.0, 0.1, 0.0};
  mgrid.sz = {0.0, 0.0, 0.1};
  std::vector<float> values(1000, 0.5f);
  write_field_cube(general, mgrid, name, values);
}

TEST(FileSizeLimit, EveryWriterEndsWithItsMessage) {
  const std::string long_text(2 * limit_bytes, 'x');
  const struct {
    const char* what;
    std::function<void()> write;
    std::string message;  // the writer's message, before the line of the limit
    std::string file;     // a file left without any of the text (empty or absent), or none
  } writers[] = {
      {"output file", [&] { write_output_file("mol.xyz", long_text, "xyz file"); },
       " ERROR: cannot write the xyz file mol.xyz\n", "mol.xyz"},
      {"export", [&] { write_output_file("data_ML.csv", long_text, export_failure_texts()); },
       " ERROR: cannot write the file data_ML.csv\n", "data_ML.csv"},
      {"cube values", [] { write_grid_cube("mol_rho.cube"); }, " ERROR: cannot write the cube file mol_rho.cube\n",
       "mol_rho.cube"},
      {"report", [&] {
         report_file report;
         report.open("mol_rho.pop");
         report.write(long_text + "\n");
       },
       " ERROR: cannot write the report file mol_rho.pop\n", ""},
      // The line added is taken back whole: no part of it stays at the end of the list.
      {"list of written files", [&] { append_print_results(long_text); }, " ERROR: cannot write the file print_results\n",
       "print_results"},
      {"memory log", [] {
         memory_log log;
         log.start();
         for (int i = 0; i < 200; ++i) log.eh_allocate("grf", 0, 4, 1000000);
       },
       " ERROR: cannot write the file .mem_stat\n", ""},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    test::scratch_dir dir;
    const limited_end r = under_limit(w.write);
    ASSERT_TRUE(WIFEXITED(r.wstatus)) << "ended by signal " << WTERMSIG(r.wstatus);
    EXPECT_EQ(r.text, w.message + limit_line);
    EXPECT_EQ(r.status, exit_error);
    EXPECT_FALSE(has_temporary());
    if (!w.file.empty()) {
      EXPECT_EQ(read_file(w.file), "");
    }
  }
}

// An allocation that failed ends the run with its own message even when its line no longer fits
// in the memory log.
TEST(FileSizeLimit, FailedAllocationKeepsItsMessage) {
  test::scratch_dir dir;
  const limited_end r = under_limit([] {
    memory_log log;
    log.start();
    const int fd = ::open(".mem_stat", O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, std::string(limit_bytes - 10, 'x').data(), limit_bytes - 10) < 0) ::_exit(125);
    ::close(fd);
    log.eh_allocate("grf", 1, 4, 1000000);
  });
  ASSERT_TRUE(WIFEXITED(r.wstatus));
  EXPECT_EQ(r.text, " ERROR: Array grf failed to allocate a size of 3.81    MB. STOP.\n");
  EXPECT_EQ(r.status, exit_error);
}

// The open report ends with the message of a cube that reached the limit, after what it held.
TEST(FileSizeLimit, TheOpenReportEndsWithTheMessage) {
  test::scratch_dir dir;
  const limited_end r = under_limit([] {
    report_file report;
    report.open("mol_rho.pop");
    report.write(" Grid\n Atoms");  // an open line is ended first
    write_grid_cube("mol_rho.cube");
  });
  ASSERT_TRUE(WIFEXITED(r.wstatus));
  const std::string message = " ERROR: cannot write the cube file mol_rho.cube\n" + limit_line;
  EXPECT_EQ(r.text, message);
  EXPECT_EQ(read_file("mol_rho.pop"), " Grid\n Atoms\n" + message);
  EXPECT_EQ(test::file_names(), (std::set<std::string>{"mol_rho.pop"}));
}

// Other write failures keep their message and status: only the limit adds its line.
TEST(FileSizeLimit, OtherWriteFailuresAreUnchanged) {
  test::scratch_dir dir;
  fs::create_directory("taken.xyz");
  EXPECT_EQ(test::end_text([] { write_output_file("taken.xyz", "1\n", "xyz file"); }),
            " ERROR: cannot write the xyz file taken.xyz\n");
  try {
    fail_writing(" ERROR: cannot write the file x\n", exit_input, ENOSPC);
    ADD_FAILURE() << "no end";
  } catch (const run_stop& e) {
    EXPECT_EQ(std::string(e.text()), " ERROR: cannot write the file x\n");
    EXPECT_EQ(e.status(), exit_input);
  }
}

// quorvin2 whose field cube reaches the limit: its message, status 1, no temporary file, no cube,
// and the report ending with the message instead of "Normal Termination.".
TEST(FileSizeLimit, Quorvin2CubeBeyondTheLimit) {
  test::scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  // The report and the memory log stay far below 100 kB; the cube of the default grid is larger.
  const test::run_result r =
      test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "function:rho", "only_grid"}, {RLIMIT_FSIZE, 100000});
  const std::string message = " ERROR: cannot write the cube file h2o_rho.cube\n" + limit_line;
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(message)) << r.out;
  EXPECT_FALSE(has_temporary());
  EXPECT_FALSE(fs::exists("h2o_rho.cube"));
  const std::string report = read_file("h2o_rho_rho.pop");
  EXPECT_TRUE(report.ends_with(message)) << report;
  EXPECT_EQ(report.find("Normal Termination."), std::string::npos);
}

// quorvin2 whose outputs after the report's results reach the limit: the VMD script of a density
// run on a cube (the largest of its files), data.sum of a wavefunction-only run whose argument
// list makes it its largest file. The run ends with the writer's message, status 1, and the
// report, which holds every result, ends with that message instead of "Normal Termination.".
TEST(FileSizeLimit, Quorvin2OutputsAfterTheResultsBeyondTheLimit) {
  // A hydrogen density on 5 x 5 x 5 nodes of 0.2 bohr.
  std::string cube = " hydrogen\n density\n    1    0.000000    0.000000    0.000000\n"
                     "    5    0.200000    0.000000    0.000000\n    5    0.000000    0.200000    0.000000\n"
                     "    5    0.000000    0.000000    0.200000\n    1    1.000000    0.400000    0.400000    0.400000\n";
  for (int n = 0; n < 125; ++n) {
    const int i = n / 25 - 2, j = n / 5 % 5 - 2, k = n % 5 - 2;
    cube += fmt_e(std::exp(-0.4 * std::sqrt(i * i + j * j + k * k)) / std::acos(-1.0), 13, 5, 1) + (n % 5 == 4 ? "\n" : "");
  }
  std::vector<std::string> wordy = {"wfn:h2o.wfn", "function:fwv"};
  for (int i = 10; i < 48; ++i) wordy.push_back("output:report_" + std::string(60, 'x') + "_" + std::to_string(i) + ".pop");
  const struct {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
    std::string report, message, missing;
  } cases[] = {
      {"VMD script", {"input:h.cube", "function:rho"}, 12288, "h_rho.pop", " ERROR: cannot write the VMD script h.vmd\n", "h.vmd"},
      {"data.sum", wordy, 3072, "report_" + std::string(60, 'x') + "_47.pop", " ERROR: cannot write the file data.sum\n",
       "data.sum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::scratch_dir dir;
    test::write_file("h.cube", cube);
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    const test::run_result r = test::run_program(QUORVIN2_EXE, c.args, {RLIMIT_FSIZE, c.limit});
    const std::string message = c.message + limit_line;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(message)) << r.out;
    EXPECT_FALSE(fs::exists(c.missing));
    EXPECT_FALSE(has_temporary());
    const std::string report = read_file(c.report);
    EXPECT_TRUE(report.ends_with("\n" + message)) << report;
    EXPECT_EQ(report.find("Normal Termination."), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace quorvin
