#pragma once
// The memory log: every large allocation and release of the grid and field phases is followed by
// one call of eh_allocate, which keeps the running total mem_size (MB, 1 MB = 2^20 bytes) and
// appends one line per event to the log file (".mem_stat" in the working directory): the file
// that start() created, or else the regular file of that name when one exists. The run driver
// owns the run's one log, creates its file empty at the start of every run (as a new file: a
// link of that name is replaced, never followed, and a directory, FIFO, socket or device is left
// alone and nothing is logged) and hands the log to the phases that allocate; the total lives in
// the log, so the table builders need no write access to the run settings. Sizes are formed in 64-bit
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
#include <optional>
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
  ~memory_log();

  // Creates the log file as a new empty file, replacing an earlier file or link of its name, and
  // keeps it open: events are appended to it from now on.
  void start();
  // Running total of the logged arrays (MB).
  double mem_size() const { return mem_size_; }
  const std::filesystem::path& file() const { return file_; }

  // Logs one event: ierr = status of the allocation just attempted (0 = success); typec = bytes
  // per element, negative for a release; n = element count. Updates mem_size; appends at most one
  // line to the log file (the one start() created; before start(), a regular file of the log's
  // name when it exists, never through a link); with ierr != 0 appends the failure line and ends
  // the run with the same line on the screen (also when that line cannot be written to the log: a
  // failed write of any other line ends the run with " ERROR: cannot write the file <log>").
  void eh_allocate(std::string_view namet, int ierr, int typec, std::int64_t n);

 private:
  std::filesystem::path file_;
  double mem_size_ = 0.0;
  int fd_ = -1;  // the log file created by start()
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

// What the system tells about the memory this process may still take: the texts of its files
// (an empty text where a file is missing or unreadable) and its resource limits.
struct memory_limits {
  std::string meminfo;        // /proc/meminfo
  std::string self_status;    // /proc/self/status
  std::uint64_t address_space_limit = 0;  // RLIMIT_AS in bytes, 0 when unlimited
  std::uint64_t data_limit = 0;           // RLIMIT_DATA in bytes, 0 when unlimited
  // The memory controller of the process's control group and of every group above it, the
  // innermost first: the texts of the limit file (cgroup v2 "memory.max", v1
  // "memory.limit_in_bytes"), of the usage file ("memory.current", "memory.usage_in_bytes") and of
  // "memory.stat", whose inactive file pages (reclaimable cache) are not counted as used.
  struct cgroup_level {
    std::string limit, usage, stat;
  };
  std::vector<cgroup_level> cgroups;
  std::uint64_t physical = 0;  // the machine's memory (bytes), 0 when unknown
  // The address space that the threads of the work still to start will map for their stacks
  // (numerics/thread_team.hpp): counted under the address-space and data limits, where stacks
  // take their whole size, and not as memory in use (a stack touches a few pages of it).
  std::uint64_t thread_stacks = 0;
};

// The memory-controller files to read for a process whose /proc/self/cgroup reads
// `proc_self_cgroup`, with the control groups mounted at `root` ("/sys/fs/cgroup"): the limit,
// usage and stat files of the group of the process and of every group above it up to the root,
// the innermost first. A cgroup v2 line ("0::/path") gives root/path/memory.max, memory.current
// and memory.stat; a v1 line whose controllers include "memory" gives
// root/memory/path/memory.limit_in_bytes, memory.usage_in_bytes and memory.stat (both when both
// are present: a hybrid system keeps the memory controller on v1; the files that do not exist
// set no limit). A path that leaves its namespace ("/..") keeps the root level only.
struct cgroup_files {
  std::string limit, usage, stat;  // file names
};
std::vector<cgroup_files> cgroup_memory_files(std::string_view proc_self_cgroup, const std::string& root);

// The limit that leaves this process the least memory: the memory of the machine (MemAvailable),
// the address-space limit (RLIMIT_AS), the data limit (RLIMIT_DATA) or the memory limit of a
// control group.
enum class memory_bound { machine, address_space, data, control_group };

// The memory this process can still allocate (bytes), the limit that sets it and, for a control
// group, its level in memory_limits::cgroups (0: the process's own group).
struct memory_room {
  std::uint64_t bytes = 0;
  memory_bound bound = memory_bound::machine;
  std::size_t cgroup_level = 0;
};

// Memory (bytes) that this process can still allocate: the smallest of
//   - MemAvailable of /proc/meminfo (MemFree + Buffers + Cached on kernels without it; the
//     physical memory when neither is told),
//   - the address-space limit minus the address space already mapped (VmSize) and the thread
//     stacks still to map,
//   - the data limit minus the data already mapped (VmData) and the thread stacks still to map,
//   - for every control-group level with a numeric limit, the limit minus the usage (less the
//     inactive file pages of its stat: "inactive_file", v1 "total_inactive_file");
// a limit already exhausted gives 0. std::nullopt when the system tells nothing at all. Values
// given in kB are taken as 1024 bytes; a limit text "max", a v1 "unlimited" value (2^62 bytes
// or more) or an unreadable text sets no limit.
std::optional<std::uint64_t> available_memory(const memory_limits& limits);
// The same with the limit that binds (on a tie, the first in the order above).
std::optional<memory_room> memory_at_hand(const memory_limits& limits);

// The limits of this process, read from the system (/proc, /sys/fs/cgroup, getrlimit).
memory_limits read_memory_limits();

// Refuses a plan of `bytes` bytes of large arrays before the first of them is allocated: ends the
// run (status 1) with a message naming `what`, the size asked, the memory at hand and the limit
// that sets it when the plan exceeds it, on the screen and at the end of the open report:
//   " ERROR: <what> needs <X> MB of memory, more than the <Y> MB " followed by
//   "of this machine." (MemAvailable), "left under the address-space limit (RLIMIT_AS, ulimit -v).",
//   "left under the data limit (RLIMIT_DATA, ulimit -d)." or "left under the memory limit of the
//   control group (<its limit file>)."
// `machine` is the memory of the machine to compare with (0: what this process can still allocate
// now, memory_at_hand of read_memory_limits: the memory other processes hold, an address-space
// or data limit such as `ulimit -v` and a control-group limit are taken into account). The work
// runs on `threads` threads: the stacks of those that are not running yet (the process's threads
// now, as /proc/self/status counts them, are) are left out of the memory at hand under the
// address-space and data limits.
void check_memory_plan(double bytes, std::string_view what, std::uint64_t machine = 0, int threads = 1);

// The address space the stacks of a team of `threads` threads still have to map when `running`
// threads run now (the calling one among them).
std::uint64_t stacks_to_start(int threads, std::uint64_t running);

// The ending of the refusal text for the limit `room` names ("of this machine.\n", ...);
// `cgroup_limit_file` is the limit file of the control group that binds.
std::string memory_limit_text(const memory_room& room, std::string_view cgroup_limit_file = {});

}  // namespace quorvin
