// Things planted under the names of the outputs before a run. A link is replaced by the output and
// the file it points at, in another folder, keeps its bytes, its mode and its modification time; a
// FIFO (which blocked the run for ever), a socket or a directory stops the run before any work with
// the readers' message and status 2, and stays as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/bounded_run.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// What a planted link's target must keep: its bytes, permission bits and modification time.
struct file_state {
  std::string bytes;
  mode_t mode = 0;
  timespec mtime{};
};

file_state state_of(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
  return {read_file(name), st.st_mode, st.st_mtim};
}

// The file type of what stands under `name` (0 when nothing does), the name itself looked at.
mode_t type_of(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// The water runs and the VASP conversion whose outputs are planted: a wavefunction-only run
// (report, memory log, summaries, print_results, xyz file), a small grid run with every
// appended file (data.sum and its manifest, the notebook and its LDM lines, the memory log's
// lines) and the side files of pop:cov and nassign, and celvox.
const std::vector<std::string> wavefunction_run = {"wfn:h2o.wfn", "function:wv"};
const std::vector<std::string> grid_run = {"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "pop:cov", "mathematica",
                                           "nassign"};
const std::vector<std::string> celvox_run = {"CHGCAR", "rho", "2"};

class PlantedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    fs::copy_file(test::data_path("h2o_planewave/CHGCAR"), "CHGCAR");
  }
  // The run, which must end by itself.
  static test::bounded_result run(const std::string& exe, const std::vector<std::string>& args) {
    test::bounded_result r = test::run_bounded(exe, args, 60);
    EXPECT_FALSE(r.timed_out) << r.out;
    return r;
  }
  test::scratch_dir dir_;
};

// Links under the outputs, each to a file of another folder: every run ends normally, leaves its
// own regular file under each name (print_results of a grid run is removed at its end) with its
// text, and the files pointed at are untouched.
TEST_F(PlantedOutputs, LinksAreReplacedNeverFollowed) {
  struct output {
    std::string name;
    std::string holds;  // a text the run's file holds (empty: the file may be empty)
    bool left = true;   // false: the run removes the name at its end
  };
  struct link_case {
    std::string exe;
    std::vector<std::string> args;
    std::vector<output> outputs;
  };
  const link_case cases[] = {
      {QUORVIN2_EXE,
       wavefunction_run,
       {{".mem_stat", ""},  // no grid array: an empty log
        {"h2o_rho_rho.pop", "Normal Termination."},
        {"data.sum", "Center_of_Mass"},
        {"data_rho.sum", ""},  // no field
        {"print_results", "in the xyz file: h2o.xyz"},
        {"h2o.xyz", "O "}}},
      {QUORVIN2_EXE,
       grid_run,
       {{".mem_stat", "Allocated(MB)"},
        {"h2o_rho_rho.pop", "Normal Termination."},
        {"data.sum", "OUTPUT: h2o_rho_rho.pop MAIN_OUTPUT_FILE"},
        {"data_rho.sum", "2_H"},
        {"print_results", "", false},
        {"h2o_rho.cube", "h2o_rho.cube"},
        {"h2o_ldm.txt", "9.2050491"},
        {"h2o.nb", "ldm:="},
        {".non_assign.txt", "0\n"}}},
      {CELVOX_EXE, celvox_run, {{"print_results", "CHGCAR.cube"}, {"CHGCAR.cube", "CHGCAR"}}},
  };
  fs::create_directory("elsewhere");
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<file_state> before;
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
      const std::string target = "elsewhere/file" + std::to_string(i);
      write_file(target, "not an output of the run " + std::to_string(i) + "\n");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      // An old time: a write would show as a change.
      const timespec times[2] = {{1000000000, 0}, {1000000000, 123}};
      ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
      before.push_back(state_of(target));
      fs::remove(c.outputs[i].name);  // the file of an earlier case
      fs::create_symlink(fs::absolute(target), c.outputs[i].name);
    }
    const test::bounded_result r = run(c.exe, c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    for (std::size_t i = 0; i < c.outputs.size(); ++i) {
      const output& o = c.outputs[i];
      SCOPED_TRACE(o.name);
      const file_state after = state_of("elsewhere/file" + std::to_string(i));
      EXPECT_EQ(after.bytes, before[i].bytes);
      EXPECT_EQ(after.mode, before[i].mode);
      EXPECT_EQ(after.mtime.tv_sec, before[i].mtime.tv_sec);
      EXPECT_EQ(after.mtime.tv_nsec, before[i].mtime.tv_nsec);
      EXPECT_EQ(type_of(o.name), o.left ? static_cast<mode_t>(S_IFREG) : 0u);
      EXPECT_NE(read_file(o.name).find(o.holds), std::string::npos);
    }
    EXPECT_EQ(test::file_names("elsewhere").size(), c.outputs.size());  // nothing created there
    fs::remove_all("elsewhere");
    fs::create_directory("elsewhere");
  }
}

// A FIFO under an output name (and, for the other kinds of non-regular files, a socket or a
// directory): the run ends at once with the readers' message and status 2, before it has written
// or removed anything, and the planted file stays.
TEST_F(PlantedOutputs, FifosSocketsAndDirectoriesAreRefusedBeforeAnyWork) {
  struct planted_case {
    std::string exe;
    std::vector<std::string> args;
    std::string name;
    mode_t type;  // S_IFIFO, S_IFSOCK or S_IFDIR
  };
  const planted_case cases[] = {
      {QUORVIN2_EXE, wavefunction_run, ".mem_stat", S_IFIFO},
      {QUORVIN2_EXE, wavefunction_run, "h2o_rho_rho.pop", S_IFIFO},
      {QUORVIN2_EXE, wavefunction_run, "data.sum", S_IFIFO},
      {QUORVIN2_EXE, wavefunction_run, "data_rho.sum", S_IFIFO},
      {QUORVIN2_EXE, wavefunction_run, "print_results", S_IFIFO},
      {QUORVIN2_EXE, wavefunction_run, "h2o.xyz", S_IFIFO},
      {QUORVIN2_EXE, grid_run, "h2o_rho.cube", S_IFIFO},
      {QUORVIN2_EXE, grid_run, "h2o_ldm.txt", S_IFIFO},
      {QUORVIN2_EXE, grid_run, "h2o.nb", S_IFIFO},
      {QUORVIN2_EXE, grid_run, ".non_assign.txt", S_IFIFO},
      {CELVOX_EXE, celvox_run, "print_results", S_IFIFO},
      {CELVOX_EXE, celvox_run, "CHGCAR.cube", S_IFIFO},
      {QUORVIN2_EXE, wavefunction_run, "data.sum", S_IFSOCK},
      {QUORVIN2_EXE, grid_run, "h2o_rho_rho.pop", S_IFDIR},
      {CELVOX_EXE, celvox_run, "CHGCAR.cube", S_IFSOCK},
  };
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.name + " (" + c.args[1] + ")");
    if (c.type == S_IFIFO) {
      ASSERT_EQ(::mkfifo(c.name.c_str(), 0600), 0);
    } else if (c.type == S_IFDIR) {
      fs::create_directory(c.name);
    } else {
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(s, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, c.name.c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::close(s);
    }
    const std::set<std::string> files = test::file_names();
    const test::bounded_result r = run(c.exe, c.args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(" ERROR: " + c.name + " is not a regular file\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Normal Termination"), std::string::npos) << r.out;
    EXPECT_EQ(test::file_names(), files);  // nothing written, nothing removed
    EXPECT_EQ(type_of(c.name), c.type);
    fs::remove(c.name);
  }
}

}  // namespace
}  // namespace quorvin
