// Threads that cannot start. The OpenMP runtime ends a process whose team cannot be created with
// its own "Thread creation failed" (status 1, no message of the program, the report unmarked);
// the runs find out first how many threads start, and the memory checks count the stacks of the
// threads still to start. Under a process limit (RLIMIT_NPROC, for an ordinary user) a run goes
// on with the threads that start, says so on the screen and in the report, and gives the results
// of the run on every thread; under an address-space limit between the plan of benzene's ELF run
// and twice that plan, each run ends normally or with the program's own memory message, the
// report ending with it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grid/memory_log.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/thread_team.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t mb = std::uint64_t{1} << 20;

// The runtime's stack setting as the runtime reads OMP_STACKSIZE, then GOMP_STACKSIZE.
TEST(ThreadTeam, StackSettingAsTheRuntimeReadsIt) {
  const struct {
    const char* omp;
    const char* gomp;
    std::uint64_t bytes;
  } cases[] = {
      {"", "", 0},
      {"512", "", 512 * 1024},            // kilobytes without a unit
      {" 16M ", "", 16 * mb},             // blanks around
      {"2 g", "", std::uint64_t{2} << 30},  // a blank before the unit, either case
      {"100B", "", 100},
      {"64k", "1G", 64 * 1024},           // OMP_STACKSIZE first
      {"", "8M", 8 * mb},
      {"8MB", "4M", 0},                   // unreadable: the default, GOMP_STACKSIZE not read
      {"-1", "", 0},
      {"M", "", 0},
      {"99999999999999999999G", "", 0},   // beyond the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("OMP_STACKSIZE=\"") + c.omp + "\" GOMP_STACKSIZE=\"" + c.gomp + "\"");
    EXPECT_EQ(runtime_stack_setting(c.omp, c.gomp), c.bytes);
  }
}

// A thread of a team maps the system's default stack (the soft stack limit of this process when
// it sets one) and its guard page; as many threads as asked start where nothing limits them.
TEST(ThreadTeam, StacksAndStartableThreads) {
  if (std::getenv("OMP_STACKSIZE") || std::getenv("GOMP_STACKSIZE"))
    GTEST_SKIP() << "the runtime's stack size is set in the environment of the tests";
  rlimit stack{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  if (stack.rlim_cur != RLIM_INFINITY) {
    EXPECT_EQ(team_thread_bytes(), static_cast<std::uint64_t>(stack.rlim_cur) + page);
  } else {
    EXPECT_GT(team_thread_bytes(), page);
  }
  for (const int wanted : {0, 1, 2, 16}) EXPECT_EQ(startable_threads(wanted), std::max(wanted, 1)) << wanted;
  EXPECT_EQ(stacks_to_start(16, 4), 12 * team_thread_bytes());
  EXPECT_EQ(stacks_to_start(4, 16), 0u);
}

const std::string thread_notice_head = " proc: 16 threads asked for, ";

// The number of threads a notice " proc: 16 threads asked for, N threads could be started: N
// threads used." of `text` tells; none without the notice.
std::optional<int> started_threads(const std::string& text) {
  for (const std::string& line : test::lines_of(text)) {
    if (line.rfind(thread_notice_head, 0) != 0) continue;
    const std::string rest = line.substr(thread_notice_head.size());
    const std::size_t blank = rest.find(' ');
    const std::optional<long long> n = parse_int(rest.substr(0, blank));
    if (!n) return std::nullopt;
    const std::string count = std::to_string(*n);
    if (rest != count + " threads could be started: " + count + " threads used.") return std::nullopt;
    return static_cast<int>(*n);
  }
  return std::nullopt;
}

std::string last_line(const std::string& text) {
  const std::vector<std::string> lines = test::lines_of(text);
  return lines.empty() ? std::string() : lines.back();
}

// An ordinary user of its own for this test process (no other process runs as it).
uid_t test_user() { return static_cast<uid_t>(60000 + ::getpid() % 5000); }

// Water's ELF run at proc:16 as an ordinary user allowed 8 processes: the runtime would end it
// with "Thread creation failed"; it runs on the threads that start (at most 8), tells it on the
// screen and in the report, and its summary (basins and populations) is that of the run on 16.
TEST(ThreadLimits, ProcessLimitRunsOnTheThreadsThatStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tests run as an ordinary user: its own processes count too";
  test::scratch_dir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  const std::vector<std::string> words = {"wfn:h2o.wfn", "function:elf", "proc:16"};
  const test::run_result all = test::run_program(QUORVIN2_EXE, words);
  ASSERT_EQ(all.status, 0) << all.out;
  ASSERT_FALSE(started_threads(all.out).has_value()) << all.out;
  const std::string summary = test::read_file("data.sum");
  for (const std::string& f : test::file_names())
    if (f != "h2o.wfn") fs::remove(f);

  test::child_limit few;
  few.resource = RLIMIT_NPROC;
  few.bytes = 8;  // processes and threads of the user
  few.user = test_user();
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at the end of a sanitizer build starts a thread of its own, for which the run
  // leaves no room under the limit.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string kept = options ? options : "";
  ::setenv("ASAN_OPTIONS", (kept.empty() ? std::string() : kept + ":").append("detect_leaks=0").c_str(), 1);
#endif
  const test::run_result r = test::run_program(QUORVIN2_EXE, words, few);
#if defined(__SANITIZE_ADDRESS__)
  if (options)
    ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
#endif
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with(" Normal Termination.\n\n")) << r.out;
  const std::optional<int> started = started_threads(r.out);
  ASSERT_TRUE(started.has_value()) << r.out;
  EXPECT_GE(*started, 1);
  EXPECT_LE(*started, 8);
  const std::string report = test::read_file("h2o_elf_elf.pop");
  EXPECT_EQ(started_threads(report), started);
  EXPECT_EQ(last_line(report), " Normal Termination.");
  EXPECT_EQ(test::read_file("data.sum"), summary);
}

