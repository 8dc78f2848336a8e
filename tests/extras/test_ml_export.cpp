// The machine-learning export on a hand-written list of unassigned points: which nodes give rows,
// the columns and their names (checked with Python's csv reader, which must see the quoted basin
// labels as single fields), values against an independent evaluation of the density, the
// progress lines, the errors of the list, and rows that do not depend on the thread count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "extras/ml_export.hpp"
#include "fieldgrid/fieldgrid_test_util.hpp"
#include "fields/fields_test_util.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Dihydrogen on a 7 x 7 x 7 grid (step 0.4 bohr) centred on the bond; every node in basin 1
// except those set by the cases; two basins with labels holding commas.
void dihydrogen(run_state& s, bool density_field) {
  test::load_molecule(s, "h2");
  s.general.okrho = density_field;
  s.general.okelf = !density_field;
  const atom& a = s.general.atoms[0];
  const atom& b = s.general.atoms[1];
  const double c[3] = {0.5 * (a.xat + b.xat), 0.5 * (a.yat + b.yat), 0.5 * (a.zat + b.zat)};
  fieldgrid_test::set_grid(s, {c[0] - 1.2, c[1] - 1.2, c[2] - 1.2}, 0.4, {7, 7, 7});
  for (auto& p : s.mgrid.gr) p.code = 1;
  std::fill(s.mgrid.grf.begin(), s.mgrid.grf.end(), 0.5f);
  s.mgrid.average = 0.25;
  s.mgrid.nbas = 2;
  s.qct.bas.resize(3);
  s.qct.bas[1].name = "V(H1,H2)";
  s.qct.bas[1].xbas = c[0], s.qct.bas[1].ybas = c[1], s.qct.bas[1].zbas = c[2];
  s.qct.bas[2].name = "C(H\"1\")";
  s.general.center_mass = {c[0], c[1], c[2]};
}

// One line of the list: 1-based node number (I10) and 26 codes (I3).
std::string list_line(std::int64_t node, int first_code) {
  std::string t = fmt_i(node + 1, 10);
  for (int k = 0; k < 26; ++k) t += fmt_i(first_code + k, 3);
  return t + "\n";
}

std::string run_export(const run_state& s, const std::string& list, const std::string& out_name = "data_ML.csv") {
  test::write_file(non_assign_file, list);
  const field_context ctx(s);
  std::ostringstream out;
  console screen(out);
  data_machine_learning(ctx, s.qct, out_name, screen);
  return out.str();
}

// Rows of a CSV file as Python's csv module reads them: one line per row, fields joined by tabs.
std::vector<std::vector<std::string>> python_rows(const std::string& file) {
  test::write_file("rows.py",
                   "import csv, sys\n"
                   "for row in csv.reader(open(sys.argv[1], newline='')):\n"
                   "    print('\\t'.join(f.strip() for f in row))\n");
  const test::run_result r = test::run_program("/usr/bin/env", {"python3", "rows.py", file});
  EXPECT_EQ(r.status, 0);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : test::lines_of(r.out)) {
    std::vector<std::string> fields;
    std::size_t p = 0;
    for (std::size_t q; (q = line.find('\t', p)) != std::string::npos; p = q + 1) fields.push_back(line.substr(p, q - p));
    fields.push_back(line.substr(p));
    rows.push_back(fields);
  }
  return rows;
}

double value(const std::vector<std::string>& row, std::size_t col) { return parse_real(row.at(col)).value_or(NAN); }

