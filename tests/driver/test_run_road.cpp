// The phase sequence of quorvin2, run as a user would in an empty directory: stage lines,
// timer lines, the report's end, the manifest of "data.sum", the clean-up of the side files
// and the memory log. Phases of later subsystems are not built yet; the tests assert what
// the driver itself prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "report/basin_file.hpp"
#include "support/test_support.hpp"
#include "support/wfn_text.hpp"

namespace quorvin {
namespace {

const std::string rule61 = " " + std::string(61, '=');
const std::string rule67 = " " + std::string(67, '=');

using test::lines_of;
using test::read_file;

// True when `want` appear among `lines` in this order (other lines may lie between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const std::string& w : want) {
    while (at < lines.size() && lines[at] != w) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: [" << w << "]";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines)
    if (l.rfind(head, 0) == 0) return true;
  return false;
}

// True when `s` is leading blanks, an optional minus, digits, a point and `decimals` digits.
bool fixed_point(std::string_view s, std::size_t decimals) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  s.remove_prefix(b);
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  if (dot == 0 || dot == std::string_view::npos || s.size() - dot - 1 != decimals) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != dot && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

// A timer line: the label, then a number with 3 decimals right-aligned in `width`, " s".
::testing::AssertionResult timer_line(const std::vector<std::string>& lines, const std::string& label, int width) {
  for (const std::string& l : lines) {
    if (l.rfind(label, 0) != 0 || l.size() != label.size() + static_cast<std::size_t>(width) + 2) continue;
    if (fixed_point(l.substr(label.size(), static_cast<std::size_t>(width)), 3) && l.ends_with(" s"))
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no timer line [" << label << "] of width " << width;
}

// The manifest lines of "data.sum".
std::vector<std::string> manifest() {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(read_file("data.sum")))
    if (l.rfind("OUTPUT:", 0) == 0) out.push_back(l);
  return out;
}

// A basin file holding only its first record, the grid size.
void write_basin_header(const std::string& name, std::int32_t npx, std::int32_t npy, std::int32_t npz) {
  std::ofstream out(name, std::ios::binary);
  for (std::int32_t v : {12, npx, npy, npz, 12})
    for (int b = 0; b < 4; ++b) out.put(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xff));
}

// A .wfn file of n hydrogen atoms on a square lattice, 1.4 bohr apart, one s primitive each.
std::string hydrogen_lattice_wfn(int n) {
  std::vector<test::wfn_nucleus> nuclei;
  std::vector<test::wfn_primitive> primitives;
  for (int i = 0; i < n; ++i) {
    nuclei.push_back({"H", 1.0, 1.4 * (i % 5), 1.4 * (i / 5), 0.0});
    primitives.push_back({i + 1, 1, 1.0});
  }
  // One doubly occupied orbital, the same coefficient on every primitive, normalised: the overlap
  // of two unit-exponent s primitives a distance d apart is (pi/2)^(3/2) exp(-d^2/2).
  double norm = 0.0;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const double dx = 1.4 * (i % 5 - k % 5), dy = 1.4 * (i / 5 - k / 5);
      norm += std::pow(std::acos(-1.0) / 2.0, 1.5) * std::exp(-0.5 * (dx * dx + dy * dy));
    }
  const test::wfn_orbital orbital{2.0, -0.5, std::vector<double>(static_cast<std::size_t>(n), 1.0 / std::sqrt(norm))};
  return test::wfn_text("hydrogen lattice", nuclei, primitives, {orbital}, -1.0);
}

class RunRoad : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn"); }
  test::run_result run(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }
  test::scratch_dir dir_;
};

