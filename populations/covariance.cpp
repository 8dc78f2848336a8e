// Covariance analysis and the localisation-delocalisation file (see covariance.hpp).
#include "populations/covariance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "numerics/text.hpp"
#include "populations/basin_groups.hpp"
#include "populations/ring_analysis.hpp"
#include "report/output_names.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Ties the reader's line counts to the writer's format "(20f15.7)"; changing one without the other
// makes written files unreadable.
constexpr int values_per_line = 20;


// A line of 0 or less means that the complaint concerns the file as a whole, and the message then
// leaves the line number out.
[[noreturn]] void bad_ldm_file(const std::string& name, long line, const std::string& why) {
  fail_input(" ERROR: the localisation-delocalisation file " + name + " cannot be read back: " + why +
                 (line > 0 ? " (line " + std::to_string(line) + ")" : std::string()) + ".\n",
             name, line);
}

bool same_symbol(std::string_view a, std::string_view b) { return to_upper(trim(a)) == to_upper(trim(b)); }

}  // namespace

std::vector<int> spin_pair_weights(const wfn_record& w) {
  const int nmol = std::min(w.nmol, static_cast<int>(w.mos.size()));
  // The row stride is this nmol, the smaller of the declared count and the orbitals present.
  // Callers must index the table with the same number.
  std::vector<int> n(static_cast<std::size_t>(std::max(nmol, 0)) * std::max(nmol, 0));
  for (int k = 0; k < nmol; ++k)
    for (int l = 0; l < nmol; ++l) {
      const mo& a = w.mos[static_cast<std::size_t>(k)];
      const mo& b = w.mos[static_cast<std::size_t>(l)];
      const float v = a.alfa * b.alfa + a.beta * b.beta;
      // Two orbitals with alfa = beta = 1 give 2, two with alfa = 1 and beta = 0 give 1, and one
      // of each spin gives 0. Fractional occupations are rounded too: 0.5 * 0.5 + 0.5 * 0.5 = 0.5
      // does not survive as 0.5.
      n[static_cast<std::size_t>(k) * nmol + l] = static_cast<int>(std::lround(v));
    }
  return n;
}

basin_matrix_t exchange_pair_matrix(const wfn_record& w, const orbital_overlaps& s, int nbas, int nthreads) {
  // Asking for more basins than the overlaps hold shrinks the result, so callers that need a fixed
  // size must check s.nbas first.
  nbas = std::clamp(nbas, 0, s.nbas);
  basin_matrix_t f(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(nbas) + 1, 0.0));
  const int nmol = std::min(s.nmol, std::min(w.nmol, static_cast<int>(w.mos.size())));
  if (nmol <= 0 || nbas < 1) return f;
  const std::vector<int> n = spin_pair_weights(w);
  // The weight table may be wider than the nmol used here, when the overlaps cover fewer orbitals.
  // With 10 orbitals in the table and 8 in the overlaps, weight (1, 0) is at 10, while element (1,
  // 0) of a block is at 8.
  const std::size_t nw = static_cast<std::size_t>(std::min(w.nmol, static_cast<int>(w.mos.size())));
  const std::size_t len = static_cast<std::size_t>(nmol) * nmol;
  // W(A) = n o S(A) element by element; F(A, B) = Re <W(A), S(B)>, a Gram matrix of the basins.
  std::vector<double> wr(static_cast<std::size_t>(nbas + 1) * len), wi(wr.size()), sr(wr.size()), si(wr.size());
  for (int a = 1; a <= nbas; ++a)
    for (int k = 0; k < nmol; ++k)
      for (int l = 0; l < nmol; ++l) {
        const std::complex<double> v = s(a, k, l);
        const std::size_t e = static_cast<std::size_t>(a) * len + static_cast<std::size_t>(k) * nmol + l;
        // The weight goes onto one factor alone; putting it on both copies would square it.
        const double nkl = n[static_cast<std::size_t>(k) * nw + static_cast<std::size_t>(l)];
        sr[e] = v.real();
        si[e] = v.imag();
        wr[e] = nkl * v.real();
        wi[e] = nkl * v.imag();
      }
