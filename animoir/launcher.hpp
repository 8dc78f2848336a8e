#pragma once
// Starting quorvin2: the one place of animoir that starts another program.
//
// A program is started directly with its argument vector (no shell, no PATH search), inherits
// the standard streams, the environment and the working directory, and is waited for. No text
// of the input file is ever read by a shell, so names holding blanks, quotes or semicolons
// reach quorvin2 as the words they are. While it runs it is entered in the table of
// report/interruption.hpp: a signal that ends animoir is passed on to it, and animoir waits for it
// to end before it ends itself, so no run goes on writing into the folder after animoir.

#include <functional>
#include <string>
#include <vector>

namespace quorvin {

// How one run ended.
struct run_outcome {
  enum class end_kind { exited, killed, not_started };
  end_kind end = end_kind::not_started;
  int code = 0;  // exit status, signal number, or the errno of the failed start

  bool succeeded() const { return end == end_kind::exited && code == 0; }
};

// Starts argv[0] with the words argv (argv[0] included) and waits for it to end.
using launcher = std::function<run_outcome(const std::vector<std::string>& argv)>;

// The launcher of the real programs (posix_spawn, then waitpid; the program entered in the table
// of report/interruption.hpp while it runs).
run_outcome spawn_and_wait(const std::vector<std::string>& argv);

// How a run ended, as a phrase: "ended with exit status 1", "was stopped by signal 9",
// "could not be started (No such file or directory)".
std::string outcome_text(const run_outcome& outcome);

}  // namespace quorvin
