#pragma once
// The console progress bar of quiet runs and of timed loops.

#include <iostream>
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
void showprog(int inow, int nall, std::ostream& out = std::cout);

}  // namespace quorvin