TEST_F(RunRoad, StaleSummaryAndOutputListAreDeleted) {
  test::write_file("data.sum", "stale\nOUTPUT: old.pop MAIN_OUTPUT_FILE\n");
  test::write_file("print_results", "stale\n");
  const auto r = run({"wfn:h2o.wfn", "function:elf", "cp:o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists("print_results"));
  EXPECT_EQ(manifest(), (std::vector<std::string>{"OUTPUT: h2o_elf_cpelf.xyz CP_OUTPUT_FILE",
                                                  "OUTPUT: h2o_elf_elf.pop MAIN_OUTPUT_FILE",
                                                  "OUTPUT: h2o_elf.cube GRID_CUBE_FILE"}));
  EXPECT_EQ(read_file("data.sum").find("stale"), std::string::npos);
}

// cp:o: stages A to D, then the end; no basin or population line.
TEST_F(RunRoad, SearchOnlyRoad) {
  // Files an earlier run left under the derived names are listed in the manifest.
  test::write_file("h2o_elf_cpelf.xyz", "x\n");
  test::write_file("h2o_elf.cube", "x\n");
  const auto r = run({"wfn:h2o.wfn", "function:elf", "cp:o"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto screen = lines_of(r.out);
  std::string results = " \033[93m ==== Results are written in the output file: \033[0mh2o_elf_elf.pop";
  results.resize(results.size() + 80 - 15, ' ');
  EXPECT_TRUE(in_order(screen, {rule67, " \033[91m CRITICAL POINTS SECTION\033[0m", rule67,
                                " Threshold for critical points search:           0.75000000", rule61, results, rule61,
                                "", " \033[92m =================== Output Files ============================ \033[0m",
                                " \033[92m ============================================================= \033[0m",
                                " \033[92m ============================================================= \033[0m",
                                " Normal Termination.", ""}));
  EXPECT_TRUE(timer_line(screen, "  Grid OpenMP Walltime elapsed", 12));
  EXPECT_TRUE(timer_line(screen, " Grid OpenMP Walltime elapsed", 18));
  EXPECT_TRUE(timer_line(screen, " Critical Points OpenMP Walltime elapsed", 12));
  EXPECT_TRUE(timer_line(screen, " Total OpenMP Walltime elapsed", 12));
  for (const char* absent : {" Basin Analysis OpenMP", " Integrated Properties OpenMP", " == OFFGRID"})
    EXPECT_FALSE(has_line_starting(screen, absent)) << absent;
  EXPECT_EQ(r.out.find("BASIN ANALYSIS"), std::string::npos);
  EXPECT_EQ(r.out.find("POPULATION"), std::string::npos);

  const auto report = lines_of(read_file("h2o_elf_elf.pop"));
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0], " Quorvin2 v. 5.00 2025.");
  EXPECT_EQ(report[1].rfind(" Please report bugs via email at: ", 0), 0u);
  const std::string title = " " + std::string(19, ' ') + "CRITICAL POINTS SECTION" + std::string(25, ' ');
  EXPECT_TRUE(in_order(report, {rule67, title, rule67, " Threshold for critical points search:           0.75000000"}));
  EXPECT_TRUE(timer_line(report, "  Grid OpenMP Walltime elapsed", 12));
  EXPECT_TRUE(timer_line(report, " Grid OpenMP Walltime elapsed", 18));
  EXPECT_TRUE(timer_line(report, " Critical Points OpenMP Walltime elapsed ", 12));
  EXPECT_FALSE(has_line_starting(report, " Basin Analysis OpenMP"));
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report[report.size() - 4], " " + std::string(37, '='));
  EXPECT_TRUE(timer_line({report[report.size() - 3]}, " Total OpenMP Walltime elapsed", 12));
  EXPECT_EQ(report[report.size() - 2], "");
  EXPECT_EQ(report.back(), " Normal Termination.");

  EXPECT_EQ(manifest(), (std::vector<std::string>{"OUTPUT: h2o_elf_cpelf.xyz CP_OUTPUT_FILE",
                                                  "OUTPUT: h2o_elf_elf.pop MAIN_OUTPUT_FILE",
                                                  "OUTPUT: h2o_elf.cube GRID_CUBE_FILE"}));
}

// The report says "Normal Termination." once, on its last line, after the timers, and only once
// the run has written its last file: the VMD script, the xyz files and data.sum come before it.
TEST_F(RunRoad, ReportEndsAfterTheLastOutput) {
  const auto r = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto report = lines_of(read_file("h2o_rho_rho.pop"));
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report[report.size() - 4], " " + std::string(37, '='));
  EXPECT_TRUE(timer_line({report[report.size() - 3]}, " Total OpenMP Walltime elapsed", 12));
  EXPECT_EQ(report[report.size() - 2], "");
  EXPECT_EQ(report.back(), " Normal Termination.");
  EXPECT_EQ(std::count(report.begin(), report.end(), " Normal Termination."), 1);
  const auto ended = std::filesystem::last_write_time("h2o_rho_rho.pop");
  for (const char* output : {"data.sum", "data_rho.sum", "h2o_rho.vmd", "h2o_rho_cprho.xyz", "h2o_rho_rbas.sbf", "h2o_rho.cube"}) {
    ASSERT_TRUE(std::filesystem::exists(output)) << output;
    EXPECT_GE(ended, std::filesystem::last_write_time(output)) << output;
  }
}

