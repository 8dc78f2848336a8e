// Report section 4: variances, covariances, delocalisation indices and the LDM.
#include "report/covariance_section.hpp"

#include <algorithm>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "report/block_matrix.hpp"
#include "report/report_file.hpp"
#include "report/section_rows.hpp"

namespace quorvin {

namespace {

// The block layout of the section's matrices: nbas by nbas, five columns per block.
block_layout matrix_layout(int nbas, const char* form, const char* formindex) {
  block_layout l;
  l.form = form;
  l.formindex = formindex;
  l.usern1 = l.usern2 = nbas;
  return l;
}

}  // namespace

section_text covariance_section(const general_record& g, int nbas, const qct_record& q) {
  // The count is narrowed before anything else, so the coverage tests, labels and loops below all
  // work with the same nbas.
  nbas = covered_basins(nbas, q);
  section_text s;
  std::string& out = s.text;
  // Tested once and reused for the variance table, the covariance matrix and the delocalisation
  // indices, which all depend on it.
  const bool have_cov = covers(q.cov, nbas, nbas);
  // Unchecked access, to be called only where have_cov is true.
  auto cov = [&q](int i, int j) { return q.cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };

  out += format("(//,t3,'Variance - Localization Index(LI)')", {}) + rule_line(33);
  if (!have_cov) {
    out += free_line("Variances and covariances were not computed in this run.");
  } else {
    out += format("(//,t3,'basin',t23,'vol.',t35,'var.',t42,'fluct.',t51,'LI')", {});
    out += kept_basin_rows(q, nbas, layout("(i3,1x,a16,f8.3,1(2x,3f8.3))"), [&q](int i, std::vector<fmt_value>& items) {
      const basin& b = q.bas[static_cast<std::size_t>(i)];
      // The values follow the heading: volume, variance, fluctuation, localisation index. A
      // variance of 0.5 on a population of 2.0 prints a fluctuation of 0.250.
      items.insert(items.end(), {b.vol, static_cast<double>(b.var), static_cast<double>(b.var) / b.pop,
                                 static_cast<double>(b.li)});
    });
    if (g.okelf) {
      out += format("(//,t3,'Covariance Matrix')", {}) + rule_line(18);
      out += kept_basin_rows(q, nbas, layout("(i3,1x,a16,1(2x,30f8.3))"), [&](int i, std::vector<fmt_value>& items) {
        // The columns run over all basins, whether kept or not; the keep selection applies to rows
        // only.
        for (int j = 1; j <= nbas; ++j) items.emplace_back(cov(i, j));
      });
    }
  }
  // Runs without the density end here with block_matrices still 0, so they account for no notebook
  // lines.
  if (!g.okrho) return s;

  // One entry more than basins, because the block printers index labels by basin code and leave
  // entry 0 unused.
  std::vector<std::string> labels(static_cast<std::size_t>(nbas) + 1);
  for (int i = 1; i <= nbas; ++i) labels[static_cast<std::size_t>(i)] = q.bas[static_cast<std::size_t>(i)].name;
  if (have_cov) {
    // Delocalisation indices; the text form is blank on the diagonal and on excluded rows.
    basin_matrix di(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(nbas) + 1, 0.0));
    std::vector<std::vector<std::string>> stringdi(static_cast<std::size_t>(nbas) + 1,
                                                   std::vector<std::string>(static_cast<std::size_t>(nbas) + 1));
    for (int i = 1; i <= nbas; ++i)
      for (int j = 1; j <= nbas; ++j) {
        // The diagonal is left at its initial value: 0.0 in di and an empty text in stringdi,
        // which "a14" prints as 14 blanks.
        if (i == j) continue;
        // A covariance of -0.25 between two basins gives a delocalisation index of 0.5.
        const double v = -2.0 * cov(i, j);
        di[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
        // Only the row's basin decides. A kept row still shows its values in the columns of
        // excluded basins, while an excluded row stays blank throughout.
        if (q.bas[static_cast<std::size_t>(i)].keep) stringdi[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = fmt_f(v, 14, 5);
      }
    out += format("(//,t3,'Delocalization Index')", {}) + rule_line(24) + free_line("");
    // Both forms use 14-character entries and the same heading, so the columns line up alike
    // whichever is chosen.
    if (g.okselect_domain)
      out += string_showmatgau(stringdi, matrix_layout(nbas, "a14", "i8,1x,a,5x"), labels);
    else
      out += showmatgau(di, matrix_layout(nbas, "1f14.5", "i8,1x,a,5x"), labels);
    ++s.block_matrices;
  }
  out += format("(//,t3,'Localization - Delocalization Matrix (LDM)')", {}) + rule_line(42);
  // The LDM has its own test and is printed even when the covariances are absent, so the section
  // can report zero, one or two block matrices.
  if (covers(q.ldm, nbas, nbas)) {
    out += showmatgau(q.ldm, matrix_layout(nbas, "1PE14.5E2", "i8,1x,a,6x"), labels);
    ++s.block_matrices;
  } else {
    out += free_line("Localization-delocalization matrix was not computed in this run.");
  }
  out += free_line("");
  return s;
}

}  // namespace quorvin
