// The memory log ".mem_stat".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "grid/memory_log.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::read_file;
using test::scratch_dir;
using test::write_file;

constexpr std::int64_t mb = 1048576;

TEST(MemoryLog, AllocationAndReleaseLines) {
  scratch_dir dir;
  write_file(".mem_stat", "");
  memory_log log;
  eh_allocate(log, "grf", 0, 4, 1000000);
  eh_allocate(log, "grf", 0, -4, 1000000);
  EXPECT_EQ(read_file(".mem_stat"),
            "(grf)" + std::string(14, ' ') + " Allocated(MB). 3.81   / Total Mem(MB):3.81        \n" +
                "(grf)" + std::string(14, ' ') + " Deallocated(MB). -3.81  / Total Mem(MB):0.00        \n");
  EXPECT_NEAR(log.mem_size(), 0.0, 1e-12);
}

TEST(MemoryLog, SizeFieldWidths) {
  struct size_case {
    int typec;
    std::int64_t n;
    const char* size;  // size field as written
  };
  const size_case cases[] = {
      {4, 0, "0.00   "},
      {8, 2000 * mb / 8, "2000.00 "},               // above 1,000 MB: F8.2
      {-8, 2000 * mb / 8, "-2.0E3 "},               // a release always gets F7.2: exponent form in it
      {-8, 2345 * mb / 8, "-2345.00 "},             // or widened where four digits do not fit
      {4, 3 * 1024 * mb / 4, "3072.00 "},           // 3 GB: beyond a 32-bit byte count
      {8, 20000 * mb / 8, "20000.00 "},             // F9.2
      {8, 200000 * mb / 8, "200000.00 "},           // F10.2
      {8, 2000000 * mb / 8, "2000000.00 "},         // F11.2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    scratch_dir dir;
    write_file(".mem_stat", "");
    memory_log log;
    eh_allocate(log, "gr", 0, c.typec, c.n);
    const std::string line = read_file(".mem_stat");
    const std::string label = c.typec >= 0 ? " Allocated(MB). " : " Deallocated(MB). ";
    const auto at = line.find(label);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, at), "(gr)" + std::string(15, ' '));
    EXPECT_EQ(line.substr(at + label.size(), line.find("/ Total") - at - label.size()), c.size);
  }
}

TEST(MemoryLog, NothingWrittenWithoutTheFile) {
  scratch_dir dir;
  memory_log log;
  eh_allocate(log, "ix", 0, 4, 2 * mb);
  EXPECT_FALSE(std::filesystem::exists(".mem_stat"));
  EXPECT_NEAR(log.mem_size(), 8.0, 1e-12);
}

// A failed allocation ends the run with its line in the log and on the screen; one the
// machine cannot satisfy at all (an absurd size) takes the same way.
TEST(MemoryLog, FailedAllocationEndsTheRunWithItsLine) {
  scratch_dir dir;
  write_file(".mem_stat", "");
  memory_log log;
  try {
    eh_allocate(log, "grf", 1, 4, 1000000);
    FAIL() << "the run should end";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.text(), " ERROR: Array grf failed to allocate a size of 3.81    MB. STOP.\n");
    EXPECT_EQ(e.status(), exit_error);
  }
  EXPECT_EQ(read_file(".mem_stat"), "Array grf failed to allocate a size of 3.81    MB. STOP.\n");

  std::vector<double> huge;
  const std::string text = test::end_text([&] { allocate_logged(log, huge, std::int64_t{1} << 61, "gr", 8); });
  EXPECT_EQ(text.rfind(" ERROR: Array gr failed to allocate a size of ", 0), 0u) << text;
  EXPECT_TRUE(huge.empty());
}

// The log file starts empty at every run.
TEST(MemoryLog, StartEmptiesTheFile) {
  scratch_dir dir;
  write_file(".mem_stat", "an earlier run\n");
  memory_log log;
  log.start();
  EXPECT_EQ(read_file(".mem_stat"), "");
  eh_allocate(log, "ix", 0, 4, mb / 4);
  EXPECT_EQ(read_file(".mem_stat"), "(ix)" + std::string(15, ' ') + " Allocated(MB). 1.00   / Total Mem(MB):1.00        \n");
}

// The log never writes through a link under its name: start() replaces the link by a new file, and
// a log that was not started logs nothing there; nor does it ever open a FIFO (which would block).
TEST(MemoryLog, LinksAndFifosUnderTheNameAreNeverWrittenThrough) {
  scratch_dir dir;
  write_file("target", "another file\n");
  std::filesystem::create_symlink("target", ".mem_stat");
  {
    memory_log log;
    eh_allocate(log, "ix", 0, 4, mb / 4);
    EXPECT_TRUE(std::filesystem::is_symlink(".mem_stat"));
    log.start();
    eh_allocate(log, "iy", 0, 4, mb / 4);
  }
  EXPECT_EQ(read_file("target"), "another file\n");
  EXPECT_FALSE(std::filesystem::is_symlink(".mem_stat"));
  EXPECT_EQ(read_file(".mem_stat"), "(iy)" + std::string(15, ' ') + " Allocated(MB). 1.00   / Total Mem(MB):2.00        \n");

  std::filesystem::remove(".mem_stat");
  ASSERT_EQ(::mkfifo(".mem_stat", 0600), 0);
  memory_log log;
  eh_allocate(log, "ix", 0, 4, mb / 4);
  log.start();
  eh_allocate(log, "iy", 0, 4, mb / 4);
  EXPECT_TRUE(std::filesystem::is_fifo(".mem_stat"));
}