TEST(MlExport, RowsColumnsAndValues) {
  test::scratch_dir dir;
  run_state s;
  dihydrogen(s, false);
  const mgrid_record& m = s.mgrid;
  const std::int64_t centre = ijk(m, 3, 3, 3), negative = ijk(m, 4, 2, 4), unassigned = ijk(m, 2, 4, 3),
                     outer = ijk(m, 1, 3, 3);
  s.mgrid.gr[static_cast<std::size_t>(negative)].code = -1;
  s.mgrid.gr[static_cast<std::size_t>(unassigned)].code = 0;
  const std::string screen = run_export(
      s, " " + fmt_i(4, 11) + "\n" + list_line(centre, 1) + list_line(unassigned, 1) + list_line(outer, 1) +
             list_line(negative, -5));
  const std::string rule = " " + std::string(61, '=') + "\n";
  EXPECT_EQ(screen, rule + "  DATA FOR MACHINE LEARNING \n" + rule + "           4\n   10% done\n   20% done\n   30% done\n   40% done\n");

  const auto rows = python_rows("data_ML.csv");
  ASSERT_EQ(rows.size(), 3u);  // header, the centre node and the node with a negative code
  const std::size_t ncol = 26 + 52 + 2 + 2 + 36 + 1;
  for (const auto& r : rows) EXPECT_EQ(r.size(), ncol);
  const std::vector<std::string>& h = rows[0];
  EXPECT_EQ(h[0], "N. Code-1");
  EXPECT_EQ(h[9], "N. Code-10");
  EXPECT_EQ(h[26], "N. RHO-1");
  EXPECT_EQ(h[52], "N.ELF-1");
  EXPECT_EQ(h[78], "Atom-dist-H1");
  EXPECT_EQ(h[80], "CP-dist-V(H1,H2)1");  // one field although the label holds a comma
  EXPECT_EQ(h[81], "CP-dist-C(H\"1\")2");
  EXPECT_EQ(h[82], "d.MC");
  EXPECT_EQ(h[ncol - 1], "Assign. code");
  // The raw header: names in 20 columns, quoted where needed.
  const std::string raw = test::lines_of(test::read_file("data_ML.csv"))[0];
  EXPECT_EQ(raw.substr(0, 42), "N. Code-1           ,N. Code-2           ,");
  EXPECT_NE(raw.find(",\"CP-dist-V(H1,H2)1   \",\"CP-dist-C(H\"\"1\"\")2    \",d.MC,"), std::string::npos);

  const std::vector<std::string>& row = rows[1];
  for (int k = 0; k < 26; ++k) EXPECT_EQ(row[static_cast<std::size_t>(k)], std::to_string(1 + k));
  EXPECT_EQ(row[ncol - 1], "1");
  EXPECT_EQ(rows[2][0], "-5");
  EXPECT_EQ(rows[2][ncol - 1], "-1");
  // The node and its first neighbour against the density computed straight from the primitives.
  const double x = grx(s.general, m, centre), y = gry(s.general, m, centre), z = grz(s.general, m, centre);
  const double ref = reference::density_at(s, {x, y, z});
  EXPECT_NEAR(value(row, 83), ref + 1e-10, 1e-9);  // "RHO"
  const std::int64_t n1 = ijk(m, 2, 2, 2);
  const double ref1 = reference::density_at(s, {grx(s.general, m, n1), gry(s.general, m, n1), grz(s.general, m, n1)});
  EXPECT_NEAR(value(row, 26), ref1 + 2e-10, 1e-9);
  const atom& a = s.general.atoms[0];
  EXPECT_NEAR(value(row, 78), std::sqrt((x - a.xat) * (x - a.xat) + (y - a.yat) * (y - a.yat) + (z - a.zat) * (z - a.zat)), 1e-9);
  EXPECT_NEAR(value(row, 80), 0.0, 1e-6);  // the node sits on the attractor of basin 1
  EXPECT_NEAR(value(row, 84), 0.25, 1e-10);  // |RHO - Moy(RHO)|
}

TEST(MlExport, DensityFieldLeavesOutBasinDistances) {
  test::scratch_dir dir;
  run_state s;
  dihydrogen(s, true);
  const std::int64_t node = ijk(s.mgrid, 2, 3, 4);
  run_export(s, " " + fmt_i(1, 11) + "\n" + list_line(node, 0));
  const auto rows = python_rows("data_ML.csv");
  ASSERT_EQ(rows.size(), 2u);
  const std::size_t ncol = 26 + 52 + 2 + 36 + 1;
  ASSERT_EQ(rows[0].size(), ncol);
  EXPECT_EQ(rows[0][80], "d.MC");
  const auto& r = rows[1];
  auto col = [&](const char* name) {
    const auto it = std::find(rows[0].begin(), rows[0].end(), name);
    return value(r, static_cast<std::size_t>(it - rows[0].begin()));
  };
  // The eigenvalues add up to the Laplacian; the kinetic energy density obeys the Weizsaecker
  // bound G >= |grad rho|^2 / (8 rho).
  EXPECT_NEAR(col("Eigen1  RHO") + col("Eigen2  RHO") + col("Eigen3  RHO"), col("Lap (RHO)"), 1e-8);
  EXPECT_LE(col("Eigen1  RHO"), col("Eigen2  RHO"));
  EXPECT_LE(col("Eigen2  RHO"), col("Eigen3  RHO"));
  EXPECT_GE(col("Kin. En. G") + 1e-9, col("Pauli Kin. E"));
  // One doubly occupied orbital: G is exactly the Weizsaecker term.
  EXPECT_NEAR(col("Kin. En. G"), col("Pauli Kin. E"), 1e-8);
  EXPECT_NEAR(col("|DRHO|") * col("|DRHO|") / col("RHO"), col("Tw"), 1e-8);
}

