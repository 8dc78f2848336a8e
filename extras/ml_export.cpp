// The machine-learning descriptor export.
#include "extras/ml_export.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "fields/field_dispatch.hpp"
#include "fields/mep_point.hpp"
#include "grid/grid_model.hpp"
#include "numerics/centres.hpp"
#include "numerics/eigen_solver.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Exports a table of local descriptors for the grid nodes that an earlier list names as
// unassigned. data_machine_learning checks the grid, reads the list with read_non_assign, writes
// the line from ml_header, then computes rows in parallel batches and writes each batch in list
// order. A row takes its neighbour codes from the list, its real values from row_values and its
// last column from the current grid. Header and rows are built separately and matched by position
// only, so a change of columns must be made in both. Threads share the grid and context, but each
// has its own workspace and value buffer.
constexpr int nneigh = 26;

// The 36 descriptor names, in column order.
constexpr std::array<const char*, 36> descriptor_names = {
    "d.MC",        "RHO",         "|RHO - Moy(RHO)|", "RHO/N",          "ELF",        "NCI",
    "MESP",        "MESP/RHO",    "MESP Nuc.",        "MESP Elec.",     "Dx RHO",     "Dy RHO",
    "Dz RHO",      "|DRHO|",      "Eigen1  RHO",      "Eigen2  RHO",    "Eigen3  RHO", "Lap (RHO)",
    "Ellipcity",   "RH/Lap",      "-x*RHO",           "-y*RHO",         "-z*RHO",     "|x2+y2+z2|*RHO",
    "Charge Pot.", "Kin. En. G",  "Pauli Kin. E",     "Tw",             "G - 1/4 Lap(RHO)", "Pauli force",
    "Pot. En. V",  "Tot. En. H ", "H/RHO",            "|V|/G",          "|V|/(2*G)",  "Loc. T"};

// A column name: prefix, the number left-aligned in 3 columns (wider when it needs more), the
// whole blank-padded or cut to 20 characters.
std::string column_name(std::string_view prefix, std::string_view middle, long long number) {
  std::string num = fmt_i(number, 0);
  if (num.size() < 3) num.resize(3, ' ');
  std::string name = std::string(prefix) + std::string(middle) + num;
  // The cut falls on the end, so a long label loses its number first: "CP-dist-" takes 8
  // characters, and a label of 12 or more leaves no room for the number.
  name.resize(20, ' ');
  return name;
}

double distance(double x, double y, double z, double a, double b, double c) {
  return std::sqrt((x - a) * (x - a) + (y - b) * (y - b) + (z - c) * (z - c));
}

// Because this never returns, callers may dereference their optionals right after the check that
// calls it.
[[noreturn]] void bad_list(const std::string& name, long line) {
  fail_input(" ERROR: bad format in " + name + " at line " + fmt_i(line, 0) + "\n", name, line);
}

// Everything one row needs besides the point evaluators, fixed for the whole export.
struct row_setup {
  const field_context& ctx;
  const qct_record& qct;
  double electrons = 0.0;   // N of numerical_charge
  int natoms = 0, nbas = 0;
  // Must agree with the okrho test in ml_header, or the descriptor columns shift under the wrong
  // names.
  bool basin_columns = true;
};

