#pragma once
// The memory log: every large allocation and release of the grid and field phases is followed by
// one call of eh_allocate, which keeps the running total general.mem_size (MB, 1 MB = 2^20 bytes)
// and appends one line per event to ".mem_stat" in the working directory when that file exists
// (the run driver creates it empty at the start of every run). Sizes are formed in 64-bit
// arithmetic, so arrays of 2 GB and more are logged with their true size.
//
// Lines (each ends with the blanks of the total's field):
//   "(name)" padded to column 19, " Allocated(MB). ", size, "/ Total Mem(MB):", total
//   "(name)" padded to column 19, " Deallocated(MB). ", size, "/ Total Mem(MB):", total
//   "Array ", name, " failed to allocate a size of ", size, " MB. STOP."
// size and total are fixed-point with 2 decimals, right-justified in their field (F7.2 .. F11.2
// for the size by its magnitude, F7.2 for every release, F12.2 for the total), then left-justified
// (the field's leading blanks moved to its end).

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "state/errors.hpp"
#include "state/general.hpp"

namespace quorvin {

// Name of the log file in the working directory.
inline constexpr const char* mem_stat_file = ".mem_stat";

// Logs one event: ierr = status of the allocation just attempted (0 = success); typec = bytes
// per element, negative for a release; n = element count. Updates g.mem_size; appends at most one
// line to `log` when it exists; with ierr != 0 appends the failure line and ends the run without a
// screen message (fatal_error with an empty text).
void eh_allocate(general_record& g, std::string_view namet, int ierr, int typec, std::int64_t n,
                 const std::filesystem::path& log = mem_stat_file);

// Sizes v to n elements and logs the allocation (typec bytes per element). An array already
// holding n elements is kept as it is (no log line); one of another size is released (logged)
// and allocated anew. A failed allocation is logged and ends the run as eh_allocate does.
template <class T>
void allocate_logged(general_record& g, std::vector<T>& v, std::int64_t n, std::string_view name, int typec,
                     const std::filesystem::path& log = mem_stat_file) {
  if (!v.empty() && static_cast<std::int64_t>(v.size()) == n) return;
  if (!v.empty()) {
    const auto old = static_cast<std::int64_t>(v.size());
    v = {};
    eh_allocate(g, name, 0, -typec, old, log);
  }
  int ierr = 0;
  try {
    v.assign(static_cast<std::size_t>(n), T{});
  } catch (const std::bad_alloc&) {
    ierr = 1;
  } catch (const std::length_error&) {
    ierr = 1;
  }
  eh_allocate(g, name, ierr, typec, n, log);
}

// Releases v and logs the release (typec bytes per element, given positive); nothing when empty.
template <class T>
void release_logged(general_record& g, std::vector<T>& v, std::string_view name, int typec,
                    const std::filesystem::path& log = mem_stat_file) {
  if (v.empty()) return;
  const auto n = static_cast<std::int64_t>(v.size());
  v = {};
  eh_allocate(g, name, 0, -typec, n, log);
}

}  // namespace quorvin
