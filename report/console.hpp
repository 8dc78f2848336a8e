#pragma once
// The screen of a run: the one sink every phase writes its screen lines through.
//
// The run driver owns one console (beside the report file) and hands it to the phases. It
// knows whether the run is quiet: `say` drops its text in quiet runs, `always` prints in
// every run (fatal messages are printed by the program entry, not here). Writes are whole
// texts taken under a lock, so lines written from parallel loops never mix. Library code
// never writes to std::cout itself.

#include <mutex>
#include <ostream>
#include <string_view>

namespace quorvin {

class report_file;

class console {
 public:
  explicit console(std::ostream& out, bool quiet = false) : out_(&out), quiet_(quiet) {}
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // True when `say` prints (the run is not quiet).
  bool verbose() const { return !quiet_; }

  // Screen text shown unless the run is quiet.
  void say(std::string_view text);
  // Screen text shown in every run (quiet included).
  void always(std::string_view text);
  // `say`, written as a stream insertion.
  console& operator<<(std::string_view text) {
    say(text);
    return *this;
  }
  void flush();

  // The underlying stream, for writers whose output is never suppressed (progress bar).
  std::ostream& stream() { return *out_; }

 private:
  std::ostream* out_;
  bool quiet_;
  std::mutex lock_;
};

// The same text on the screen (unless quiet) and in the report.
void say_and_report(console& screen, report_file& report, std::string_view text);

}  // namespace quorvin
