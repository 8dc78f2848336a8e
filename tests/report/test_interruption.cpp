// Runs stopped by a signal. End to end: quorvin2 (and celvox) are started in a scratch folder, the
// signal is sent as soon as the cube's temporary file appears (to the process, or to one of its
// OpenMP threads), and the folder is checked afterwards: no temporary file, no cube under its name,
// the report ending with the interruption line, and the process ended by the signal. Then every
// handled signal on the handlers alone (a child process with one temporary file and one report
// entered in the tables), the signals left alone, faults on a worker thread, and a screen on a
// closed pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "report/interruption.hpp"
#include "support/test_support.hpp"
#include "support/vasp_file.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::read_file;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif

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

// In a child before its program starts: every signal at its default action and none blocked (a
// signal ignored by the test runner would be left ignored by the program), no core file, and the
// screen and error output in files.
void child_defaults() {
  for (int s = 1; s <= SIGRTMAX; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (!std::freopen("screen.txt", "w", stdout) || !std::freopen("errors.txt", "w", stderr)) ::_exit(126);
}

// The line of the report and the error output for `sig`.
std::string interruption_line(const std::string& name) { return " Run interrupted (" + name + ").\n"; }

struct stopped_run {
  bool caught_writing = false;  // the signal was sent while the temporary file existed
  int wstatus = 0;
};

// Starts `exe` with `args` on `cpus` processors and sends `sig` (to a worker thread when
// `to_worker`) once a temporary file appears.
stopped_run stop_while_writing(const char* exe, const std::vector<std::string>& args, int cpus, int sig,
                               bool to_worker) {
  stopped_run r;
  // The first `cpus` processors this test may use: few processors format the cube slowly enough
  // to be caught while it is written (the programs take no more threads than they have processors).
  cpu_set_t mine, few;
  CPU_ZERO(&mine);
  CPU_ZERO(&few);
  ::sched_getaffinity(0, sizeof mine, &mine);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < cpus; ++cpu)
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &few);
      ++n;
    }
  std::vector<char*> argv = {const_cast<char*>(exe)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    child_defaults();
    ::sched_setaffinity(0, sizeof few, &few);
    ::execv(exe, argv.data());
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
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!r.caught_writing) ::kill(pid, SIGKILL);
  ::waitpid(pid, &r.wstatus, 0);
  return r;
}

// One program run that writes a large cube.
struct program_run {
  const char* exe;
  std::vector<std::string> args;
  std::string cube, report;  // report: empty for a program without one
};

// quorvin2 on a 5.5-million-node density grid of water; celvox on a CHGCAR of a million values.
program_run quorvin2_run(int threads) {
  return {QUORVIN2_EXE,
          {"wfn:h2o.wfn", "function:rho", "sizegrid:high", "only_grid", "proc:" + std::to_string(threads)},
          "h2o_rho.cube",
          "h2o_rho_rho.pop"};
}

program_run celvox_run() { return {CELVOX_EXE, {"CHGCAR", "rho", "2"}, "CHGCAR.cube", ""}; }

void write_large_chgcar() {
  test::vasp_file f;
  f.n[0] = f.n[1] = f.n[2] = 100;
  test::write_file("CHGCAR", f.text());
}

