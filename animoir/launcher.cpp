// Starting quorvin2 with posix_spawn.
#include "animoir/launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "numerics/formatted_io.hpp"
#include "report/interruption.hpp"

extern char** environ;

namespace quorvin {

run_outcome spawn_and_wait(const std::vector<std::string>& argv) {
  run_outcome outcome;
  if (argv.empty()) {
    outcome.code = EINVAL;
    return outcome;
  }
  std::vector<char*> words;
  words.reserve(argv.size() + 1);
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);

  // The program starts with the signal mask of this process and the signals this process ignores
  // for its own sake back at their default. Every signal waits until the program is entered in the
  // table of report/interruption.hpp, so that a signal that ends this process always reaches it.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t all, mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &mask);
  const sigset_t defaults = own_ignored_signals();
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, argv[0].c_str(), nullptr, &attributes, words.data(), environ);
  if (started == 0) watch_child(pid);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    outcome.code = started;
    return outcome;
  }
  // The program is forgotten once it has ended and before it is reaped: a handler never signals a
  // process id that may have been given to another process.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  watch_child(0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      outcome.code = errno;
      return outcome;
    }
  }
  if (WIFEXITED(status)) {
    outcome.end = run_outcome::end_kind::exited;
    outcome.code = WEXITSTATUS(status);
  } else {
    outcome.end = run_outcome::end_kind::killed;
    outcome.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

std::string outcome_text(const run_outcome& outcome) {
  switch (outcome.end) {
    case run_outcome::end_kind::exited:
      return "ended with exit status " + fmt_i(outcome.code, 0);
    case run_outcome::end_kind::killed:
      return "was stopped by signal " + fmt_i(outcome.code, 0);
    case run_outcome::end_kind::not_started:
      break;
  }
  return "could not be started (" + std::string(std::strerror(outcome.code)) + ")";
}

}  // namespace quorvin