#pragma omp parallel for num_threads(std::max(1, nthreads)) schedule(dynamic, 1)
  // Each thread writes just the row of its own basin a and reads the shared arrays, so no locking
  // is needed and an entry does not depend on how rows are dealt out.
  for (int a = 1; a <= nbas; ++a) {
    const double* ar = wr.data() + static_cast<std::size_t>(a) * len;
    const double* ai = wi.data() + static_cast<std::size_t>(a) * len;
    for (int b = 1; b <= nbas; ++b) {
      const double* br = sr.data() + static_cast<std::size_t>(b) * len;
      const double* bi = si.data() + static_cast<std::size_t>(b) * len;
      double sum = 0.0;
#pragma omp simd reduction(+ : sum)
      // Adding the products of the real parts and of the imaginary parts gives the real part of
      // S(A) times conj(S(B)), without forming complex numbers.
      for (std::size_t e = 0; e < len; ++e) sum += ar[e] * br[e] + ai[e] * bi[e];
      // The absolute value is taken after the whole sum, so terms of opposite sign still cancel.
      // It also keeps the entries non-negative, which read_ldm_file insists on.
      f[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = std::fabs(sum);
    }
  }
  // F is symmetric; its two rounded halves are made equal.
  for (int a = 1; a <= nbas; ++a)
    for (int b = a + 1; b <= nbas; ++b) {
      double& x = f[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
      double& y = f[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)];
      // The weight sits on A's factor in one half and on B's in the other, so their last digits
      // can differ. The diagonal is not touched.
      x = y = 0.5 * (x + y);
    }
  return f;
}

void write_ldm_file(const std::string& name, const std::vector<basin>& bas, const basin_matrix_t& f, int nbas) {
  std::string text;
  for (int i = 1; i <= nbas; ++i) {
    const basin& b = bas[static_cast<std::size_t>(i)];
    // Cutting and then padding fixes the label at 16 characters, so the numbers start in the same
    // column for short and long names.
    std::string label = b.name.substr(0, std::min<std::size_t>(b.name.size(), 16));
    label.resize(16, ' ');
    text += label + fmt_f(b.pop, 15, 7) + fmt_f(static_cast<double>(b.z), 15, 7) + "\n";
  }
  const layout row("(20f15.7)");
  // The offset of 1 skips the unused column 0. Each call formats one basin's row, which may take
  // several lines.
  for (int i = 1; i <= nbas; ++i) row.format_reals_to(text, f[static_cast<std::size_t>(i)].data() + 1, static_cast<std::size_t>(nbas));
  write_output_file(name, text, "file");
}

