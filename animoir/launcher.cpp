// Starting quorvin2 with posix_spawn.
#include "animoir/launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "numerics/formatted_io.hpp"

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

  pid_t pid = 0;
  const int started = ::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, words.data(), environ);
  if (started != 0) {
    outcome.code = started;
    return outcome;
  }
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
