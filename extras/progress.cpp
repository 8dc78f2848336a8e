// Console progress bar redrawn in place.
#include "extras/progress.hpp"

#include <mutex>

#include "numerics/formatted_io.hpp"

namespace quorvin {

std::string progress_line(int inow, int nall) {
  double fraction = 1.0;
  if (nall >= 1) {
    fraction = static_cast<double>(inow) / static_cast<double>(nall);
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
  }
  const int done = static_cast<int>(fraction * 50.0);  // truncated toward zero
  std::string line(" ");
  line.append(static_cast<std::size_t>(done), '=');
  line.append(static_cast<std::size_t>(50 - done), '-');
  line += "    |";
  line += fmt_f(fraction * 100.0, 7, 2);
  line += " % done";
  return line;
}

void showprog(int inow, int nall, std::ostream& out) {
  static std::mutex draw_lock;  // one line on the screen at a time
  std::string text = progress_line(inow, nall) + '\r';
  if (nall < 1 || inow >= nall) text += '\n';
  const std::lock_guard<std::mutex> lock(draw_lock);
  out << text << std::flush;
}

}  // namespace quorvin
