#pragma once
// Runs of the built programs that must end quickly and in little memory: the child is killed
// after a time limit (a reader blocked on a FIFO fails the test instead of stalling it), and its
// peak resident memory is reported (a runaway allocation shows even when the program ends with
// a message).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin::test {

struct bounded_result {
  std::string out;     // standard output
  int status = -1;     // exit status; 128 + signal number when killed
  bool timed_out = false;
  long peak_rss_kb = 0;  // largest resident set of the child (kilobytes)
};

// Runs `exe` with `args` in the current directory, standard output captured, `limit` set in the
// child; killed after `seconds`.
inline bounded_result run_bounded(const std::string& exe, const std::vector<std::string>& args, int seconds = 20,
                                  child_limit limit = {}) {
  bounded_result r;
  const captured_child child = spawn_captured(exe, args, limit);
  if (child.pid < 0) return r;
  const pid_t pid = child.pid;
  // The output is drained by a thread so that a chatty child never blocks on a full pipe.
  std::thread reader([&r, fd = child.out] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  });
  int wstatus = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = ::wait4(pid, &wstatus, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &wstatus, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  r.peak_rss_kb = usage.ru_maxrss;
  r.status = exit_status_of(wstatus);
  return r;
}

}  // namespace quorvin::test