ldm_contents read_ldm_file(const std::string& name, const general_record& g) {
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  // Integer division rounded up: 45 atoms give (45 + 19) / 20 = 3 lines per row, and so 45 + 45 *
  // 3 = 180 lines expected in all.
  const long rows_per_basin = (std::max(natoms, 0) + values_per_line - 1) / values_per_line;
  const long expected = natoms + natoms * rows_per_basin;
  // A line holds at most 20 values of 15 columns: a larger file is not loaded.
  const std::uint64_t max_bytes = 4096 + static_cast<std::uint64_t>(std::max(expected, 0L)) * 512;
  std::string text;
  switch (read_input_file(name, text, max_bytes)) {
    case read_status::ok: break;
    case read_status::not_regular: fail_input(not_regular_file_text(name), name);
    case read_status::too_large:
      bad_ldm_file(name, 0, "it is larger than " + std::to_string(max_bytes) + " bytes, more than " +
                                std::to_string(std::max(natoms, 0)) + " basins take");
    default:
      fail_input(" ERROR: the localisation-delocalisation file " + name +
                     " (readldm) does not exist or cannot be opened.\n",
                 name);
  }
  std::vector<std::string> lines;
  for_each_line(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  // The writer puts plain numbers only: an asterisk is a value that did not fit its field (in a
  // file of an earlier version), or a repeat count, which would multiply the items of a line.
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].find('*') != std::string::npos)
      bad_ldm_file(name, static_cast<long>(k) + 1, "an item holding \"*\" is not a number");
  if (natoms < 1) bad_ldm_file(name, 0, "the run has no atoms");
  // This count is what keeps the line indexing in both loops below within range. Blank lines at
  // the end have been dropped already, but one in the middle counts and shifts the rest.
  if (static_cast<long>(lines.size()) != expected)
    bad_ldm_file(name, 0,
                 "it holds " + std::to_string(lines.size()) + " lines where one basin per atom of this run (" +
                     std::to_string(natoms) + " atoms) gives " + std::to_string(expected) +
                     "; it was written for another basin count (an ELF or a selected-domain run?)");
  auto number = [&](const std::string& item, long line) {
    const std::optional<double> v = parse_real(item);
    // Infinity and NaN are refused along with unreadable text, since either would spread through
    // the row sums of the covariance.
    if (!v || !std::isfinite(*v)) bad_ldm_file(name, line, "\"" + item + "\" is not a number");
    return *v;
  };
  ldm_contents c;
  c.name.assign(static_cast<std::size_t>(natoms) + 1, "");
  c.pop.assign(static_cast<std::size_t>(natoms) + 1, 0.0);
  c.z.assign(static_cast<std::size_t>(natoms) + 1, 0);
  c.f.assign(static_cast<std::size_t>(natoms) + 1, std::vector<double>(static_cast<std::size_t>(natoms) + 1, 0.0));
  for (int i = 1; i <= natoms; ++i) {
    const long ln = i;
    const std::vector<std::string> items = list_items(lines[static_cast<std::size_t>(i - 1)]);
    // The split into items means that a name containing a separator would give more than three and
    // be refused.
    if (items.size() != 3) bad_ldm_file(name, ln, "a basin line holds a name, a population and an atomic number");
    const atom& at = g.atoms[static_cast<std::size_t>(i - 1)];
    const double zr = number(items[2], ln);
    const int z = static_cast<int>(std::lround(zr));
    // Names are compared without regard to case or surrounding blanks. An atomic number of 0 is
    // accepted for any atom; another value must equal the atom's rounded charge.
    if (!same_symbol(items[0], at.name) || (z != 0 && z != static_cast<int>(std::lround(at.charge))))
      bad_ldm_file(name, ln, "basin \"" + items[0] + "\" is not atom " + std::to_string(i) + " (" + std::string(trim(at.name)) + ") of this run");
    c.name[static_cast<std::size_t>(i)] = items[0];
    c.pop[static_cast<std::size_t>(i)] = number(items[1], ln);
    c.z[static_cast<std::size_t>(i)] = z;
  }
  // Matrix lines follow the basin lines directly, so ln runs on from natoms and is raised before
  // each use.
  long ln = natoms;
  for (int i = 1; i <= natoms; ++i) {
    int j = 1;
    for (long r = 0; r < rows_per_basin; ++r) {
      ++ln;
      const std::vector<std::string> items = list_items(lines[static_cast<std::size_t>(ln - 1)]);
      // j is the next column to fill, so this is what remains of the row, at most 20. For 45 atoms
      // the three lines must hold 20, 20 and 5 values.
      const int want = std::min(values_per_line, natoms - j + 1);
      if (static_cast<int>(items.size()) != want)
        bad_ldm_file(name, ln, "a matrix line holds " + std::to_string(want) + " values here");
      for (const std::string& item : items) {
        const double v = number(item, ln);
        if (v < 0.0) bad_ldm_file(name, ln, "the pair matrix has no negative entry");
        c.f[static_cast<std::size_t>(i)][static_cast<std::size_t>(j++)] = v;
      }
    }
  }
  return c;
}

