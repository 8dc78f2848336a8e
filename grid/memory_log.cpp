// The memory log ".mem_stat" and the memory plan of a run.
#include "grid/memory_log.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/thread_team.hpp"
#include "numerics/text.hpp"
#include "report/interruption.hpp"
#include "report/output_file.hpp"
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

memory_log::~memory_log() {
  if (fd_ >= 0) ::close(fd_);
}

void memory_log::start() {
  if (fd_ >= 0) ::close(fd_);
  // The log is informative only: a file that cannot be created leaves the run without a log.
  fd_ = create_new_file(file_.string(), O_WRONLY | O_APPEND);
}

void memory_log::eh_allocate(std::string_view namet, int ierr, int typec, std::int64_t n) {
  // 64-bit (extended) byte count: typec*n cannot overflow for any array this process can hold.
  const long double bytes = static_cast<long double>(typec) * static_cast<long double>(n);
  const double size_mb = static_cast<double>(bytes / 1048576.0L);
  mem_size_ += size_mb;

  const std::string_view name = rtrim(namet);
  const std::string size = left_justified(size_mb, size_width(bytes));

  std::string line;
  if (ierr != 0) {
    line = "Array " + std::string(name) + " failed to allocate a size of " + size + " MB. STOP.\n";
  } else if (typec != 0) {
    line = "(" + std::string(name) + ")";
    if (line.size() < 19) line.append(19 - line.size(), ' ');
    line += typec > 0 ? " Allocated(MB). " : " Deallocated(MB). ";
    line += size + "/ Total Mem(MB):" + left_justified(mem_size_, 12) + "\n";
  }
  if (!line.empty()) {
    // The log is informative only: a file that cannot be opened is skipped; one that cannot be
    // written (a full disk, the file-size limit) ends the run, as a half-written log would mislead.
    bool written = true;
    int error = 0;  // errno of the failed write
    if (fd_ >= 0) {
      written = append_record(fd_, line);
      if (!written) error = errno;
    } else {
      // A log that was not started: the regular file of its name when there is one, opened
      // without following a link nor blocking on a FIFO.
      const regular_file f = open_appending(file_.string(), false);
      if (f.outcome == open_outcome::opened) {
        written = append_record(f.fd, line);
        if (!written) error = errno;
        ::close(f.fd);
      }
    }
    // A failed allocation ends the run with its own message below, whether its line was logged or not.
    if (!written && ierr == 0) fail_writing(" ERROR: cannot write the file " + file_.string() + "\n", exit_error, error);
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

namespace {

// Values of this size or more are no limit: cgroup v1 writes "unlimited" as a page-rounded 2^63 - 1.
constexpr std::uint64_t no_limit = std::uint64_t{1} << 62;

// The whole text of a small system file; empty when it is missing, not a regular file or cannot
// be read (the files of /proc and /sys report a size of 0: read to the end, at most 1 MB).
std::string read_system_file(const std::string& name) {
  if (input_file_kind(name) != input_kind::regular) return {};
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::string text;
  char buffer[4096];
  while (text.size() < (std::size_t{1} << 20) && in.read(buffer, sizeof buffer)) text.append(buffer, sizeof buffer);
  text.append(buffer, static_cast<std::size_t>(in.gcount()));
  return text;
}

// The first blank-separated word of t at or after position p (p moves past it).
std::string_view next_word(std::string_view t, std::size_t& p) {
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  const std::size_t b = p;
  while (p < t.size() && t[p] != ' ' && t[p] != '\t' && t[p] != '\n') ++p;
  return t.substr(b, p - b);
}

// A non-negative whole number; nullopt for anything else.
std::optional<std::uint64_t> whole_number(std::string_view w) {
  const auto v = parse_int(w);
  if (!v || *v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

// The value of the line "key: value [kB]" of a /proc text, in bytes.
std::optional<std::uint64_t> proc_field(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      std::size_t p = key.size() + 1;
      const auto v = whole_number(next_word(line, p));
      if (!v) return std::nullopt;
      const std::string_view unit = next_word(line, p);
      if (unit.empty()) return v;
      if (unit == "kB" && *v < no_limit / 1024) return *v * 1024;
      return std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The value of the line "key value" of a memory.stat text.
std::optional<std::uint64_t> stat_field(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    std::size_t p = 0;
    if (next_word(line, p) == key) return whole_number(next_word(line, p));
    at = end + 1;
  }
  return std::nullopt;
}

// A control-group limit: a number of bytes below no_limit; "max", a larger value or an unreadable
// text set none.
std::optional<std::uint64_t> cgroup_limit(std::string_view text) {
  const auto v = whole_number(trim_space(text));
  if (!v || *v >= no_limit) return std::nullopt;
  return v;
}

}  // namespace

std::vector<cgroup_files> cgroup_memory_files(std::string_view proc_self_cgroup, const std::string& root) {
  std::optional<std::string> unified, memory;
  std::size_t at = 0;
  while (at < proc_self_cgroup.size()) {
    const std::size_t end = std::min(proc_self_cgroup.find('\n', at), proc_self_cgroup.size());
    const std::string_view line = proc_self_cgroup.substr(at, end - at);
    at = end + 1;
    // hierarchy-ID:controller-list:path
    const std::size_t c1 = line.find(':');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, c1), controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string path(trim_space(line.substr(c2 + 1)));
    if (id == "0" && controllers.empty()) {
      unified = path;
      continue;
    }
    std::size_t q = 0;
    while (q <= controllers.size()) {
      const std::size_t comma = std::min(controllers.find(',', q), controllers.size());
      if (controllers.substr(q, comma - q) == "memory") memory = path;
      q = comma + 1;
    }
  }
  std::vector<cgroup_files> files;
  // Levels from the group up to the root; a path that climbs out of the namespace keeps the root.
  const auto add_levels = [&files](const std::string& base, const std::string& path, bool v2) {
    std::vector<std::string> parts;
    bool escapes = false;
    std::size_t p = 0;
    while (p < path.size()) {
      const std::size_t slash = std::min(path.find('/', p), path.size());
      const std::string part = path.substr(p, slash - p);
      if (part == "..") escapes = true;
      if (!part.empty() && part != ".") parts.push_back(part);
      p = slash + 1;
    }
    if (escapes) parts.clear();
    for (std::size_t n = parts.size() + 1; n-- > 0;) {
      std::string dir = base;
      for (std::size_t k = 0; k < n; ++k) dir += "/" + parts[k];
      files.push_back(v2 ? cgroup_files{dir + "/memory.max", dir + "/memory.current", dir + "/memory.stat"}
                         : cgroup_files{dir + "/memory.limit_in_bytes", dir + "/memory.usage_in_bytes",
                                        dir + "/memory.stat"});
    }
  };
  if (unified) add_levels(root, *unified, true);
  if (memory) add_levels(root + "/memory", *memory, false);
  return files;
}

std::optional<memory_room> memory_at_hand(const memory_limits& m) {
  std::optional<memory_room> best;
  const auto take = [&best](std::uint64_t v, memory_bound bound, std::size_t level = 0) {
    if (!best || v < best->bytes) best = memory_room{v, bound, level};
  };
  const auto headroom = [](std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; };
  if (const auto a = proc_field(m.meminfo, "MemAvailable")) {
    take(*a, memory_bound::machine);
  } else if (const auto f = proc_field(m.meminfo, "MemFree")) {
    take(*f + proc_field(m.meminfo, "Buffers").value_or(0) + proc_field(m.meminfo, "Cached").value_or(0),
         memory_bound::machine);
  } else if (m.physical > 0) {
    take(m.physical, memory_bound::machine);
  }
  // Mapped now, and the stacks the work's threads will map.
  const auto mapped = [&m](std::string_view field) {
    const std::uint64_t now = proc_field(m.self_status, field).value_or(0);
    return now + std::min(m.thread_stacks, UINT64_MAX - now);
  };
  if (m.address_space_limit > 0) take(headroom(m.address_space_limit, mapped("VmSize")), memory_bound::address_space);
  if (m.data_limit > 0) take(headroom(m.data_limit, mapped("VmData")), memory_bound::data);
  for (std::size_t level = 0; level < m.cgroups.size(); ++level) {
    const memory_limits::cgroup_level& c = m.cgroups[level];
    const auto limit = cgroup_limit(c.limit);
    if (!limit) continue;
    const std::uint64_t usage = cgroup_limit(c.usage).value_or(0);
    const std::uint64_t cache = stat_field(c.stat, "total_inactive_file").value_or(stat_field(c.stat, "inactive_file").value_or(0));
    take(headroom(*limit, usage - std::min(usage, cache)), memory_bound::control_group, level);
  }
  return best;
}

std::optional<std::uint64_t> available_memory(const memory_limits& m) {
  const std::optional<memory_room> room = memory_at_hand(m);
  if (!room) return std::nullopt;
  return room->bytes;
}

memory_limits read_memory_limits() {
  memory_limits m;
  m.meminfo = read_system_file("/proc/meminfo");
  m.self_status = read_system_file("/proc/self/status");
  const auto limit = [](int resource) -> std::uint64_t {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
    return std::max<std::uint64_t>(r.rlim_cur, 1);
  };
  m.address_space_limit = limit(RLIMIT_AS);
  m.data_limit = limit(RLIMIT_DATA);
  for (const cgroup_files& f : cgroup_memory_files(read_system_file("/proc/self/cgroup"), "/sys/fs/cgroup"))
    m.cgroups.push_back({read_system_file(f.limit), read_system_file(f.usage), read_system_file(f.stat)});
  m.physical = machine_memory_bytes();
  return m;
}

std::string memory_limit_text(const memory_room& room, std::string_view cgroup_limit_file) {
  switch (room.bound) {
    case memory_bound::address_space: return "left under the address-space limit (RLIMIT_AS, ulimit -v).\n";
    case memory_bound::data: return "left under the data limit (RLIMIT_DATA, ulimit -d).\n";
    case memory_bound::control_group:
      return "left under the memory limit of the control group" +
             (cgroup_limit_file.empty() ? std::string() : " (" + std::string(cgroup_limit_file) + ")") + ".\n";
    case memory_bound::machine: break;
  }
  return "of this machine.\n";
}

std::uint64_t stacks_to_start(int threads, std::uint64_t running) {
  const auto team = static_cast<std::uint64_t>(std::max(threads, 1));
  return team > running ? (team - running) * team_thread_bytes() : 0;
}

void check_memory_plan(double bytes, std::string_view what, std::uint64_t machine, int threads) {
  std::optional<memory_room> at_hand;
  if (machine > 0) {
    at_hand = memory_room{machine};
  } else {
    memory_limits limits = read_memory_limits();
    limits.thread_stacks = stacks_to_start(threads, proc_field(limits.self_status, "Threads").value_or(1));
    at_hand = memory_at_hand(limits);
  }
  if (!at_hand || !(bytes > static_cast<double>(at_hand->bytes))) return;
  std::string group;
  if (at_hand->bound == memory_bound::control_group) {
    // The limit file of that level, as read_memory_limits found it.
    const std::vector<cgroup_files> files = cgroup_memory_files(read_system_file("/proc/self/cgroup"), "/sys/fs/cgroup");
    if (at_hand->cgroup_level < files.size()) group = files[at_hand->cgroup_level].limit;
  }
  const std::string text = " ERROR: " + std::string(what) + " needs " + megabytes(bytes) + " MB of memory, more than the " +
                           megabytes(static_cast<double>(at_hand->bytes)) + " MB " + memory_limit_text(*at_hand, group);
  // The open report ends with the refusal as well.
  append_to_reports(text);
  fail(text);
}

}  // namespace quorvin