// The real values of the row of node n (0-based), in column order, into `v`.
void row_values(const row_setup& s, point_workspace& ws, std::int64_t n, std::vector<double>& v) {
  const field_context& ctx = s.ctx;
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  const double x = grx(g, m, n), y = gry(g, m, n), z = grz(g, m, n);
  v.clear();

  // Neighbour densities and ELF values.
  const std::array<std::int64_t, 3> c = {m.ix[static_cast<std::size_t>(n)], m.iy[static_cast<std::size_t>(n)],
                                         m.iz[static_cast<std::size_t>(n)]};
  // Densities fill entries 0 to 25 and ELF values 26 to 51, the order of the "N. RHO-" and
  // "N.ELF-" columns.
  std::array<double, 2 * nneigh> near{};
  for (int k = 0; k < nneigh; ++k) {
    // The shifted indices are not range-checked here; the caller must have kept nodes near the
    // faces out.
    const std::int64_t nn = ijk(m, c[0] + general_record::nearx[k], c[1] + general_record::neary[k],
                                c[2] + general_record::nearz[k]);
    const double px = grx(g, m, nn), py = gry(g, m, nn), pz = grz(g, m, nn);
    near[k] = rho(ctx, ws, px, py, pz) + 1e-10;
    near[nneigh + k] = felf(ctx, ws, px, py, pz) + 1e-10;
  }
  v.insert(v.end(), near.begin(), near.end());
  for (int a = 0; a < s.natoms; ++a) {
    const atom& at = g.atoms[static_cast<std::size_t>(a)];
    v.push_back(distance(x, y, z, at.xat, at.yat, at.zat));
  }
  if (s.basin_columns)
    for (int b = 1; b <= s.nbas; ++b) {
      // Basins are counted from 1, so entry 0 of the array is passed over, as in ml_header.
      const basin& bs = s.qct.bas[static_cast<std::size_t>(b)];
      v.push_back(distance(x, y, z, bs.xbas, bs.ybas, bs.zbas));
    }

  // Local descriptors at the node.
  const double deviation = std::fabs(static_cast<double>(m.grf[static_cast<std::size_t>(n)]) - m.average);
  // The small shift keeps the later divisions by r finite where the density vanishes, and every
  // descriptor built on r carries it.
  const double r = rho(ctx, ws, x, y, z) + 1e-10;
  const double elf = felf(ctx, ws, x, y, z);
  mat3 h{};
  vec3 unused{};
  if (g.okrho && !g.okrho2)
    eval_hessian(ctx, ws, x, y, z, h, unused);
  else
    eval_hessian_rho(ctx, ws, x, y, z, h, unused);
  // The gradient comes from here whichever Hessian branch ran; the vector filled by those calls is
  // discarded.
  const vec3 gr = gradient_rhov(ctx, ws, x, y, z);
  const double gn2 = gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2];
  const double gn = std::sqrt(gn2);
  double hc[9], d[9], vec[9];
  // Works on a flat copy so that h stays available for the trace and the Pauli force. The matrix
  // is symmetric, so row or column order makes no difference.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) hc[i + 3 * j] = h[i][j];
  diasym(hc, d, vec, 3);
  // The eigenvalues are read from the diagonal of the 3 by 3 result, at flat positions 0, 4 and 8.
  const double l1 = d[0], l2 = d[4], l3 = d[8];
  const double lap = h[0][0] + h[1][1] + h[2][2] + 1e-10;
  double charge_pot = 0.0;
  for (int a = 0; a < s.natoms; ++a) {
    const atom& at = g.atoms[static_cast<std::size_t>(a)];
    const double da = distance(x, y, z, at.xat, at.yat, at.zat);
    // The term under the root bounds the divisor at 1e-5 when the node sits on a nucleus, so the
    // sum stays finite.
    charge_pot += (r - at.z) / std::sqrt(da * da + 1e-10);
  }
  double G = fg(ctx, ws, x, y, z);
  if (g.okelf) {
    // The kinetic energy density rebuilt from the ELF (an ELF of 1 gives the Weizsaecker term).
    const double e = felfv(ctx, ws, x, y, z);
    // With an ELF of 0.5 the root is 1 and G is cf r^(5/3) plus the gradient term. The max keeps
    // the root real when the ELF reaches or slightly exceeds 1, and the 1e-10 keeps an ELF of 0
    // finite.
    G = cf * std::pow(r, 5.0 / 3.0) * std::sqrt(std::max(0.0, 1.0 / (e + 1e-10) - 1.0)) + gn2 / (8.0 * r);
  }
  // Local virial relation, V = lap/4 - 2G. With lap = -0.8 and G = 0.1, V is -0.4 and the total
  // energy density E is -0.3.
  const double V = lap / 4.0 + 1e-10 - 2.0 * G;
  const double E = G + 1e-10 + V;
  // Pauli force: differences of G along each axis minus the Weizsaecker part
  // (2 (h g)_c rho / |g| - g_c) |g| / (8 rho^2), written without the division by |g|.
  double f2 = 0.0;
  // Each axis costs two more evaluations of fg. The factor 500 equals 1/(2 hh) only for hh =
  // 0.001, so the step and the factor must change together.
  for (int a = 0; a < 3; ++a) {
    double p[3] = {x, y, z}, q[3] = {x, y, z};
    p[a] += hh;
    q[a] -= hh;
    const double hg = h[a][0] * gr[0] + h[a][1] * gr[1] + h[a][2] * gr[2];
    const double fa = (fg(ctx, ws, p[0], p[1], p[2]) - fg(ctx, ws, q[0], q[1], q[2])) * 500.0 -
                      (2.0 * hg * r - gr[a] * gn) / (8.0 * r * r);
    f2 += fa * fa;
  }
  const double nci = gn / (6.187335452560271 * r * std::cbrt(r));
  const mep_value mep = mep_wfn(ctx, x, y, z);
  const double dmc = distance(x, y, z, g.center_mass[0], g.center_mass[1], g.center_mass[2]);

  // Entry k belongs under descriptor_names[k]. A missing initialiser would compile and leave a
  // zero in the last column, with the values after the gap under wrong names.
  const double descriptors[36] = {dmc,
                                  r,
                                  deviation,
                                  r / (s.electrons + 1e-10),
                                  elf,
                                  nci,
                                  mep.total,
                                  mep.total / r,
                                  mep.nuclear,
                                  mep.electronic,
                                  gr[0],
                                  gr[1],
                                  gr[2],
                                  gn,
                                  l1,
                                  l2,
                                  l3,
                                  lap,
                                  l1 / (l2 + 1e-10) - 1.0,
                                  r / lap,
                                  -r * x,
                                  -r * y,
                                  -r * z,
                                  r * std::sqrt(x * x + y * y + z * z),
                                  charge_pot,
                                  G,
                                  gn2 / (8.0 * r),
                                  gn2 / r + 1e-10,
                                  G - lap / 4.0,
                                  std::sqrt(f2),
                                  V,
                                  E,
                                  E / r,
                                  std::fabs(V) / G,
                                  std::fabs(V) / (2.0 * G),
                                  2.0 * G / (3.0 * r)};
  v.insert(v.end(), std::begin(descriptors), std::end(descriptors));
}

}  // namespace

