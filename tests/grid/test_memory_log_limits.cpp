// The memory a run may still take: the rule over the system's files and limits (on made-up file
// texts) and the limit it names, the memory plan of the populations of many orbitals, and whole
// runs under a lowered address-space or data limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "driver/memory_plan.hpp"
#include "grid/memory_log.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

constexpr std::uint64_t mb = 1048576;
constexpr std::uint64_t gb = 1024 * mb;

TEST(MemoryLimits, ControlGroupFilesFromProcSelfCgroup) {
  using files = std::vector<std::string>;  // limit files, innermost first
  struct cgroup_case {
    const char* name;
    const char* text;
    files limits;
  };
  const cgroup_case cases[] = {
      {"v2", "0::/user.slice/app.scope\n",
       {"/cg/user.slice/app.scope/memory.max", "/cg/user.slice/memory.max", "/cg/memory.max"}},
      {"v2 at the root", "0::/\n", {"/cg/memory.max"}},
      {"v1, memory among other controllers", "5:cpu:/\n4:cpuacct,memory:/docker/abc\n",
       {"/cg/memory/docker/abc/memory.limit_in_bytes", "/cg/memory/docker/memory.limit_in_bytes",
        "/cg/memory/memory.limit_in_bytes"}},
      {"hybrid: both hierarchies", "4:memory:/job\n0::/\n",
       {"/cg/memory.max", "/cg/memory/job/memory.limit_in_bytes", "/cg/memory/memory.limit_in_bytes"}},
      {"a path out of the namespace", "0::/../../x\n", {"/cg/memory.max"}},
      {"no memory controller", "3:cpu:/a\n", {}},
      {"empty", "", {}},
      {"malformed lines", "garbage\n::\n4:memory\n", {}},
  };
  for (const cgroup_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cgroup_files> got = cgroup_memory_files(c.text, "/cg");
    files limits;
    for (const cgroup_files& f : got) {
      limits.push_back(f.limit);
      const std::string dir = f.limit.substr(0, f.limit.rfind('/'));
      EXPECT_EQ(f.stat, dir + "/memory.stat");
      EXPECT_EQ(f.usage, dir + (f.limit.ends_with("memory.max") ? "/memory.current" : "/memory.usage_in_bytes"));
    }
    EXPECT_EQ(limits, c.limits);
  }
}