// A plan of arrays larger than the machine's memory is refused before anything is allocated.
TEST(MemoryLog, PlansBeyondTheMachinesMemoryAreRefused) {
  EXPECT_EQ(test::end_text([] { check_memory_plan(3.0 * mb, "the grid of 100 nodes", 2 * mb); }),
            " ERROR: the grid of 100 nodes needs 3.0 MB of memory, more than the 2.0 MB of this machine.\n");
  EXPECT_EQ(test::end_text([] { check_memory_plan(2.0 * mb, "the grid of 100 nodes", 2 * mb); }), "<no end>");
  EXPECT_GT(machine_memory_bytes(), 0u);
  EXPECT_EQ(test::end_text([] { check_memory_plan(1e6, "a small grid"); }), "<no end>");
}

TEST(MemoryLog, ArraysReusedOnlyWhenTheSizeMatches) {
  scratch_dir dir;
  write_file(".mem_stat", "");
  memory_log log;
  std::vector<float> v;
  allocate_logged(log, v, 1000, "grf", 4);
  v[3] = 2.0f;
  allocate_logged(log, v, 1000, "grf", 4);  // same size: kept, contents too
  EXPECT_EQ(v[3], 2.0f);
  allocate_logged(log, v, 2000, "grf", 4);  // other size: released and allocated anew
  EXPECT_EQ(v.size(), 2000u);
  EXPECT_EQ(v[3], 0.0f);
  release_logged(log, v, "grf", 4);
  EXPECT_TRUE(v.empty());
  const std::string lines = read_file(".mem_stat");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);  // allocate, release, allocate, release
  EXPECT_NEAR(log.mem_size(), 0.0, 1e-12);
}

// Arrays sized side by side are logged in their order, whatever thread sized which: a kept array
// gives no line, a resized one its release before its allocation; a failure is logged after the
// arrays before it and ends the run.
TEST(MemoryLog, ArraysSizedSideBySideAreLoggedInTheirOrder) {
  scratch_dir dir;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    write_file(".mem_stat", "");
    memory_log log;
    std::vector<float> kept(mb / 4, 1.0f);
    std::vector<std::int32_t> resized(mb / 8, 5);
    std::vector<double> fresh;
    allocate_logged(log, {logged(kept, mb / 4, "kept", 4), logged(resized, mb / 4, "resized", 4),
                          logged(fresh, mb / 8, "fresh", 8)},
                    threads);
    EXPECT_EQ(kept[7], 1.0f);
    ASSERT_EQ(resized.size(), static_cast<std::size_t>(mb / 4));
    EXPECT_EQ(resized[7], 0);
    EXPECT_EQ(fresh.size(), static_cast<std::size_t>(mb / 8));
    EXPECT_EQ(read_file(".mem_stat"),
              "(resized)" + std::string(10, ' ') + " Deallocated(MB). -0.50  / Total Mem(MB):-0.50       \n" +
                  "(resized)" + std::string(10, ' ') + " Allocated(MB). 1.00   / Total Mem(MB):0.50        \n" +
                  "(fresh)" + std::string(12, ' ') + " Allocated(MB). 1.00   / Total Mem(MB):1.50        \n");

    write_file(".mem_stat", "");
    std::vector<float> small;
    std::vector<double> huge;
    const std::string text = test::end_text([&] {
      allocate_logged(log, {logged(small, 16, "small", 4), logged(huge, std::int64_t{1} << 61, "huge", 8)}, threads);
    });
    EXPECT_EQ(text.rfind(" ERROR: Array huge failed to allocate a size of ", 0), 0u) << text;
    const std::string lines = read_file(".mem_stat");
    EXPECT_EQ(lines.rfind("(small)", 0), 0u) << lines;
    EXPECT_NE(lines.find("\nArray huge failed to allocate"), std::string::npos) << lines;
  }
}

// A release gives the memory back (an emptied vector would keep it) and is logged; an empty array
// gives no line.
TEST(MemoryLog, ReleasesGiveTheMemoryBack) {
  scratch_dir dir;
  write_file(".mem_stat", "");
  memory_log log;
  std::vector<float> one(mb / 4), none;
  std::vector<double> two(mb / 8);
  release_logged(log, one, "one", 4);
  release_logged(log, none, "none", 4);
  release_logged(log, two, "two", 8);
  EXPECT_EQ(one.capacity(), 0u);
  EXPECT_EQ(two.capacity(), 0u);
  EXPECT_EQ(read_file(".mem_stat"),
            "(one)" + std::string(14, ' ') + " Deallocated(MB). -1.00  / Total Mem(MB):-1.00       \n" +
                "(two)" + std::string(14, ' ') + " Deallocated(MB). -1.00  / Total Mem(MB):-2.00       \n");
}

// Huge-page advice is advice only: blocks of any size and alignment (or none) keep their contents.
TEST(MemoryLog, HugePageAdviceLeavesTheContents) {
  std::vector<std::uint8_t> block(10 * mb + 123);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  advise_huge_pages(nullptr, 10 * mb);
  advise_huge_pages(block.data(), 100);
  advise_huge_pages(block.data() + 3, block.size() - 3);
  advise_huge_pages(block.data(), block.size());
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
}

}  // namespace
}  // namespace quorvin