unassigned_list read_non_assign(const std::string& name, std::int64_t npxyz) {
  input_file file(name);
  if (file.kind() == input_kind::missing)
    fail_input(" ERROR: the list of unassigned points " + name + " is missing (a run with nassign writes it)\n", name);
  if (file.kind() == input_kind::not_regular) fail_input(not_regular_file_text(name), name);
  std::FILE* const f = file.release_stream();
  if (!f) fail_input(" ERROR: the list of unassigned points " + name + " cannot be read\n", name);
  // release_stream hands over the handle, so this guard has to close it on every way out.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
  // A line holds the node (10 columns) and 26 codes; no writer makes it longer than this.
  constexpr std::size_t max_line = 1024;
  std::string line;
  bool cut = false;
  long number = 1;
  if (!read_line_capped(f, line, max_line, &cut) || cut) bad_list(name, number);
  // Bounding the count by the grid size also bounds the loop and the memory of the list.
  const std::optional<long long> count = parse_int(trim(line));
  // Every node of the grid is listed once at most.
  if (!count || *count < 0 || *count > npxyz) bad_list(name, number);
  unassigned_list list;
  for (long long s = 0; s < *count; ++s) {
    ++number;
    if (!read_line_capped(f, line, max_line, &cut) || cut) bad_list(name, number);
    const std::optional<long long> node = read_fixed_int(column(line, 0, 10));
    // A blank field is refused explicitly, whatever number read_fixed_int would make of it.
    if (!node || trim(column(line, 0, 10)).empty()) bad_list(name, number);
    if (*node < 1 || *node > npxyz)
      fail_input(" ERROR: node " + fmt_i(*node, 0) + " of " + name + " lies outside the grid of this run (nodes 1 to " +
                     fmt_i(npxyz, 0) + ")\n",
                 name, number);
    std::array<int, 26> codes{};
    // Code fields of 3 columns, or wider in a list whose codes need more (the same width on
    // every line of the file).
    const std::size_t body = line.size() > 10 ? line.size() - 10 : 0;
    // The standard body is 26 x 3 = 78 characters. A body of 104 gives a width of 4, while one of
    // 80 is no multiple of 26 and is read with width 3.
    const std::size_t width = body > 3 * codes.size() && body % codes.size() == 0 ? body / codes.size() : 3;
    for (std::size_t k = 0; k < codes.size(); ++k) {
      const std::string field = column(line, 10 + width * k, width);
      const std::optional<long long> code = read_fixed_int(field);
      if (!code || trim(field).empty()) bad_list(name, number);
      codes[k] = static_cast<int>(*code);
    }
    // Both vectors grow together, so one index serves for a node and its codes; the node becomes
    // 0-based here.
    list.nodes.push_back(*node - 1);
    list.codes.push_back(codes);
  }
  return list;
}

std::string csv_field(std::string_view text) {
  // For example V(C1,H2) becomes "V(C1,H2)", and a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string q = "\"";
  for (char ch : text) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + "\"";
}

std::string ml_header(const field_context& ctx, const qct_record& qct) {
  const general_record& g = ctx.general;
  std::string t;
  for (const char* prefix : {"N. Code-", "N. RHO-", "N.ELF-"})
    for (int k = 1; k <= nneigh; ++k) t += csv_field(column_name(prefix, "", k)) + ",";
  // The same clamp is applied for the rows, so a count that disagrees with the array neither reads
  // past it nor separates header from data.
  const int natoms = std::min(std::max(g.natoms, 0), static_cast<int>(g.atoms.size()));
  for (int a = 0; a < natoms; ++a)
    t += csv_field(column_name("Atom-dist-", trim(g.atoms[static_cast<std::size_t>(a)].name), a + 1)) + ",";
  if (!g.okrho) {
    // With an empty basin array the bound is -1 and the loop adds no column.
    const int nbas = std::min(std::max(ctx.mgrid.nbas, 0), static_cast<int>(qct.bas.size()) - 1);
    for (int b = 1; b <= nbas; ++b)
      t += csv_field(column_name("CP-dist-", trim(qct.bas[static_cast<std::size_t>(b)].name), b)) + ",";
  }
  for (const char* name : descriptor_names) t += csv_field(name) + ",";
  return t + "Assign. code\n";
}