TEST(MemoryLimits, SmallestOfWhatTheSystemTells) {
  const std::string meminfo =
      "MemTotal:       24000000 kB\nMemFree:         1000000 kB\nMemAvailable:   10485760 kB\n"
      "Buffers:          200000 kB\nCached:          3000000 kB\n";
  const std::string old_meminfo = "MemTotal:       24000000 kB\nMemFree:         1000000 kB\n"
                                  "Buffers:          200000 kB\nCached:          3000000 kB\n";
  const std::string status = "Name:\tquorvin2\nVmPeak:\t  700000 kB\nVmSize:\t  512000 kB\nVmData:\t  102400 kB\n";
  auto limits = [&](const std::string& info) {
    memory_limits m;
    m.meminfo = info;
    m.self_status = status;
    m.physical = 24 * gb;
    return m;
  };
  struct limit_case {
    const char* name;
    memory_limits m;
    std::optional<std::uint64_t> expect;
  };
  std::vector<limit_case> cases;
  cases.push_back({"MemAvailable", limits(meminfo), 10 * gb});
  cases.push_back({"older kernels: free + buffers + cached", limits(old_meminfo), 4200000 * 1024ull});
  cases.push_back({"no meminfo: the physical memory", limits(""), 24 * gb});
  {
    memory_limits m = limits("");
    m.physical = 0;
    cases.push_back({"nothing told", m, std::nullopt});
  }
  {
    memory_limits m = limits(meminfo);
    m.address_space_limit = 2 * gb;  // less what is mapped already (VmSize 500 MB)
    cases.push_back({"address-space limit", m, 2 * gb - 500 * mb});
    m.address_space_limit = 400 * mb;  // already beyond it
    cases.push_back({"address-space limit exhausted", m, 0});
  }
  {
    memory_limits m = limits(meminfo);
    m.data_limit = 1 * gb;  // less VmData 100 MB
    cases.push_back({"data limit", m, 1 * gb - 100 * mb});
    m.self_status = "Name:\tx\n";  // no VmData line: nothing counted as used
    cases.push_back({"data limit without VmData", m, 1 * gb});
  }
  {
    memory_limits m = limits(meminfo);
    m.cgroups = {{"max\n", "123456\n", ""},
                 {"4294967296\n", "3221225472\n", "anon 1\ninactive_file 536870912\nactive_file 7\n"},
                 {"9223372036854771712\n", "1\n", ""}};  // v1 "unlimited"
    // 4 GB - (3 GB - 512 MB of reclaimable cache)
    cases.push_back({"control groups: the one level with a limit", m, 1536 * mb});
    m.cgroups[1].stat = "total_inactive_file 1073741824\ninactive_file 5\n";  // v1 hierarchy total
    cases.push_back({"control groups: v1 totals", m, 2 * gb});
    m.cgroups[1].usage = "5368709120\n";  // usage beyond the limit
    m.cgroups[1].stat = "";
    cases.push_back({"control group full", m, 0});
  }
  {
    memory_limits m = limits(meminfo);
    m.cgroups = {{"abc\n", "1\n", ""}, {"-5\n", "", ""}, {"", "", ""}};
    m.self_status = "VmSize: lots kB\n";
    m.address_space_limit = 16 * gb;
    cases.push_back({"unreadable texts set no limit", m, 10 * gb});
  }
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(available_memory(c.m), c.expect);
  }
}

// The limit that leaves the least memory is the one the refusal names: the machine's available
// memory, the address-space or data limit less what is mapped, or a control-group level. The
// stacks of threads still to start count under the address-space and data limits only (a stack
// takes its whole size of the address space, but touches a few pages of memory).
TEST(MemoryLimits, TheBindingLimitIsNamed) {
  memory_limits base;
  base.meminfo = "MemTotal:       24000000 kB\nMemAvailable:    8388608 kB\n";  // 8 GB
  base.self_status = "VmSize:\t  1048576 kB\nVmData:\t   524288 kB\n";        // 1 GB mapped, 512 MB data
  struct bound_case {
    const char* name;
    std::uint64_t address_space, data;
    std::vector<memory_limits::cgroup_level> cgroups;
    std::uint64_t stacks;  // thread stacks still to map
    std::uint64_t bytes;
    memory_bound bound;
    std::size_t level;
    const char* ending;
  };
  const std::vector<bound_case> cases = {
      {"the machine", 0, 0, {}, 0, 8 * gb, memory_bound::machine, 0, "of this machine.\n"},
      {"ulimit -v", 3 * gb, 0, {}, 0, 2 * gb, memory_bound::address_space, 0,
       "left under the address-space limit (RLIMIT_AS, ulimit -v).\n"},
      {"ulimit -d", 3 * gb, 2 * gb, {}, 0, 1536 * mb, memory_bound::data, 0,
       "left under the data limit (RLIMIT_DATA, ulimit -d).\n"},
      {"the group above the process's", 3 * gb, 0, {{"max\n", "1\n", ""}, {"2147483648\n", "1073741824\n", ""}}, 0,
       1 * gb, memory_bound::control_group, 1, "left under the memory limit of the control group (/cg/memory.max).\n"},
      {"the machine, stacks to map", 0, 0, {}, 512 * mb, 8 * gb, memory_bound::machine, 0, "of this machine.\n"},
      {"ulimit -v, stacks to map", 3 * gb, 0, {}, 512 * mb, 1536 * mb, memory_bound::address_space, 0,
       "left under the address-space limit (RLIMIT_AS, ulimit -v).\n"},
      {"ulimit -d, stacks to map", 0, 2 * gb, {}, 512 * mb, 1 * gb, memory_bound::data, 0,
       "left under the data limit (RLIMIT_DATA, ulimit -d).\n"},
      {"a group, stacks to map", 0, 0, {{"2147483648\n", "1073741824\n", ""}}, 512 * mb, 1 * gb,
       memory_bound::control_group, 0, "left under the memory limit of the control group (/cg/memory.max).\n"},
  };
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_limits m = base;
    m.address_space_limit = c.address_space;
    m.data_limit = c.data;
    m.cgroups = c.cgroups;
    m.thread_stacks = c.stacks;
    const std::optional<memory_room> room = memory_at_hand(m);
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->bytes, c.bytes);
    EXPECT_EQ(available_memory(m), c.bytes);
    EXPECT_EQ(room->bound, c.bound);
    if (c.bound == memory_bound::control_group) {
      EXPECT_EQ(room->cgroup_level, c.level);
    }
    EXPECT_EQ(memory_limit_text(*room, "/cg/memory.max"), c.ending);
  }
}

