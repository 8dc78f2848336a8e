#pragma once
// The console progress bar of quiet runs and of timed loops.

#include <atomic>
#include <cstdint>
#include <ostream>
#include <mutex>
#include <string>

namespace quorvin {

// The 70-character progress line for inow out of nall: a blank, 50 cells ("=" for
// the part done, trunc(50*inow/nall), "-" for the rest), four blanks, "|", the
// percentage as f7.2 and " % done". A call outside 0 <= inow <= nall, nall >= 1 is
// clamped to the nearest end (nall < 1 counts as complete).
std::string progress_line(int inow, int nall);

// Draws the progress line on `out` followed by a carriage return (no newline), so
// the next call overwrites it; adds a newline once inow reaches nall. Each call
// writes its whole line under a lock, so threads never mix their lines.
void showprog(int inow, int nall, std::ostream& out);

// Progress of a parallel loop over `total` items of similar cost: every thread reports the items
// it has finished, and the line is redrawn about every 1 % by whichever thread crosses the next
// step while no other thread is drawing (the others go on without waiting). finish() draws the
// complete line. A meter without stream draws nothing.
class progress_meter {
 public:
  progress_meter(std::int64_t total, std::ostream* out);
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;
  void advance(std::int64_t items = 1);
  void finish();

 private:
  std::int64_t total_;
  std::int64_t step_;
  std::ostream* out_;
  std::atomic<std::int64_t> done_{0};
  std::atomic<std::int64_t> next_;
  std::mutex drawing_;
};

}  // namespace quorvin