void data_machine_learning(const field_context& ctx, const qct_record& qct, const std::string& namefile,
                           console& screen) {
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  const std::string rule = " " + std::string(61, '=') + "\n";
  screen.always(rule + "  DATA FOR MACHINE LEARNING \n" + rule);
  // The cast comes before the product: 2000 nodes on each axis give 8e9, too many for 32 bits.
  const std::int64_t npxyz = static_cast<std::int64_t>(m.npx) * m.npy * m.npz;
  if (static_cast<std::int64_t>(m.gr.size()) < npxyz || static_cast<std::int64_t>(m.grf.size()) < npxyz ||
      static_cast<std::int64_t>(m.ix.size()) < npxyz)
    fail(" ERROR: the grid of the run is not complete: " + namefile + " not written\n");
  // Read before the output is opened, so a bad list ends the run first.
  const unassigned_list list = read_non_assign(non_assign_file, npxyz);
  const std::int64_t n = static_cast<std::int64_t>(list.nodes.size());
  screen.say(" " + fmt_i(n, 11) + "\n");

  row_setup setup{ctx, qct};
  setup.electrons = numerical_charge(g, m);
  setup.natoms = std::min(std::max(g.natoms, 0), static_cast<int>(g.atoms.size()));
  setup.nbas = std::min(std::max(m.nbas, 0), static_cast<int>(qct.bas.size()) - 1);
  setup.basin_columns = !g.okrho;

  output_file out;
  out.open(namefile, export_failure_texts());
  out.write_or_fail(ml_header(ctx, qct));

  // Rows between two progress lines are computed in parallel and written in list order.
  auto interior = [&m](std::int64_t node) {
    const auto u = static_cast<std::size_t>(node);
    // Indices count from 0: with npx = 10, nodes 2 to 7 pass and 0, 1, 8 and 9 do not.
    return m.ix[u] >= 2 && m.ix[u] <= m.npx - 3 && m.iy[u] >= 2 && m.iy[u] <= m.npy - 3 && m.iz[u] >= 2 &&
           m.iz[u] <= m.npz - 3 && m.gr[u].code != 0;
  };
  const int threads = std::max(1, g.nbproc);
  std::vector<std::string> rows;
  std::vector<point_workspace> spaces;
  spaces.reserve(static_cast<std::size_t>(threads));
  // One workspace per thread, since the point evaluators are handed it as working storage and must
  // not share it.
  for (int t = 0; t < threads; ++t) spaces.emplace_back(ctx);
  std::vector<std::vector<double>> values(static_cast<std::size_t>(threads));
  int percent = 10;
  std::int64_t s = 0;
  while (s < n) {
    // The progress line of the 1-based node s + 1, then the rows up to the next one.
    std::int64_t next = s + 1;
    // With n = 50 the first batch holds 4 rows; node 5 then prints 10% and starts the batch of
    // nodes 5 to 9. For n below 10 the limit can be 0, and each batch still advances by one row.
    if (s + 1 >= percent * n / 100) {
      screen.say("  " + fmt_i(percent, 3) + "% done\n");
      percent += 10;
    }
    while (next < n && next + 1 < percent * n / 100) ++next;
    // Cleared for every batch, so a node that is skipped leaves an empty string and adds nothing
    // to the file.
    rows.assign(static_cast<std::size_t>(next - s), std::string());
    parallel_failure failure;
#pragma omp parallel for num_threads(threads) schedule(dynamic)
    for (std::int64_t k = s; k < next; ++k) {
      // An exception must not leave an OpenMP loop body, so it is held here and raised again after
      // the loop.
      failure.run([&] {
        const std::int64_t node = list.nodes[static_cast<std::size_t>(k)];
        // Returns from the lambda only: this node is skipped and the loop goes on.
        if (!interior(node)) return;
        const auto t = static_cast<std::size_t>(omp_get_thread_num());
        row_values(setup, spaces[t], node, values[t]);
        std::string& row = rows[static_cast<std::size_t>(k - s)];
        for (int code : list.codes[static_cast<std::size_t>(k)]) row += fmt_i(code, 3) + ",";
        for (double v : values[t]) row += fmt_f(v, 25, 10) + ",";
        row += fmt_i(m.gr[static_cast<std::size_t>(node)].code, 3) + "\n";
      });
    }
    // Comes before the writes, so no row of a failed batch reaches the output.
    failure.rethrow();
    for (const std::string& row : rows) out.write_or_fail(row);
    s = next;
  }
  out.commit_or_fail();
}

}  // namespace quorvin