// The memory of this process as the system tells it: a plan of a few megabytes fits, one of an
// exabyte is refused with the memory at hand.
TEST(MemoryLimits, ThisProcess) {
  const memory_limits m = read_memory_limits();
  const auto at_hand = available_memory(m);
  ASSERT_TRUE(at_hand.has_value());
  EXPECT_GT(*at_hand, 16 * mb);
  EXPECT_LE(*at_hand, std::max(m.physical, *at_hand));
  EXPECT_EQ(test::end_text([] { check_memory_plan(4.0 * mb, "a small grid"); }), "<no end>");
  const std::string text = test::end_text([] { check_memory_plan(1e18, "the grid of 1 nodes"); });
  EXPECT_EQ(text.rfind(" ERROR: the grid of 1 nodes needs 953674316406.2 MB of memory, more than the ", 0), 0u)
      << text;
}

// quorvin2 run with `args` in the current directory under the limit `resource` = `bytes`, set in
// the child before it starts the program; standard output and the exit status.
test::run_result run_limited(int resource, rlim_t bytes, const std::vector<std::string>& args) {
  return test::run_program(QUORVIN2_EXE, args, {resource, bytes});
}

// The two numbers of a memory-plan refusal that starts with `head` (" ERROR: <what> needs "):
// the plan and the memory at hand (MB), and the text after them; none when there is no such line.
struct refusal {
  double plan = NAN, at_hand = NAN;
  std::string ending;
};
std::optional<refusal> find_refusal(const std::string& out, const std::string& head) {
  const auto at = out.find(head);
  if (at == std::string::npos) return std::nullopt;
  const std::string line = out.substr(at + head.size(), out.find('\n', at) - at - head.size() + 1);
  const std::string middle = " MB of memory, more than the ";
  const auto m = line.find(middle);
  if (m == std::string::npos) return std::nullopt;
  const auto e = line.find(" MB ", m + middle.size());
  if (e == std::string::npos) return std::nullopt;
  const auto plan = parse_real(line.substr(0, m));
  const auto hand = parse_real(line.substr(m + middle.size(), e - m - middle.size()));
  if (!plan || !hand) return std::nullopt;
  return refusal{*plan, *hand, line.substr(e + 4)};
}

