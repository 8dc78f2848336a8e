// Threads that can start, their stacks, and the allocator's arenas under an address-space limit.
#include "numerics/thread_team.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"

namespace quorvin {

namespace {

// The address space an allocator arena reserves: glibc's largest heap on 64-bit systems (twice
// the largest mmap threshold of 32 MB).
constexpr std::uint64_t arena_bytes = std::uint64_t{64} << 20;

// The setting of one variable as the runtime reads it; 0 when empty or unreadable.
std::uint64_t stack_setting(std::string_view text) {
  text = trim_space(text);
  if (text.empty()) return 0;
  int shift = 10;  // kilobytes without a unit
  std::string_view digits = text;
  const std::size_t end = text.find_first_not_of("0123456789");
  if (end != std::string_view::npos) {
    digits = text.substr(0, end);
    const std::string_view unit = trim_space(text.substr(end));
    if (unit.size() != 1) return 0;
    switch (unit[0]) {
      case 'b': case 'B': shift = 0; break;
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return 0;
    }
  }
  const std::optional<long long> v = digits.empty() ? std::nullopt : parse_int(digits);
  if (!v || *v < 0) return 0;
  const auto value = static_cast<std::uint64_t>(*v);
  if (((value << shift) >> shift) != value) return 0;
  return value << shift;
}

// The stack size of the runtime's threads from the environment it reads, 0 for the default.
std::uint64_t runtime_stack_size() {
  const char* omp = std::getenv("OMP_STACKSIZE");
  const char* gomp = std::getenv("GOMP_STACKSIZE");
  return runtime_stack_setting(omp ? omp : "", gomp ? gomp : "");
}

// The attributes of a thread of a team: the runtime's stack size when it sets one the system
// accepts (the runtime keeps the default otherwise), the system's default stack and guard else.
bool team_attributes(pthread_attr_t& attr) {
  if (::pthread_attr_init(&attr) != 0) return false;
  if (const std::uint64_t size = runtime_stack_size(); size > 0) ::pthread_attr_setstacksize(&attr, size);
  return true;
}

// Holds the started threads of startable_threads until all have been started.
struct start_gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

void* probe_thread(void* arg) {
  // One allocation takes this thread's arena, as the first allocation of a team's thread does.
  void* block = std::malloc(64);
  if (block) static_cast<volatile char*>(block)[0] = 0;
  std::free(block);
  start_gate& gate = *static_cast<start_gate*>(arg);
  std::unique_lock<std::mutex> lock(gate.mutex);
  gate.opened.wait(lock, [&gate] { return gate.open; });
  return nullptr;
}

}  // namespace

std::uint64_t runtime_stack_setting(std::string_view omp_stacksize, std::string_view gomp_stacksize) {
  // A variable that is set but unreadable leaves the default (the runtime warns about it).
  if (!omp_stacksize.empty()) return stack_setting(omp_stacksize);
  return stack_setting(gomp_stacksize);
}

std::uint64_t team_thread_bytes() {
  pthread_attr_t attr;
  if (!team_attributes(attr)) return 0;
  std::size_t stack = 0, guard = 0;
  ::pthread_attr_getstacksize(&attr, &stack);
  ::pthread_attr_getguardsize(&attr, &guard);
  ::pthread_attr_destroy(&attr);
  if (stack == 0) {
    // The system's default for new threads (the soft stack limit, or its own size without one).
    pthread_attr_t system;
    if (::pthread_getattr_default_np(&system) == 0) {
      ::pthread_attr_getstacksize(&system, &stack);
      ::pthread_attr_destroy(&system);
    }
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  return static_cast<std::uint64_t>(stack) + std::max<std::uint64_t>(guard, page > 0 ? page : 4096);
}

int startable_threads(int wanted) {
  if (wanted <= 1) return 1;
  pthread_attr_t attr;
  if (!team_attributes(attr)) return 1;
  start_gate gate;
  std::vector<pthread_t> started;
  started.reserve(static_cast<std::size_t>(wanted - 1));
  for (int k = 1; k < wanted; ++k) {
    pthread_t t;
    if (::pthread_create(&t, &attr, probe_thread, &gate) != 0) break;
    started.push_back(t);
  }
  ::pthread_attr_destroy(&attr);
  {
    const std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (const pthread_t t : started) ::pthread_join(t, nullptr);
  return 1 + static_cast<int>(started.size());
}

void limit_allocator_arenas() {
  rlimit r{};
  if (::getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return;
  // The main arena grows the data segment and reserves nothing of its own.
  const std::uint64_t arenas = 1 + static_cast<std::uint64_t>(r.rlim_cur) / 4 / arena_bytes;
  // The allocator's own limit: eight arenas per processor.
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (processors > 0 && arenas >= 8 * static_cast<std::uint64_t>(processors)) return;
  ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
}

}  // namespace quorvin