TEST(Interruption, TemporariesRemovedAndReportMarked) {
  const struct {
    bool celvox;
    int sig;
    int threads;
    bool to_worker;
    std::string name;
  } cases[] = {
      {false, SIGTERM, 1, false, "SIGTERM"},   {false, SIGINT, 2, true, "SIGINT"},
      {false, SIGHUP, 1, false, "SIGHUP"},     {false, SIGQUIT, 2, true, "SIGQUIT"},
      {false, SIGUSR1, 1, false, "SIGUSR1"},   {false, SIGXCPU, 1, false, "SIGXCPU"},
      {false, SIGPIPE, 2, true, "SIGPIPE"},    {false, SIGALRM, 1, false, "SIGALRM"},
      {false, SIGRTMIN + 2, 1, false, "SIGRTMIN+2"},
      {true, SIGQUIT, 1, false, "SIGQUIT"},    {true, SIGTERM, 1, false, "SIGTERM"},
  };
  test::scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  write_large_chgcar();
  for (const auto& c : cases) {
    const program_run run = c.celvox ? celvox_run() : quorvin2_run(c.threads);
    SCOPED_TRACE(std::string(c.celvox ? "celvox " : "quorvin2 ") + c.name);
    const std::string line = interruption_line(c.name);
    // On a machine busy enough to let the whole write slip between two looks, the run is repeated.
    stopped_run r;
    for (int attempt = 0; attempt < 3 && !r.caught_writing; ++attempt) {
      for (const std::string& f : test::file_names())
        if (f != "h2o.wfn" && f != "CHGCAR") fs::remove(f);
      r = stop_while_writing(run.exe, run.args, c.threads, c.sig, c.to_worker);
    }
    ASSERT_TRUE(r.caught_writing) << "the run ended before its cube was written";
    ASSERT_TRUE(WIFSIGNALED(r.wstatus)) << "exit status " << WEXITSTATUS(r.wstatus);
    EXPECT_EQ(WTERMSIG(r.wstatus), c.sig);
    EXPECT_FALSE(has_temporary());
    EXPECT_FALSE(fs::exists(run.cube));
    if (!run.report.empty()) {
      const std::string report = read_file(run.report);
      ASSERT_GE(report.size(), line.size());
      EXPECT_TRUE(report.ends_with(line)) << report;
      EXPECT_NE(report.find(" Atoms Coordinates (Angstrom):\n"), std::string::npos) << report;  // what came before stays
    }
    EXPECT_EQ(read_file("errors.txt"), line);
  }
}

// ---- The handlers alone, in a child process of the test.

// What a child leaves for the checks: a temporary file entered in the table and a report whose
// descriptor is entered, both in the working directory.
constexpr const char* child_temporary = ".mol.cube.1.0.part";
constexpr const char* child_report = "mol.pop";

