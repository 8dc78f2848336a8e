#pragma once
// Loads a written gnuplot script, unchanged, in Debian's gnuplot (package gnuplot-nox): the dumb
// text terminal and its output file are set on gnuplot's command line before the script is
// loaded, standard input is empty, and no shell ever sees the script's name. The pause that ends
// every script of the system is then a no-op (a gnuplot that knows "pause mouse" reads the end of
// the empty input) or, in a gnuplot built without mouse support, the one command it refuses:
// gnuplot stops at the first error of a loaded script, so an error on the last line only means
// that every command before it has run.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace quorvin::test {

// Result of loading one script.
struct gnuplot_load {
  bool skipped = false;  // gnuplot is not installed
  int status = -1;       // gnuplot's exit status (128 + signal when it was killed)
  std::string err;       // its error output (where `print` also writes)
  std::string plot;      // what the dumb terminal drew (file "gnuplot_dumb.txt")
  // Line numbers that gnuplot's messages name ("... line 18: ..."), in order.
  std::vector<int> message_lines;
};

inline bool have_gnuplot() { return ::access("/usr/bin/gnuplot", X_OK) == 0; }

// Loads `script` (a name in the current directory, passed to gnuplot as one argument, with "./" in
// front: gnuplot itself would run a name beginning with '<' as a shell command) with at most 60 s
// of run time.
inline gnuplot_load load_in_gnuplot(const std::string& script) {
  gnuplot_load r;
  if (!have_gnuplot()) {
    r.skipped = true;
    return r;
  }
  const std::string path = script.starts_with('/') ? script : "./" + script;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return r;
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    ::dup2(pipefd[1], 2);
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_out >= 0) ::dup2(null_out, 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    ::alarm(60);  // kept across exec: a script that waits is killed
    const char* setup = "set terminal dumb size 100,30; set output 'gnuplot_dumb.txt'";
    ::execl("/usr/bin/gnuplot", "gnuplot", "-e", setup, path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipefd[1]);
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = ::read(pipefd[0], buf.data(), buf.size())) > 0) r.err.append(buf.data(), static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.plot = read_file("gnuplot_dumb.txt");
  for (std::size_t p = r.err.find(" line "); p != std::string::npos; p = r.err.find(" line ", p + 1)) {
    std::size_t q = p + 6;
    int line = 0;
    bool digits = false;
    while (q < r.err.size() && r.err[q] >= '0' && r.err[q] <= '9') {
      line = line * 10 + (r.err[q++] - '0');
      digits = true;
    }
    if (digits && q < r.err.size() && r.err[q] == ':') r.message_lines.push_back(line);
  }
  return r;
}

// Checks of a loaded script: gnuplot ran every command up to the final pause (a message may name
// only the last line, `last_line`), found every data file (no warning) and drew the plot.
inline ::testing::AssertionResult ran_to_the_pause(const gnuplot_load& g, int last_line) {
  for (int line : g.message_lines)
    if (line != last_line)
      return ::testing::AssertionFailure() << "gnuplot stopped at line " << line << ":\n" << g.err;
  if (g.status != 0 && g.message_lines.empty())
    return ::testing::AssertionFailure() << "gnuplot status " << g.status << ":\n" << g.err;
  if (g.err.find("warning") != std::string::npos || g.err.find("Cannot") != std::string::npos)
    return ::testing::AssertionFailure() << "gnuplot warned:\n" << g.err;
  if (g.plot.find("+-----") == std::string::npos)
    return ::testing::AssertionFailure() << "no plot drawn:\n" << g.plot << "\n" << g.err;
  return ::testing::AssertionSuccess();
}

}  // namespace quorvin::test