TEST(MlExport, EmptyListAndProgressLines) {
  test::scratch_dir dir;
  run_state s;
  dihydrogen(s, false);
  std::string screen = run_export(s, "           0\n");
  EXPECT_EQ(screen.substr(screen.size() - 13), "           0\n");
  EXPECT_EQ(test::lines_of(test::read_file("data_ML.csv")).size(), 1u);
  // 100 nodes of the outer layer: no row, a progress line every 10 nodes.
  std::string list = " " + fmt_i(100, 11) + "\n";
  for (int k = 0; k < 100; ++k) list += list_line(ijk(s.mgrid, 0, k % 7, k / 7 % 7), 1);
  screen = run_export(s, list);
  std::string expected;
  for (int p = 10; p <= 100; p += 10) expected += "  " + fmt_i(p, 3) + "% done\n";
  EXPECT_EQ(screen.substr(screen.size() - expected.size()), expected);
  EXPECT_EQ(test::lines_of(test::read_file("data_ML.csv")).size(), 1u);
}

TEST(MlExport, RowsDoNotDependOnTheThreadCount) {
  test::scratch_dir dir;
  run_state s;
  dihydrogen(s, false);
  std::string list = " " + fmt_i(27, 11) + "\n";
  for (int i = 2; i <= 4; ++i)
    for (int j = 2; j <= 4; ++j)
      for (int k = 2; k <= 4; ++k) list += list_line(ijk(s.mgrid, i, j, k), i + j + k);
  s.general.nbproc = 1;
  run_export(s, list, "one.csv");
  s.general.nbproc = 4;
  run_export(s, list, "four.csv");
  EXPECT_EQ(test::lines_of(test::read_file("one.csv")).size(), 28u);
  EXPECT_EQ(test::read_file("one.csv"), test::read_file("four.csv"));
}

TEST(MlExport, BadListsEndTheRun) {
  test::scratch_dir dir;
  run_state s;
  dihydrogen(s, false);
  const std::string node = list_line(ijk(s.mgrid, 3, 3, 3), 1);
  struct entry {
    const char* what;
    std::string list;
    std::string message;
  };
  const std::vector<entry> cases = {
      {"short", " " + fmt_i(2, 11) + "\n" + node, " ERROR: bad format in .non_assign.txt at line 3\n"},
      {"count", " abc\n", " ERROR: bad format in .non_assign.txt at line 1\n"},
      {"code", " " + fmt_i(1, 11) + "\n" + node.substr(0, 20) + "**" + node.substr(22), " ERROR: bad format in .non_assign.txt at line 2\n"},
      {"node", " " + fmt_i(1, 11) + "\n" + fmt_i(344, 10) + node.substr(10),
       " ERROR: node 344 of .non_assign.txt lies outside the grid of this run (nodes 1 to 343)\n"},
      // More listed nodes than the grid has, and a line longer than any list holds.
      {"count beyond the grid", " " + fmt_i(344, 11) + "\n" + node, " ERROR: bad format in .non_assign.txt at line 1\n"},
      {"endless line", " " + fmt_i(1, 11) + "\n" + node.substr(0, node.size() - 1) + std::string(5000, ' ') + "\n",
       " ERROR: bad format in .non_assign.txt at line 2\n"},
  };
  test::write_file("data_ML.csv", "earlier\n");
  for (const entry& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test::end_text([&] { run_export(s, c.list); }), c.message);
    EXPECT_EQ(test::read_file("data_ML.csv"), "earlier\n");
  }
  std::filesystem::remove(non_assign_file);
  const field_context ctx(s);
  std::ostringstream out;
  console screen(out);
  EXPECT_EQ(test::end_text([&] { data_machine_learning(ctx, s.qct, "data_ML.csv", screen); }),
            " ERROR: the list of unassigned points .non_assign.txt is missing (a run with nassign writes it)\n");
  // A FIFO in its place is refused at once, never waited for.
  ASSERT_EQ(::mkfifo(non_assign_file, 0600), 0);
  EXPECT_EQ(test::end_text([&] { data_machine_learning(ctx, s.qct, "data_ML.csv", screen); }),
            " ERROR: .non_assign.txt is not a regular file\n");
}

}  // namespace
}  // namespace quorvin
