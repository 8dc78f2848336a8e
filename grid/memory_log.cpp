// The memory log ".mem_stat" and the memory plan of a run.
#include "grid/memory_log.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Fixed-point number with 2 decimals in a field of width w, its leading blanks moved to the end.
std::string left_justified(double x, int w) { return left_justify(fmt_f(x, w, 2)); }

// Width of the size field chosen from the signed byte count.
int size_width(long double bytes) {
  if (bytes > 1.048576e12L) return 11;
  if (bytes > 1.048576e11L) return 10;
  if (bytes > 1.048576e10L) return 9;
  if (bytes > 1.048576e9L) return 8;
  return 7;
}

std::string megabytes(double bytes) { return std::string(trim(fmt_f(bytes / 1048576.0, 20, 1))); }

}  // namespace

void memory_log::start() const {
  std::ofstream log(file_, std::ios::out | std::ios::trunc);
}

void memory_log::eh_allocate(std::string_view namet, int ierr, int typec, std::int64_t n) {
  // 64-bit (extended) byte count: typec*n cannot overflow for any array this process can hold.
  const long double bytes = static_cast<long double>(typec) * static_cast<long double>(n);
  const double size_mb = static_cast<double>(bytes / 1048576.0L);
  mem_size_ += size_mb;

  const std::string_view name = rtrim(namet);
  const std::string size = left_justified(size_mb, size_width(bytes));

  std::error_code ec;
  const bool logging = std::filesystem::exists(file_, ec) && !ec;
  std::string line;
  if (ierr != 0) {
    line = "Array " + std::string(name) + " failed to allocate a size of " + size + " MB. STOP.\n";
  } else if (typec != 0) {
    line = "(" + std::string(name) + ")";
    if (line.size() < 19) line.append(19 - line.size(), ' ');
    line += typec > 0 ? " Allocated(MB). " : " Deallocated(MB). ";
    line += size + "/ Total Mem(MB):" + left_justified(mem_size_, 12) + "\n";
  }
  if (logging && !line.empty()) {
    // The log is informative only: a file that cannot be appended to is skipped.
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    if (out) out << line;
  }
  // A failed allocation is told on the screen as well: the run ends here.
  if (ierr != 0) fail(" ERROR: " + line);
}

void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;  // 2 MB
  if (data == nullptr || bytes < 2 * huge) return;
  // The whole huge pages inside the block (the block's first and last bytes may share pages with
  // other data).
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
#else
  (void)data;
  (void)bytes;
#endif
}

void allocate_logged(memory_log& log, const std::vector<logged_array>& arrays, int threads) {
  const int count = static_cast<int>(arrays.size());
  std::vector<char> sized(arrays.size(), 1);
  const int team = std::max(1, std::min(threads, count));
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) if (team > 1)
  for (int i = 0; i < count; ++i) {
    const logged_array& a = arrays[static_cast<std::size_t>(i)];
    if (a.size != 0 && a.size == a.wanted) continue;
    if (a.size != 0) a.release();
    sized[static_cast<std::size_t>(i)] = a.allocate() ? 1 : 0;
  }
  for (int i = 0; i < count; ++i) {
    const logged_array& a = arrays[static_cast<std::size_t>(i)];
    if (a.size != 0 && a.size == a.wanted) continue;
    if (a.size != 0) log.eh_allocate(a.name, 0, -a.typec, a.size);
    log.eh_allocate(a.name, sized[static_cast<std::size_t>(i)] ? 0 : 1, a.typec, a.wanted);
  }
}

std::uint64_t machine_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

void check_memory_plan(double bytes, std::string_view what, std::uint64_t machine) {
  if (machine == 0) machine = machine_memory_bytes();
  if (machine == 0 || !(bytes > static_cast<double>(machine))) return;
  fail(" ERROR: " + std::string(what) + " needs " + megabytes(bytes) + " MB of memory, more than the " +
       megabytes(static_cast<double>(machine)) + " MB of this machine.\n");
}

}  // namespace quorvin
