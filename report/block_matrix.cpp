// Block-matrix printers and the notebook line of the localisation-delocalisation matrix.
#include "report/block_matrix.hpp"

#include <algorithm>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/notebook.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// A label as printed: its 16-character field without trailing blanks.
std::string trimmed_label(const std::vector<std::string>& labels, int n) {
  // Reads entry n with no bounds check, so block_table first makes sure that both label lists
  // reach past their counts.
  return std::string(rtrim(field_head(labels[static_cast<std::size_t>(n)], 16)));
}

// Title line: s - 2 asterisks on each side of the label, s = int((79 - L) / 2).
std::string title_line(std::string_view label) {
  // A 10-character label gives s = int(34.5) = 34 and 32 asterisks on each side. From 75
  // characters on s is at most 2 and no asterisks are left; the max keeps a negative s - 2 from
  // turning into a huge unsigned length.
  const int s = static_cast<int>((79.0 - static_cast<double>(label.size())) * 0.5);
  const std::string stars(static_cast<std::size_t>(std::max(0, s - 2)), '*');
  return " " + stars + " " + std::string(label) + " " + stars + "\n";
}

// The table of any matrix whose entry (i, j) `entry` writes (without its line end).
template <class Entry>
std::string block_table(const block_layout& l, const std::vector<std::string>& labels,
                        const std::vector<std::string>& col_labels, Entry&& entry) {
  // Negative counts are clamped once here, and the loops below use only n1 and n2.
  const int n1 = std::max(0, l.usern1), n2 = std::max(0, l.usern2);
  // At least one column per block, because a zero inncol would leave the block loop standing on
  // the same column forever.
  const int per_block = std::max(1, l.inncol);
  // Entry 0 is unused, so labels for n rows need n + 1 entries; a size equal to the count is
  // already too short.
  if (static_cast<int>(labels.size()) <= n1 || static_cast<int>(col_labels.size()) <= n2)
    fail(" ERROR: internal: the block-matrix labels do not cover the matrix\n");
  std::string out;
  if (l.label.find_first_not_of(' ') != std::string::npos) out += title_line(l.label);
  // A trailing empty text item makes the heading's closing blanks part of the field.
  const layout heading("(" + l.formindex + ",a)");
  const layout row_head("(i6,1x,a)");
  // With n2 = 7 and five columns per block the blocks cover columns 1..5 and 6..7; last is cut to
  // n2 in the final one.
  for (int first = 1; first <= n2; first += per_block) {
    const int last = std::min(n2, first + per_block - 1);
    out += "      ";
    for (int j = first; j <= last; ++j) {
      const std::string name = trimmed_label(col_labels, j);
      out += no_advance(heading.format({static_cast<long long>(j), std::string_view(name), std::string_view()}));
    }
    out += "\n";
    // In the lower triangle a block starts at row `first`, since the rows above it have no entry
    // in these columns.
    for (int i = l.insemi == 1 ? first : 1; i <= n1; ++i) {
      const std::string name = trimmed_label(labels, i);
      out += no_advance(row_head.format({static_cast<long long>(i), std::string_view(name)}));
      // The triangle row ends at the diagonal. In the block of columns 6..7, row 6 prints one
      // entry and row 7 prints both; rows below that print the full block width.
      const int stop = l.insemi == 1 ? std::min(last, i) : last;
      for (int j = first; j <= stop; ++j) out += entry(i, j);
      out += "\n";
    }
  }
  return out;
}

}  // namespace

bool covers(const basin_matrix& m, int rows, int cols) {
  // Zero rows are covered by any matrix, even an empty one, so callers that need real data must
  // test the count themselves.
  if (rows <= 0) return true;
  if (static_cast<int>(m.size()) <= rows) return false;
  // Each row is tested on its own, because the rows are separate vectors and may differ in length.
  for (int i = 1; i <= rows; ++i)
    if (static_cast<int>(m[static_cast<std::size_t>(i)].size()) <= cols) return false;
  return true;
}

std::string showmatgau(const basin_matrix& mat, const block_layout& l, const std::vector<std::string>& labels) {
  return showmatgau(mat, l, labels, labels);
}

std::string showmatgau(const basin_matrix& mat, const block_layout& l, const std::vector<std::string>& row_labels,
                       const std::vector<std::string>& col_labels) {
  // The entry lambda below indexes without checks, so the whole range is verified before the first
  // entry is formatted.
  if (!covers(mat, std::max(0, l.usern1), std::max(0, l.usern2)))
    fail(" ERROR: internal: the block matrix does not cover its row and column counts\n");
  // The layout is built once and captured by reference for every entry; block_table runs the
  // lambda before it returns, so the reference stays valid.
  const layout entry("(" + l.form + ")");
  return block_table(l, row_labels, col_labels, [&](int i, int j) {
    return std::string(no_advance(entry.format({mat[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]})));
  });
}

std::string string_showmatgau(const std::vector<std::vector<std::string>>& mat, const block_layout& l,
                              const std::vector<std::string>& labels) {
  const int n1 = std::max(0, l.usern1), n2 = std::max(0, l.usern2);
  // The same coverage rule as `covers`, for rows of texts: n1 + 1 rows, each with at least n2 + 1
  // entries. The loop stops at the first short row.
  bool ok = n1 == 0 || static_cast<int>(mat.size()) > n1;
  for (int i = 1; ok && i <= n1; ++i) ok = static_cast<int>(mat[static_cast<std::size_t>(i)].size()) > n2;
  if (!ok) fail(" ERROR: internal: the block matrix does not cover its row and column counts\n");
  const layout entry("(" + l.form + ")");
  return block_table(l, labels, labels, [&](int i, int j) {
    const std::string_view text = rtrim(mat[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
    return std::string(no_advance(entry.format({text})));
  });
}

// Indexes ldm unchecked, so the caller must have tested it with `covers`. A 1 by 2 matrix of 1 and
// 2 gives "ldm:={{1.000000,2.000000  }};ldm//MatrixForm".
std::string notebook_ldm_line(const basin_matrix& ldm, int rows, int cols) {
  std::string out = "ldm:={";
  for (int i = 1; i <= rows; ++i) {
    out += "{";
    for (int j = 1; j <= cols; ++j) {
      if (j > 1) out += ",";
      out += trim(fmt_f(ldm[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 15, 6));
    }
    out += "  }";
    // Commas stand only between rows, since a trailing one would add an empty element to the
    // Mathematica list.
    if (i < rows) out += ",";
  }
  return out + "};ldm//MatrixForm\n";
}

void append_notebook_ldm(const general_record& general, wfn_record& wfn, const qct_record& qct, int rows, int cols) {
  if (!general.okmathematica) return;
  rows = std::max(0, rows);
  cols = std::max(0, cols);
  // The zero-row test is needed beside `covers`, which accepts zero rows and would let an empty
  // list through. Both come before filenb is set, so a skipped call leaves wfn untouched.
  if (rows == 0 || !covers(qct.ldm, rows, cols)) return;
  wfn.filenb = notebook_name(wfn.filewfn);
  const std::string failure = " ERROR: cannot write the notebook file";
  append_output_file(wfn.filenb, notebook_ldm_line(qct.ldm, rows, cols), {failure, failure, exit_error});
}

}  // namespace quorvin