// The memory-plan refusal's size: " ERROR: the grid of <n> nodes needs <X> MB of memory, ...".
std::optional<double> planned_megabytes(const std::string& out) {
  const std::string head = " ERROR: the grid of ", needs = " needs ";
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = out.find(needs, at);
  const std::size_t to = out.find(" MB of memory", at);
  if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
  return parse_real(out.substr(from + needs.size(), to - from - needs.size()));
}

// Benzene's ELF run at proc:16 under address-space limits from its plan to twice the plan (the
// plan read from the run's own refusal under a smaller limit): its 15 threads beside the main one
// map a stack each (8 MB by default) and, unlimited, 64 MB of allocator arena each. Every run
// ends normally (a notice when
// fewer threads started) or with the program's memory message at the end of the screen and of the
// report, status 1; the run at twice the plan ends normally.
TEST(ThreadLimits, AddressSpaceFromThePlanToTwiceThePlan) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  test::scratch_dir dir;
  fs::copy_file(test::data_path("benzene/benzene.wfn"), "benzene.wfn");
  const std::vector<std::string> words = {"wfn:benzene.wfn", "function:elf", "proc:16"};
  const auto limited = [&words](double megabytes) {
    for (const std::string& f : test::file_names())
      if (f != "benzene.wfn") fs::remove(f);
    test::child_limit limit;
    limit.resource = RLIMIT_AS;
    limit.bytes = static_cast<rlim_t>(megabytes * static_cast<double>(mb));
    return test::run_program(QUORVIN2_EXE, words, limit);
  };
  const test::run_result small = limited(200.0);
  EXPECT_EQ(small.status, 1) << small.out;
  const std::optional<double> plan = planned_megabytes(small.out);
  ASSERT_TRUE(plan.has_value()) << small.out;
  ASSERT_GT(*plan, 200.0);
  for (const double factor : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    SCOPED_TRACE("address space " + std::to_string(factor) + " x the plan");
    const test::run_result r = limited(factor * *plan);
    const std::string report = test::read_file("benzene_elf_elf.pop");
    if (r.status == 0) {
      EXPECT_TRUE(r.out.ends_with(" Normal Termination.\n\n")) << r.out;
      EXPECT_EQ(last_line(report), " Normal Termination.");
      EXPECT_EQ(started_threads(report), started_threads(r.out));
    } else {
      EXPECT_EQ(r.status, 1);
      const std::string end = last_line(r.out);
      EXPECT_TRUE(end.rfind(" ERROR: ", 0) == 0 && end.find(" MB of memory, more than the ") != std::string::npos)
          << r.out;
      EXPECT_EQ(last_line(report), end);
    }
    if (factor == 2.0) {
      EXPECT_EQ(r.status, 0) << r.out;
    }
  }
}

}  // namespace
}  // namespace quorvin
