// The screen sink of a run.
#include "report/console.hpp"

#include "report/report_file.hpp"

namespace quorvin {

void console::say(std::string_view text) {
  // Returns before taking the lock and leaves the locking to `always`: std::mutex is not
  // recursive, so holding it across that call would deadlock.
  if (quiet_) return;
  always(text);
}

void console::always(std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
}

void console::flush() {
  std::lock_guard<std::mutex> hold(lock_);
  out_->flush();
}

void say_and_report(console& screen, report_file& report, std::string_view text) {
  screen.say(text);
  report.write(text);
}

}  // namespace quorvin