// The caller must supply qct.bas with entries 0..nbas; they are indexed here without a check. The
// populations must be final, because the localisation indices are formed from them.
void covariance_results(const basin_matrix_t& f, int nbas, qct_record& qct) {
  const std::size_t n = static_cast<std::size_t>(nbas) + 1;
  qct.cov.assign(n, std::vector<double>(n, 0.0));
  qct.ldm.assign(n, std::vector<double>(n, 0.0));
  qct.bas[0].var = 0.0f;
  // The shares of the other basins, the same for equivalent basins (their group means: the
  // rows of a symmetric pair matrix already agree, up to pairs a distance class joins by chance).
  std::vector<double> shared(n, 0.0);
  for (int a = 1; a <= nbas; ++a)
    for (int c = 1; c <= nbas; ++c)
      if (c != a) shared[static_cast<std::size_t>(a)] += f[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)];
  // The averaging happens in place and before any result is derived, so var, li and both diagonals
  // come from the same number.
  basin_group_means(qct, nbas, shared);
  for (int a = 1; a <= nbas; ++a) {
    basin& b = qct.bas[static_cast<std::size_t>(a)];
    const std::vector<double>& row = f[static_cast<std::size_t>(a)];
    // Example: a population of 8 with F of 0.5 and 0.25 to the two other basins gives var = 0.75
    // and li = 7.25, and the LDM row 7.25 + 0.5 + 0.25 returns 8.
    const double var = shared[static_cast<std::size_t>(a)];
    b.var = static_cast<float>(var);
    b.li = static_cast<float>(b.pop - var);
    for (int c = 1; c <= nbas; ++c) {
      qct.cov[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] = c == a ? var : -row[static_cast<std::size_t>(c)];
      // The diagonal is computed again from the population rather than copied from li, which has
      // been rounded to single precision.
      qct.ldm[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] = c == a ? b.pop - var : row[static_cast<std::size_t>(c)];
    }
  }
}

void cov_wfn(general_record& g, const wfn_record& w, mgrid_record& m, qct_record& qct, console& screen,
             report_file& report) {
  // A filled LDM marks the analysis as done. The overlaps are still released, in case they were
  // formed again since.
  if (!qct.ldm.empty()) {
    qct.scov = {};
    return;
  }
  const std::string file = ldm_file_name(g);
  basin_matrix_t f;
  int nbas = 0;
  if (g.okreadldm) {
    // One basin per atom, named, populated and numbered by the file.
    const ldm_contents c = read_ldm_file(file, g);
    nbas = static_cast<int>(c.name.size()) - 1;
    // The basin count of the grid record changes here, so code that runs later sees one basin per
    // atom instead of the count found on the grid.
    m.nbas = nbas;
    // Resizing keeps existing entries; the loop below overwrites just name, population and atomic
    // number, and other fields of a basin stay as they were.
    qct.bas.resize(static_cast<std::size_t>(nbas) + 1);
    for (int i = 1; i <= nbas; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      b.name = c.name[static_cast<std::size_t>(i)];
      b.pop = c.pop[static_cast<std::size_t>(i)];
      b.z = c.z[static_cast<std::size_t>(i)];
    }
    f = c.f;
    say_and_report(screen, report, " Localisation-delocalisation matrix read from " + file + "\n");
  } else {
    nbas = covered_basins(m.nbas, qct);
    // Overlaps for fewer basins than the table are treated as absent, since exchange_pair_matrix
    // would otherwise clamp the count and return a matrix too small for the steps below.
    if (nbas < 1 || qct.scov.empty() || qct.scov.nbas < nbas) {
      say_and_report(screen, report, " Covariance analysis skipped: the basin overlaps of the orbitals are not available.\n");
      qct.scov = {};
      // qct.ldm is still empty on this path, so a later call is not taken for a repeat and can do
      // the analysis once overlaps exist.
      return;
    }
    f = exchange_pair_matrix(w, qct.scov, nbas, g.nbproc);
    // Averaging comes before the write, so the file and the results in memory are built from the
    // same matrix.
    pair_group_means(qct, nbas, f);
    write_ldm_file(file, qct.bas, f, nbas);
  }
  covariance_results(f, nbas, qct);
  // The results no longer need the overlaps, so their memory is given back before the optional
  // ring analysis starts.
  qct.scov = {};
  if (g.okformal) ldm_wfn(g, qct, nbas, screen, report);
}

}  // namespace quorvin
