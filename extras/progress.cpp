// Console progress bar redrawn in place.
#include "extras/progress.hpp"

#include <mutex>

#include "numerics/formatted_io.hpp"

namespace quorvin {

// Turns a count of finished work into a bar that overwrites itself on the console. Parallel
// threads add to a shared counter in progress_meter, and the thread that passes the next step
// draws through showprog, which formats with progress_line.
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

// Totals below 100 use a step of 1; a total of zero or less drops the stream, so advance never
// divides by it.
progress_meter::progress_meter(std::int64_t total, std::ostream* out)
    : total_(total), step_(total / 100 > 0 ? total / 100 : 1), out_(total > 0 ? out : nullptr), next_(step_) {}

void progress_meter::advance(std::int64_t items) {
  if (!out_) return;
  const std::int64_t done = done_.fetch_add(items, std::memory_order_relaxed) + items;
  // The full count is left to finish(), so the closing newline is written there.
  if (done < next_.load(std::memory_order_relaxed) || done >= total_) return;
  std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
  // Tested again under the lock, since another thread may have drawn this step meanwhile.
  if (!lock.owns_lock() || done < next_.load(std::memory_order_relaxed)) return;
  next_.store(done + step_, std::memory_order_relaxed);
  // Drawn on a scale of 10000 so that any item count fits the bar's counters.
  showprog(static_cast<int>(done * 10000 / total_), 10000, *out_);
}

void progress_meter::finish() {
  if (out_) showprog(1, 1, *out_);
}

}  // namespace quorvin
