#pragma once
// The memory log: every large allocation and release of the grid and field phases is followed by
// one call of eh_allocate, which keeps the running total mem_size (MB, 1 MB = 2^20 bytes) and
// appends one line per event to the log file (".mem_stat" in the working directory) when that
// file exists. The run driver owns the run's one log, creates its file empty at the start of
// every run and hands the log to the phases that allocate; the total lives in the log, so the
// table builders need no write access to the run settings. Sizes are formed in 64-bit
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
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// Name of the log file in the working directory.
inline constexpr const char* mem_stat_file = ".mem_stat";

class memory_log {
 public:
  explicit memory_log(std::filesystem::path file = mem_stat_file) : file_(std::move(file)) {}
  memory_log(const memory_log&) = delete;
  memory_log& operator=(const memory_log&) = delete;

  // Creates the log file empty, replacing an earlier one: events are appended from now on.
  void start() const;
  // Running total of the logged arrays (MB).
  double mem_size() const { return mem_size_; }
  const std::filesystem::path& file() const { return file_; }

  // Logs one event: ierr = status of the allocation just attempted (0 = success); typec = bytes
  // per element, negative for a release; n = element count. Updates mem_size; appends at most one
  // line to the log file when it exists; with ierr != 0 appends the failure line and ends the run
  // with the same line on the screen.
  void eh_allocate(std::string_view namet, int ierr, int typec, std::int64_t n);

 private:
  std::filesystem::path file_;
  double mem_size_ = 0.0;
};

// The log entry after an allocation or release (the routine's own name).
inline void eh_allocate(memory_log& log, std::string_view namet, int ierr, int typec, std::int64_t n) {
  log.eh_allocate(namet, ierr, typec, n);
}

// Gives the storage of v back to the system (`v = {}` or clear() only empty it: the capacity and
// its memory stay).
template <class V>
void free_storage(V& v) {
  V().swap(v);
}

// One array of an allocation logged in the memory log: its name, bytes per element, the element
// count it has and the count it is sized to, and the two steps of sizing it.
struct logged_array {
  std::string_view name;
  int typec = 0;
  std::int64_t size = 0, wanted = 0;
  std::function<void()> release;
  std::function<bool()> allocate;  // false: the memory is not there
};

// Asks the system to back the large block [data, data + bytes) with huge pages where it can (a
// no-op for blocks below a few megabytes and on systems without them). A grid array of a hundred
// megabytes then takes tens of page faults instead of tens of thousands, and is cleared and given
// back in a fraction of the time. Call it on reserved storage before the elements are written.
void advise_huge_pages(const void* data, std::size_t bytes);

// The sizing of v to n elements (the new elements value-initialised) as a logged_array.
template <class V>
logged_array logged(V& v, std::int64_t n, std::string_view name, int typec) {
  return {name, typec, static_cast<std::int64_t>(v.size()), n, [&v] { free_storage(v); }, [&v, n] {
            using T = typename V::value_type;
            try {
              v.reserve(static_cast<std::size_t>(n));
              advise_huge_pages(v.data(), static_cast<std::size_t>(n) * sizeof(T));
              v.assign(static_cast<std::size_t>(n), T{});
            } catch (const std::bad_alloc&) {
              return false;
            } catch (const std::length_error&) {
              return false;
            }
            return true;
          }};
}

// Sizes every array of `arrays` and logs them in their order: an array already holding its count
// is kept as it is (no log line); one of another size is released (logged) and allocated anew. The
// arrays are allocated side by side on up to `threads` threads (clearing the pages of large arrays
// is what takes the time); a failed allocation is logged after the arrays before it and ends the
// run as eh_allocate does.
void allocate_logged(memory_log& log, const std::vector<logged_array>& arrays, int threads = 1);

// Sizes v to n elements and logs the allocation (typec bytes per element), as the list form does
// for one array.
template <class T>
void allocate_logged(memory_log& log, std::vector<T>& v, std::int64_t n, std::string_view name, int typec) {
  allocate_logged(log, {logged(v, n, name, typec)});
}

// Releases v (its memory given back) and logs the release (typec bytes per element, given
// positive); nothing when empty.
template <class V>
void release_logged(memory_log& log, V& v, std::string_view name, int typec) {
  if (v.empty()) return;
  const auto n = static_cast<std::int64_t>(v.size());
  free_storage(v);
  log.eh_allocate(name, 0, -typec, n);
}

// Physical memory of the machine (bytes); 0 when the system does not tell.
std::uint64_t machine_memory_bytes();

// Refuses a plan of `bytes` bytes of large arrays before the first of them is allocated: ends the
// run (status 1) with a screen message naming `what`, the size asked and the machine's memory
// when the plan exceeds the physical memory. `machine` is the memory to compare with (0: the
// machine's own).
void check_memory_plan(double bytes, std::string_view what, std::uint64_t machine = 0);

}  // namespace quorvin
