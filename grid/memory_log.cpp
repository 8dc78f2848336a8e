// The memory log ".mem_stat".
#include "grid/memory_log.hpp"

#include <fstream>
#include <system_error>

#include "numerics/formatted_io.hpp"

namespace quorvin {

namespace {

// Fixed-point number with 2 decimals in a field of width w, its leading blanks moved to the end.
std::string left_justified(double x, int w) {
  const std::string s = fmt_f(x, w, 2);
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos || first == 0) return s;
  return s.substr(first) + std::string(first, ' ');
}

// Width of the size field chosen from the signed byte count.
int size_width(long double bytes) {
  if (bytes > 1.048576e12L) return 11;
  if (bytes > 1.048576e11L) return 10;
  if (bytes > 1.048576e10L) return 9;
  if (bytes > 1.048576e9L) return 8;
  return 7;
}

std::string_view trim_right(std::string_view s) {
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

}  // namespace

void eh_allocate(general_record& g, std::string_view namet, int ierr, int typec, std::int64_t n,
                 const std::filesystem::path& log) {
  // 64-bit (extended) byte count: typec*n cannot overflow for any array this process can hold.
  const long double bytes = static_cast<long double>(typec) * static_cast<long double>(n);
  const double size_mb = static_cast<double>(bytes / 1048576.0L);
  g.mem_size += size_mb;

  const std::string_view name = trim_right(namet);
  const std::string size = left_justified(size_mb, size_width(bytes));

  std::error_code ec;
  const bool logging = std::filesystem::exists(log, ec) && !ec;
  std::string line;
  if (ierr != 0) {
    line = "Array " + std::string(name) + " failed to allocate a size of " + size + " MB. STOP.\n";
  } else if (typec != 0) {
    line = "(" + std::string(name) + ")";
    if (line.size() < 19) line.append(19 - line.size(), ' ');
    line += typec > 0 ? " Allocated(MB). " : " Deallocated(MB). ";
    line += size + "/ Total Mem(MB):" + left_justified(g.mem_size, 12) + "\n";
  }
  if (logging && !line.empty()) {
    // The log is informative only: a file that cannot be appended to is skipped.
    std::ofstream out(log, std::ios::app | std::ios::binary);
    if (out) out << line;
  }
  if (ierr != 0) fail("");
}

}  // namespace quorvin
