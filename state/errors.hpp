#pragma once
// How a run ends before its natural end.
//
// Library code never calls exit(): it throws one of these, and only the program
// entries (main.cpp) catch them. The exception carries the exact screen text
// (every line with its leading blank and its '\n'); main prints it even in
// quiet runs and returns `status` to the shell.
//
// Exit status: 0 for the normal end and for the ends that are results
// (help panel, end of wavefunction-only runs), 1 for every error message of the
// system, 2 for unreadable or missing input files.

#include <exception>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

namespace quorvin {

// Exit statuses of the three programs.
inline constexpr int exit_ok = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_input = 2;

// Base of every early or normal end of a run.
class run_stop : public std::runtime_error {
 public:
  run_stop(std::string text, int status) : std::runtime_error(std::move(text)), status_(status) {}
  // The screen text to print before ending (may be empty).
  const char* text() const noexcept { return what(); }
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// A fatal condition: the message is printed and the run ends with a nonzero status.
class fatal_error : public run_stop {
 public:
  explicit fatal_error(std::string text, int status = exit_error) : run_stop(std::move(text), status) {}
};

// A file that cannot be opened or read as its format says.
class input_error : public fatal_error {
 public:
  input_error(std::string text, std::string file = {}, long line = 0, std::string token = {})
      : fatal_error(std::move(text), exit_input), file_(std::move(file)), line_(line), token_(std::move(token)) {}
  const std::string& file() const noexcept { return file_; }
  long line() const noexcept { return line_; }
  const std::string& token() const noexcept { return token_; }

 private:
  std::string file_;
  long line_;
  std::string token_;
};

// Ends the run now with `text` (already formatted lines) and a nonzero status.
[[noreturn]] inline void fail(std::string text, int status = exit_error) {
  throw fatal_error(std::move(text), status);
}

// Ends the run now because an input file is unreadable.
[[noreturn]] inline void fail_input(std::string text, std::string file = {}, long line = 0,
                                    std::string token = {}) {
  throw input_error(std::move(text), std::move(file), line, std::move(token));
}

// Ends the run now as a success (normal end, help panel, wavefunction-only runs).
[[noreturn]] inline void stop_run(std::string text = {}) { throw run_stop(std::move(text), exit_ok); }

// The catch of a program entry: runs the whole run `run` and returns its exit status. An end
// of the run has its text printed on `out` and gives its status; a failed allocation or any
// other exception prints an error line and gives exit_error; a run that returns gives exit_ok.
inline int exit_status_of(const std::function<void()>& run, std::ostream& out) {
  try {
    run();
  } catch (const run_stop& e) {
    out << e.text() << std::flush;
    return e.status();
  } catch (const std::bad_alloc&) {
    out << " ERROR: not enough memory to continue the run.\n" << std::flush;
    return exit_error;
  } catch (const std::exception& e) {
    out << " ERROR: " << e.what() << '\n' << std::flush;
    return exit_error;
  }
  out << std::flush;
  return exit_ok;
}

}  // namespace quorvin