// only_grid: grid and total times only; the ELF basin read-back is skipped without a file.
TEST_F(RunRoad, OnlyGridRoad) {
  const auto r = run({"wfn:h2o.wfn", "function:elf", "only_grid"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto screen = lines_of(r.out);
  EXPECT_TRUE(in_order(screen, {" Critical Point Search Disabled.", " Basin Analysis Disabled.",
                                " Population Analysis Disabled.", " Read Input File....", " Done.",
                                " Basin file h2o_elf_ebas.sbf not found: no basins are read back.", "",
                                " \033[93m =========================================== \033[0m",
                                " \033[93m ==== Population Section is skipped.\033[0m",
                                " \033[93m =========================================== \033[0m", "", rule61}));
  EXPECT_TRUE(timer_line(screen, " Grid OpenMP Walltime elapsed", 18));
  EXPECT_TRUE(timer_line(screen, " Total OpenMP Walltime elapsed", 12));
  const auto report = lines_of(read_file("h2o_elf_elf.pop"));
  for (const auto* lines : {&screen, &report}) {
    EXPECT_FALSE(has_line_starting(*lines, " Critical Points OpenMP"));
    EXPECT_FALSE(has_line_starting(*lines, " Basin Analysis OpenMP"));
    EXPECT_FALSE(has_line_starting(*lines, " Integrated Properties OpenMP"));
  }
  EXPECT_TRUE(in_order(report, {" Basin file h2o_elf_ebas.sbf not found: no basins are read back."}));
}

// The basins of an earlier run are read back only from a file of the run's grid.
TEST_F(RunRoad, BasinReadBackNeedsTheRunsGrid) {
  std::filesystem::copy_file(test::data_path("h2o/h2o_density.cube"), "h2o_density.cube");
  write_basin_header("h2o_density_rbas.sbf", 1, 1, 1);
  auto r = run({"input:h2o_density.cube", "function:rho", "only_grid"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n Basin file h2o_density_rbas.sbf holds a grid of 1 x 1 x 1 nodes, this run 100 x 78 x 87:"
                       " no basins are read back.\n"),
            std::string::npos)
      << r.out;
  // Cube input: the grid time is zero.
  EXPECT_NE(r.out.find("\n Grid OpenMP Walltime elapsed" + std::string(13, ' ') + "0.000 s\n"), std::string::npos);

  // A basin file of the cube's grid (3 atoms, one basin) is read back.
  {
    general_record g;
    g.natoms = 3;
    mgrid_record m;
    m.npx = 100;
    m.npy = 78;
    m.npz = 87;
    m.nbas = 1;
    m.gr.assign(100 * 78 * 87, grid_point{1, 0});
    qct_record q;
    q.bas.resize(2);
    writesbf_bas(g, m, q, "h2o_density_rbas.sbf");
  }
  r = run({"input:h2o_density.cube", "function:rho", "only_grid"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Basin file"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

// val: no critical points, basins or populations; the manifest is written.
TEST_F(RunRoad, PointEvaluationRoad) {
  const auto r = run({"wfn:h2o.wfn", "function:rho", "val:0.0,0.0,0.1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto screen = lines_of(r.out);
  EXPECT_TRUE(in_order(screen, {" Critical Point Search Disabled.", " Read Input File....", " Done.",
                                " \033[93m ==== Population Section is skipped.\033[0m", " Normal Termination."}));
  EXPECT_EQ(r.out.find("SECTION"), std::string::npos);
  EXPECT_EQ(r.out.find("Basin file"), std::string::npos);
  EXPECT_TRUE(timer_line(screen, " Grid OpenMP Walltime elapsed", 18));
  EXPECT_TRUE(timer_line(screen, " Total OpenMP Walltime elapsed", 12));
  EXPECT_FALSE(has_line_starting(screen, " Critical Points OpenMP"));
  EXPECT_FALSE(has_line_starting(screen, " Basin Analysis OpenMP"));
  EXPECT_EQ(manifest(), std::vector<std::string>{"OUTPUT: h2o_rho_rho.pop MAIN_OUTPUT_FILE"});
}

// function:cvb: critical points only, and no manifest line.
TEST_F(RunRoad, CoreValenceBifurcationRoad) {
  const auto r = run({"wfn:h2o.wfn", "function:cvb"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto screen = lines_of(r.out);
  EXPECT_TRUE(in_order(screen, {" Basin Analysis Disabled.", " Population Analysis Disabled.",
                                " \033[91m CRITICAL POINTS SECTION\033[0m", " Normal Termination."}));
  EXPECT_TRUE(timer_line(screen, " Critical Points OpenMP Walltime elapsed", 12));
  EXPECT_FALSE(has_line_starting(screen, " Basin Analysis OpenMP"));
  EXPECT_TRUE(manifest().empty());
}

// quiet: the progress bar over the stages, the results line and "Normal Termination." only.
TEST_F(RunRoad, QuietRoad) {
  const auto r = run({"wfn:h2o.wfn", "function:rho", "quiet"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto bar = [](int step) {
    const int done = 50 * step / 8;
    return " " + std::string(static_cast<std::size_t>(done), '=') + std::string(static_cast<std::size_t>(50 - done), '-') +
           "    |" + fmt_f(100.0 * step / 8, 7, 2) + " % done\r";
  };
  std::string results = " \033[93m ==== Results are written in the output file: \033[0mh2o_rho_rho.pop";
  results.resize(results.size() + 80 - 15, ' ');
  const std::string expected = " Quorvin2 v. 5.00 2025.\n Operating System:linux\n" + bar(0) + bar(1) + bar(2) +
                               bar(3) + bar(4) + bar(6) + results + "\n" + bar(7) + " Normal Termination.\n" + bar(8) +
                               "\n\n";
  EXPECT_EQ(r.out, expected);
  // The report holds every timer line.
  const auto report = lines_of(read_file("h2o_rho_rho.pop"));
  EXPECT_TRUE(timer_line(report, " Grid OpenMP Walltime elapsed", 18));
  EXPECT_TRUE(timer_line(report, " Critical Points OpenMP Walltime elapsed ", 12));
  EXPECT_TRUE(timer_line(report, " Basin Analysis OpenMP Walltime elapsed", 12));
  EXPECT_TRUE(timer_line(report, " Integrated Properties OpenMP Walltime elapsed", 12));
  EXPECT_TRUE(timer_line(report, " Total OpenMP Walltime elapsed", 12));
}

// NCI: the lambda scale on the screen (also in quiet runs) and in the report.
TEST_F(RunRoad, NciScaleLine) {
  const auto r = run({"wfn:h2o.wfn", "function:nci", "lambda_min:-0.03", "quiet"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string scale = " USED LAMBDA SCALE : [-0.030, 0.050]";
  EXPECT_NE(r.out.find("\r" + scale + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(in_order(lines_of(read_file("h2o_nci_nci.pop")), {scale, " " + std::string(45, '=')}));

  // The output list names the gnuplot script in its 80-column name field.
  const auto loud = run({"wfn:h2o.wfn", "function:nci", "sizegrid:vlow"});
  ASSERT_EQ(loud.status, 0) << loud.out;
  std::string script = "h2o_nci.gnu";
  script.resize(80, ' ');
  EXPECT_TRUE(in_order(lines_of(loud.out), {" \033[92m =================== Output Files ============================ \033[0m",
                                            " \033[92m === NCI Gnuplot Script: \033[0m" + script}))
      << loud.out;
}

// A field whose basins need the critical-point list stops without it (no search with cp:n
// and no list of an earlier run), also in quiet runs.
TEST_F(RunRoad, MissingCriticalPointList) {
  for (const char* extra : {"proc:2", "quiet"}) {
    SCOPED_TRACE(extra);
    const auto r = run({"wfn:h2o.wfn", "function:elf", "cp:n", extra});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(" ERROR. CRITICAL POINTS FILE: h2o_elf_cpelf.xyz NOT FOUND.\n")) << r.out;
    EXPECT_FALSE(has_line_starting(lines_of(read_file("h2o_elf_elf.pop")), " Normal Termination."));
  }
}

TEST_F(RunRoad, BasinStageLines) {
  const auto r = run({"wfn:h2o.wfn", "function:rho", "mode:vlow"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(in_order(lines_of(r.out), {" Automatic mode enabled:vlow  ", rule67, " \033[91m BASIN ANALYSIS SECTION\033[0m",
                                         rule67, " Threshold for basin analysis:" + std::string(15, ' ') + "0.00999999977648",
                                         " == ONGRID ASSIGNMENT ====", rule67,
                                         " \033[91m POPULATION ANALYSIS SECTION\033[0m", rule67}));
  const auto report = lines_of(read_file("h2o_rho_rho.pop"));
  EXPECT_TRUE(in_order(report, {rule67, " " + std::string(19, ' ') + "BASIN ANALYSIS SECTION" + std::string(26, ' '), rule67,
                                " Threshold for basin analysis:" + std::string(15, ' ') + "0.00999999977648", rule67,
                                " " + std::string(19, ' ') + "POPULATION ANALYSIS SECTION" + std::string(21, ' ')}));
}

// From 25 atoms on the populations switch to numerical integration, unless int: is given.
TEST_F(RunRoad, NumericalIntegrationFrom25Atoms) {
  struct atoms_case {
    int n;
    std::vector<std::string> extra;
    bool switched;
  };
  const std::vector<atoms_case> cases = {{25, {}, true}, {24, {}, false}, {25, {"int:analytical"}, false}};
  for (const atoms_case& c : cases) {
    SCOPED_TRACE(c.n);
    test::write_file("h.wfn", hydrogen_lattice_wfn(c.n));
    std::vector<std::string> args = {"wfn:h.wfn", "function:rho", "sizegrid:vlow", "sizebox:low"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string notice = " Automatic Switch to Numerical Integration.";
    EXPECT_EQ(has_line_starting(lines_of(r.out), notice), c.switched);
    EXPECT_EQ(has_line_starting(lines_of(read_file("h_rho_rho.pop")), notice), c.switched);
  }
}

// ".mem_stat" is emptied at the start; its totals follow the allocations and releases, and
// the grid arrays released at the end bring the total back to zero.
TEST_F(RunRoad, MemoryLog) {
  test::write_file(".mem_stat", "(old)               Allocated(MB). 1.00   / Total Mem(MB):1.00        \n");
  const auto r = run({"wfn:h2o.wfn", "function:elf", "cp:o"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto log = lines_of(read_file(".mem_stat"));
  ASSERT_FALSE(log.empty());
  double total = 0.0, allocated = 0.0, released = 0.0;
  std::vector<std::string> allocs, releases;
  const std::string alloc_text = " Allocated(MB). ", release_text = " Deallocated(MB). ", total_text = "/ Total Mem(MB):";
  for (const std::string& l : log) {
    SCOPED_TRACE(l);
    // "(name)", blanks up to column 19, the event text from column 20, the size and the total,
    // each left-justified in its field.
    const std::size_t close = l.find(')');
    ASSERT_TRUE(l.size() > 19 && l[0] == '(' && close < 19);
    EXPECT_EQ(l.find_first_not_of(' ', close + 1), 20u);  // the event text starts with its blank
    const bool alloc = l.compare(19, alloc_text.size(), alloc_text) == 0;
    const std::size_t size_at = 19 + (alloc ? alloc_text : release_text).size();
    ASSERT_TRUE(alloc || l.compare(19, release_text.size(), release_text) == 0);
    const std::size_t total_at = l.find(total_text);
    ASSERT_NE(total_at, std::string::npos);
    std::string size_field = l.substr(size_at, total_at - size_at), total_field = l.substr(total_at + total_text.size());
    EXPECT_EQ(size_field.size(), 7u);    // F7.2
    EXPECT_EQ(total_field.size(), 12u);  // F12.2
    size_field.erase(size_field.find_last_not_of(' ') + 1);
    total_field.erase(total_field.find_last_not_of(' ') + 1);
    ASSERT_TRUE(fixed_point(size_field, 2) && fixed_point(total_field, 2));
    const double size = std::stod(size_field);
    (alloc ? allocated : released) += size;
    (alloc ? allocs : releases).push_back(l.substr(1, close - 1));
    total += size;
    EXPECT_NEAR(std::stod(total_field), total, 0.011);
  }
  EXPECT_NEAR(allocated + released, 0.0, 0.011);  // releases are negative
  EXPECT_EQ(log.back().substr(log.back().find("Total Mem(MB):") + 14, 5), "0.00 ");
  std::sort(allocs.begin(), allocs.end());
  std::sort(releases.begin(), releases.end());
  EXPECT_EQ(allocs, releases);
  EXPECT_EQ(allocs, (std::vector<std::string>{"gd2pmux", "gd2pmuy", "gd2pmuz", "gdpmux", "gdpmuy", "gdpmuz",
                                              "gpmux", "gpmuy", "gpmuz", "gr", "grf", "grho", "ix", "iy", "iz",
                                              "keep_count"}));
}

// The fast wavefunction mode ends inside the load, through the report writers the driver
// hands over; water has 10 electrons (also when only_grid skips the reporting overlap).
TEST_F(RunRoad, WavefunctionOnlyRunEndsInTheLoad) {
  for (const char* extra : {"proc:1", "only_grid"}) {
    SCOPED_TRACE(extra);
    const auto r = run({"wfn:h2o.wfn", "function:fwv", extra});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read_file("data.sum").find("TOTAL_CHARGE       10.00000\n"), std::string::npos);
    EXPECT_TRUE(read_file("h2o_rho_rho.pop").ends_with("Normal Termination.\n"));
    EXPECT_EQ(r.out.find("SECTION"), std::string::npos);
  }
}

// A report name that would replace the wavefunction is refused before any file is written.
TEST_F(RunRoad, OutputNameThatWouldReplaceTheInput) {
  const std::string before = read_file("h2o.wfn");
  const auto r = run({"wfn:h2o.wfn", "function:elf", "output:./h2o.wfn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(" ERROR: file name conflict: ./h2o.wfn would be both the report and the wavefunction "
                              "input.\n Choose other names with molecule: or output:.\n"))
      << r.out;
  EXPECT_EQ(read_file("h2o.wfn"), before);
  EXPECT_FALSE(std::filesystem::exists(".mem_stat"));
}

}  // namespace
}  // namespace quorvin