// Water on the finest preset under a limit of 256 MB of address space, or of data: its plan
// holds at least the grid arrays (24 bytes per node: indices, codes, field) and the per-node
// primitive lists (a byte per node and nucleus), 472.6 MB, so the run ends with the memory-plan
// message naming the limit, and status 1, before any grid array exists (".mem_stat", created
// empty by the run, stays empty).
TEST(MemoryLimits, RunUnderAProcessLimitIsRefusedBeforeTheGrid) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  const struct {
    const char* name;
    int resource;
    const char* ending;
  } limits[] = {{"RLIMIT_AS", RLIMIT_AS, "left under the address-space limit (RLIMIT_AS, ulimit -v).\n"},
                {"RLIMIT_DATA", RLIMIT_DATA, "left under the data limit (RLIMIT_DATA, ulimit -d).\n"}};
  const double nodes = 18356085.0, arrays_mb = nodes * (24.0 + 3.0) / 1048576.0;
  for (const auto& l : limits) {
    SCOPED_TRACE(l.name);
    test::scratch_dir dir;
    std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    const test::run_result r =
        run_limited(l.resource, 256 * mb, {"wfn:h2o.wfn", "function:rho", "sizegrid:vhigh", "only_grid"});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::optional<refusal> f = find_refusal(r.out, " ERROR: the grid of 18356085 nodes needs ");
    ASSERT_TRUE(f.has_value()) << r.out;
    EXPECT_GE(f->plan, arrays_mb - 0.05);  // printed to 0.1 MB
    EXPECT_LT(f->plan, 1.2 * arrays_mb);
    EXPECT_LT(f->at_hand, 256.0);
    EXPECT_GT(f->at_hand, 100.0);
    EXPECT_EQ(f->ending, l.ending);
    EXPECT_EQ(test::read_file(".mem_stat"), "");
    EXPECT_FALSE(std::filesystem::exists("h2o_rho.cube"));
  }
}

// A water wavefunction of four s primitives (two on the oxygen, one on each hydrogen) and
// `orbitals` normalised orbitals of occupation 10 / orbitals: a small file whose orbital-pair
// matrices are large.
std::string many_orbital_wfn(int orbitals) {
  std::string t = "Water, four s primitives, many orbitals\n";
  char line[128];
  std::snprintf(line, sizeof line, "GAUSSIAN %14d MOL ORBITALS %6d PRIMITIVES %8d NUCLEI\n", orbitals, 4, 3);
  t += line;
  t += "  O     1    (CENTRE  1)   0.00000000  0.00000000  0.20517141  CHARGE =  8.0\n"
       "  H     2    (CENTRE  2)  -1.42497868  0.00000000 -0.87841271  CHARGE =  1.0\n"
       "  H     3    (CENTRE  3)   1.42497868  0.00000000 -0.87841271  CHARGE =  1.0\n"
       "CENTRE ASSIGNMENTS    1  1  2  3\n"
       "TYPE ASSIGNMENTS      1  1  1  1\n"
       "EXPONENTS  5.0000000E+00 8.0000000E-01 5.0000000E-01 5.0000000E-01\n";
  const double exponent[4] = {5.0, 0.8, 0.5, 0.5};
  const double centre[4][3] = {{0.0, 0.0, 0.20517141}, {0.0, 0.0, 0.20517141}, {-1.42497868, 0.0, -0.87841271},
                               {1.42497868, 0.0, -0.87841271}};
  for (int k = 0; k < orbitals; ++k) {
    std::snprintf(line, sizeof line, "MO %4d                     OCC NO = %12.8f ORB. ENERGY = %12.8f\n", k + 1,
                  10.0 / orbitals, -0.5 - 1e-4 * k);
    t += line;
    const double w = 0.5 + 0.4 * std::sin(0.7 * k);
    double c[4] = {1.5 * w, 0.5 * (1.0 - w), 0.2, 0.2 * w};
    // Normalised, so that the density holds the electrons of the occupations: <phi|phi> from the
    // overlaps of the s primitives, (pi / (a + b))^(3/2) exp(-ab/(a + b) |A - B|^2).
    double norm = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const double a = exponent[i], b = exponent[j];
        const double d2 = (centre[i][0] - centre[j][0]) * (centre[i][0] - centre[j][0]) +
                          (centre[i][2] - centre[j][2]) * (centre[i][2] - centre[j][2]);
        norm += c[i] * c[j] * std::pow(M_PI / (a + b), 1.5) * std::exp(-a * b / (a + b) * d2);
      }
    for (double& x : c) x /= std::sqrt(norm);
    std::snprintf(line, sizeof line, "%16.8E%16.8E%16.8E%16.8E\n", c[0], c[1], c[2], c[3]);
    t += line;
  }
  return t + "END DATA\n RHF      ENERGY =     -75.0000000000   VIRIAL(-V/T)  =   2.00000000\n";
}

