// The memory log ".mem_stat".
#include <gtest/gtest.h>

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
  general_record g;
  eh_allocate(g, "grf", 0, 4, 1000000);
  eh_allocate(g, "grf", 0, -4, 1000000);
  EXPECT_EQ(read_file(".mem_stat"),
            "(grf)" + std::string(14, ' ') + " Allocated(MB). 3.81   / Total Mem(MB):3.81        \n" +
                "(grf)" + std::string(14, ' ') + " Deallocated(MB). -3.81  / Total Mem(MB):0.00        \n");
  EXPECT_NEAR(g.mem_size, 0.0, 1e-12);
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
      {-8, 2000 * mb / 8, "*******"},               // a release always gets F7.2
      {4, 3 * 1024 * mb / 4, "3072.00 "},           // 3 GB: beyond a 32-bit byte count
      {8, 20000 * mb / 8, "20000.00 "},             // F9.2
      {8, 200000 * mb / 8, "200000.00 "},           // F10.2
      {8, 2000000 * mb / 8, "2000000.00 "},         // F11.2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    scratch_dir dir;
    write_file(".mem_stat", "");
    general_record g;
    eh_allocate(g, "gr", 0, c.typec, c.n);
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
  general_record g;
  eh_allocate(g, "ix", 0, 4, 2 * mb);
  EXPECT_FALSE(std::filesystem::exists(".mem_stat"));
  EXPECT_NEAR(g.mem_size, 8.0, 1e-12);
}

TEST(MemoryLog, FailedAllocationEndsTheRunSilently) {
  scratch_dir dir;
  write_file(".mem_stat", "");
  general_record g;
  try {
    eh_allocate(g, "grf", 1, 4, 1000000);
    FAIL() << "the run should end";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.text(), "");
    EXPECT_NE(e.status(), exit_ok);
  }
  EXPECT_EQ(read_file(".mem_stat"), "Array grf failed to allocate a size of 3.81    MB. STOP.\n");
}

TEST(MemoryLog, ArraysReusedOnlyWhenTheSizeMatches) {
  scratch_dir dir;
  write_file(".mem_stat", "");
  general_record g;
  std::vector<float> v;
  allocate_logged(g, v, 1000, "grf", 4);
  v[3] = 2.0f;
  allocate_logged(g, v, 1000, "grf", 4);  // same size: kept, contents too
  EXPECT_EQ(v[3], 2.0f);
  allocate_logged(g, v, 2000, "grf", 4);  // other size: released and allocated anew
  EXPECT_EQ(v.size(), 2000u);
  EXPECT_EQ(v[3], 0.0f);
  release_logged(g, v, "grf", 4);
  EXPECT_TRUE(v.empty());
  const std::string log = read_file(".mem_stat");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);  // allocate, release, allocate, release
  EXPECT_NEAR(g.mem_size, 0.0, 1e-12);
}

}  // namespace
}  // namespace quorvin