// Sets up the tables as a run does: the handlers, one temporary file, one report.
void enter_files() {
  install_interruption_handlers();
  register_temporary(child_temporary);
  const int temp = ::open(child_temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
  const int report = ::open(child_report, O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0666);
  if (temp < 0 || report < 0 || ::write(report, " Grid\n Atoms", 12) != 12) ::_exit(125);
  register_report(report);
}

// Runs `body` in a child process after `setup`, the child's error output in "errors.txt"; a byte
// on the returned pipe tells that the child has set up. Returns the wait status.
int in_child(const std::function<void()>& setup, const std::function<void(pid_t)>& parent,
             const std::function<void()>& body = [] {
               for (;;) ::pause();
             }) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // Signals ignored by the test runner are given back their default (a nohup'ed runner).
    for (int s = 1; s <= SIGRTMAX; ++s) {
      struct sigaction old {};
      if (s != SIGKILL && s != SIGSTOP && ::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        ::signal(s, SIG_DFL);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (!std::freopen("errors.txt", "w", stderr)) ::_exit(126);
    setup();
    if (::write(ready[1], "r", 1) != 1) ::_exit(124);
    body();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  const bool set_up = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (set_up) parent(pid);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return wstatus;
}

// Every catchable signal whose default action ends the process: the temporary file removed, the
// report and the error output marked with the signal's name, and the end by the signal.
TEST(Interruption, EveryEndingSignalIsHandled) {
  std::vector<std::pair<int, std::string>> signals = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},     {SIGTRAP, "SIGTRAP"},
      {SIGABRT, "SIGABRT"},     {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},
      {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},   {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
      {SIGSYS, "SIGSYS"},       {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN+1"},
      {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
  };
  // The faults belong to the sanitizer runtime in a sanitizer build (see SanitizerKeepsTheFaults).
  if (!sanitizer_build)
    for (const auto& s : {std::pair<int, std::string>{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},
                          {SIGILL, "SIGILL"}})
      signals.push_back(s);
  for (const auto& [sig, name] : signals) {
    SCOPED_TRACE(name);
    test::scratch_dir dir;
    const int wstatus = in_child(enter_files, [sig = sig](pid_t pid) { ::kill(pid, sig); });
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), sig);
    EXPECT_FALSE(fs::exists(child_temporary));
    EXPECT_EQ(read_file(child_report), " Grid\n Atoms\n" + interruption_line(name));
    EXPECT_EQ(read_file("errors.txt"), interruption_line(name));
  }
}

// Signals that do not end a process, and a signal the caller ignores (nohup), keep their
// disposition; SIGXFSZ is ignored, so that a write beyond the file-size limit fails instead.
TEST(Interruption, OtherSignalsAreLeftAlone) {
  test::scratch_dir dir;
  const int wstatus = in_child(
      [] {
        ::signal(SIGHUP, SIG_IGN);
        install_interruption_handlers();
      },
      [](pid_t) {},
      [] {
        int wrong = 0;
        // The handler in force: sa_sigaction for a handler taking SA_SIGINFO (the program's own
        // are such), sa_handler otherwise (SIG_DFL, SIG_IGN or a plain handler).
        const auto handler = [](int s) -> void* {
          struct sigaction a {};
          ::sigaction(s, nullptr, &a);
          return (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(a.sa_sigaction)
                                           : reinterpret_cast<void*>(a.sa_handler);
        };
        const void* default_action = reinterpret_cast<void*>(SIG_DFL);
        const void* ignored = reinterpret_cast<void*>(SIG_IGN);
        for (const int s : {SIGCHLD, SIGURG, SIGWINCH, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU})
          if (handler(s) != default_action) wrong |= 1;
        if (handler(SIGHUP) != ignored) wrong |= 2;
        if (handler(SIGXFSZ) != ignored) wrong |= 4;
        struct sigaction term {};
        ::sigaction(SIGTERM, nullptr, &term);
        if (!(term.sa_flags & SA_SIGINFO)) wrong |= 8;
        ::_exit(wrong);
      });
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "1: a non-ending signal taken, 2: an ignored signal taken, "
                                        "4: SIGXFSZ not ignored, 8: SIGTERM not handled";
}

// In a sanitizer build the faults stay with the sanitizer runtime, which reports them (without a
// sanitizer they are handled: EveryEndingSignalIsHandled).
#if defined(__SANITIZE_ADDRESS__)
TEST(Interruption, SanitizerKeepsTheFaults) {
  test::scratch_dir dir;
  const int wstatus = in_child([] {}, [](pid_t) {},
                               [] {
                                 int changed = 0;
                                 for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
                                   struct sigaction before {}, after {};
                                   ::sigaction(s, nullptr, &before);
                                   install_interruption_handlers();
                                   ::sigaction(s, nullptr, &after);
                                   if (before.sa_sigaction != after.sa_sigaction) ++changed;
                                 }
                                 ::_exit(changed);
                               });
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}
#endif

// A fault or an abort on a worker thread is handled on that thread (returning would repeat it),
// while the main thread waits for the worker: the same clean end. A signal that already has a
// handler when the program starts (the sanitizer runtime's) is left to it: the case is skipped.
void fault_on_a_worker_thread(int sig, const std::string& name, void (*fault)()) {
  test::scratch_dir dir;
  const int wstatus = in_child(
      [sig] {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_DFL) ::_exit(77);
        enter_files();
      },
      [](pid_t) {}, [fault] { std::thread(fault).join(); });
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 77)
    GTEST_SKIP() << name << " has a handler before the program installs its own (a sanitizer runtime's)";
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
  EXPECT_EQ(WTERMSIG(wstatus), sig);
  EXPECT_FALSE(fs::exists(child_temporary));
  EXPECT_EQ(read_file(child_report), " Grid\n Atoms\n" + interruption_line(name));
}

TEST(Interruption, AbortOnAWorkerThread) {
  fault_on_a_worker_thread(SIGABRT, "SIGABRT", [] { std::abort(); });
}

TEST(Interruption, FaultOnAWorkerThread) {
  if (sanitizer_build) GTEST_SKIP() << "the sanitizer runtime takes SIGSEGV (SanitizerKeepsTheFaults)";
  fault_on_a_worker_thread(SIGSEGV, "SIGSEGV", [] {
    // A page that cannot be written: a real access fault, no undefined C++.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
  });
}

// A screen on a pipe that nobody reads (quorvin2 ... | head, once head has ended): the run ends at
// its next screen line as one stopped by SIGPIPE, with the line on the error output.
TEST(Interruption, ScreenOnAClosedPipe) {
  test::scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  ::close(screen[0]);  // no reader, from the first line on
  const pid_t pid = ::fork();
  if (pid == 0) {
    child_defaults();
    ::dup2(screen[1], STDOUT_FILENO);
    ::execl(QUORVIN2_EXE, "quorvin2", "wfn:h2o.wfn", "function:rho", "only_grid", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(screen[1]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
  EXPECT_EQ(WTERMSIG(wstatus), SIGPIPE);
  EXPECT_EQ(read_file("errors.txt"), interruption_line("SIGPIPE"));
  EXPECT_FALSE(has_temporary());
  EXPECT_FALSE(fs::exists("h2o_rho.cube"));
}

}  // namespace
}  // namespace quorvin