// pop:cov holds four matrices of (basins + 1) x orbitals^2 doubles and the basin overlaps of the
// orbitals, (basins + 1) x orbitals^2 complex numbers: 100,000 orbitals in 3 basins take 1.9 TB,
// which the plan of the populations counts and refuses, naming them, before anything of the
// phase is allocated; the same run without pop:cov plans a few megabytes.
TEST(MemoryLimits, PopulationPlanCountsTheCovarianceMatrices) {
  run_state rs;
  driver_settings ds;
  test::parse_words(rs, ds, {"function:rho", "pop:cov", "sizegrid:vlow", "proc:2"});
  rs.general.okwfn = true;
  rs.general.natoms = 3;
  rs.wfn.nmol = 100000;
  rs.wfn.mos.resize(100000);
  rs.mgrid.npx = rs.mgrid.npy = rs.mgrid.npz = 51;
  rs.mgrid.dx = rs.mgrid.dy = rs.mgrid.dz = 0.175;
  plan_inputs in;
  in.basins = 3;
  const double m2 = 1e5 * 1e5, matrices = 4.0 * 4.0 * m2 * 8.0 + 4.0 * m2 * 16.0;
  const double cov = run_memory_plan(rs, plan_stage::populations, in).bytes;
  EXPECT_GE(cov, matrices);
  EXPECT_LT(cov, 1.1 * matrices);
  const std::string text = test::end_text([&] { check_run_plan(rs, plan_stage::populations, in, {}); });
  EXPECT_EQ(text.rfind(" ERROR: the covariance of 100000 orbitals in 3 basins needs " + std::string(trim(fmt_f(cov / mb, 20, 1))) +
                           " MB of memory, more than the ",
                       0),
            0u)
      << text;
  // Before the grid the matrices are the largest part of the plan too: they are named, not the grid.
  EXPECT_EQ(run_memory_plan(rs, plan_stage::grid, in).phase, "the covariance of 100000 orbitals in 3 basins");
  rs.general.okcov = false;
  EXPECT_LT(run_memory_plan(rs, plan_stage::populations, in).bytes, 16.0 * mb);
}

// A file of 1,500 orbitals (a 0.2 MB wavefunction) under 256 MB of address space: the density
// run with pop:cov is refused before its grid (the overlaps and covariance matrices of its three
// basins take 412 MB, far more than its grid of 439875 nodes), naming the covariance, with status
// 1 and nothing allocated; without pop:cov the same run ends normally under the same limit.
TEST(MemoryLimits, CovarianceOfManyOrbitalsIsRefusedBeforeTheGrid) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  test::scratch_dir dir;
  test::write_file("many.wfn", many_orbital_wfn(1500));
  const std::vector<std::string> words = {"wfn:many.wfn", "function:rho", "sizegrid:vlow", "proc:2"};
  std::vector<std::string> cov = words;
  cov.push_back("pop:cov");
  const test::run_result refused = run_limited(RLIMIT_AS, 256 * mb, cov);
  EXPECT_EQ(refused.status, 1) << refused.out;
  const std::optional<refusal> f = find_refusal(refused.out, " ERROR: the covariance of 1500 orbitals in 3 basins needs ");
  ASSERT_TRUE(f.has_value()) << refused.out;
  const double m2 = 1500.0 * 1500.0;
  EXPECT_GE(f->plan, (4.0 * 4.0 * m2 * 8.0 + 4.0 * m2 * 16.0) / mb);
  EXPECT_LT(f->at_hand, 256.0);
  EXPECT_EQ(f->ending, "left under the address-space limit (RLIMIT_AS, ulimit -v).\n");
  EXPECT_EQ(test::read_file(".mem_stat"), "");

  const test::run_result plain = run_limited(RLIMIT_AS, 256 * mb, words);
  EXPECT_EQ(plain.status, 0) << plain.out;
  EXPECT_NE(plain.out.find(" Normal Termination.\n"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace quorvin
