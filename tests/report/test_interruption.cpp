// A run stopped by SIGTERM, SIGINT or SIGHUP while it writes a large cube: quorvin2 is started in a
// scratch folder, the signal is sent as soon as the cube's temporary file appears (to the process,
// or to one of its OpenMP threads), and the folder is checked afterwards: no temporary file, no
// cube under its name, the report ending with the interruption line, and the process ended by
// the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::read_file;

bool has_temporary() {
  for (const std::string& f : test::file_names())
    if (f.ends_with(".part")) return true;
  return false;
}

// A thread of `pid` other than its main thread, 0 when it has none.
pid_t other_thread(pid_t pid) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    if (tid != pid) return tid;
  }
  return 0;
}

struct stopped_run {
  bool caught_writing = false;  // the signal was sent while the temporary file existed
  int wstatus = 0;
};

// Runs quorvin2 with `threads` threads on a 5.5-million-node density grid and sends `sig` (to a
// worker thread when `to_worker`) once the cube is being written.
stopped_run stop_while_writing(int sig, int threads, bool to_worker) {
  stopped_run r;
  const std::string proc = "proc:" + std::to_string(threads);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!std::freopen("screen.txt", "w", stdout) || !std::freopen("errors.txt", "w", stderr)) ::_exit(126);
    ::execl(QUORVIN2_EXE, "quorvin2", "wfn:h2o.wfn", "function:rho", "sizegrid:high", "only_grid", proc.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &r.wstatus, WNOHANG) == pid) return r;  // ended before the cube was written
    const pid_t worker = to_worker ? other_thread(pid) : 0;
    if (has_temporary() && (!to_worker || worker != 0)) {
      r.caught_writing = true;
      if (to_worker) ::syscall(SYS_tgkill, pid, worker, sig);
      else ::kill(pid, sig);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (!r.caught_writing) ::kill(pid, SIGKILL);
  ::waitpid(pid, &r.wstatus, 0);
  return r;
}

TEST(Interruption, TemporariesRemovedAndReportMarked) {
  const struct {
    int sig;
    int threads;
    bool to_worker;
    const char* line;
  } cases[] = {
      {SIGTERM, 1, false, " Run interrupted (SIGTERM).\n"},
      {SIGINT, 2, true, " Run interrupted (SIGINT).\n"},
      {SIGHUP, 1, false, " Run interrupted (SIGHUP).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::scratch_dir dir;
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    // On a machine busy enough to let the whole write slip between two looks, the run is repeated.
    stopped_run r;
    for (int attempt = 0; attempt < 3 && !r.caught_writing; ++attempt) {
      for (const std::string& f : test::file_names())
        if (f != "h2o.wfn") fs::remove(f);
      r = stop_while_writing(c.sig, c.threads, c.to_worker);
    }
    ASSERT_TRUE(r.caught_writing) << "the run ended before its cube was written";
    ASSERT_TRUE(WIFSIGNALED(r.wstatus)) << "exit status " << WEXITSTATUS(r.wstatus);
    EXPECT_EQ(WTERMSIG(r.wstatus), c.sig);
    EXPECT_FALSE(has_temporary());
    EXPECT_FALSE(fs::exists("h2o_rho.cube"));
    const std::string report = read_file("h2o_rho_rho.pop");
    ASSERT_GE(report.size(), std::string(c.line).size());
    EXPECT_TRUE(report.ends_with(c.line)) << report;
    EXPECT_NE(report.find(" Atoms Coordinates (Angstrom):\n"), std::string::npos) << report;  // what came before stays
    EXPECT_EQ(read_file("errors.txt"), c.line);
  }
}

}  // namespace
}  // namespace quorvin
