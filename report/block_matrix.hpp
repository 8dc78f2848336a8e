#pragma once
// Basin-by-basin matrices printed in column blocks (delocalisation indices, the
// localisation-delocalisation matrix, the IQA pair energies), and the line that hands the
// localisation-delocalisation matrix to the Mathematica notebook.
//
// A block holds `inncol` columns; each block opens with a heading line (six blanks, then per
// column its number and trimmed label through `formindex`) and lists every row: its number and
// trimmed label "(i6,1x,a)", then its entries through `form`. Matrices and labels are indexed
// by basin code: rows and columns 1..n, entry 0 unused (the layout of qct.ldm and qct.cov).

#include <string>
#include <string_view>
#include <vector>

#include "state/general.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

using basin_matrix = std::vector<std::vector<double>>;

// Layout of one block-matrix table. `form` and `formindex` are edit-descriptor lists without
// their parentheses ("1f14.5", "1PE14.5E2", "a14"; "i8,1x,a,5x"); negative counts count as 0.
struct block_layout {
  std::string label;      // title line when it holds a non-blank character
  int insemi = 0;         // 1: lower triangle only
  std::string form;
  int usern1 = 0;         // rows
  int usern2 = 0;         // columns
  int inncol = 5;         // columns per block
  std::string formindex;
};

// True when `m` holds rows 1..rows and, in each of them, columns 1..cols (a matrix that was
// computed for at least that many basins).
bool covers(const basin_matrix& m, int rows, int cols);

// The table of a matrix of doubles. `labels`: entry n labels row n and column n (16-character
// field, trailing blanks trimmed). Ends the run with an internal-error message when `mat` or
// `labels` does not cover the counts.
std::string showmatgau(const basin_matrix& mat, const block_layout& layout, const std::vector<std::string>& labels);
// The same for a matrix whose columns are not the rows' objects (basins by nuclei): rows labelled
// by `row_labels`, columns by `col_labels`.
std::string showmatgau(const basin_matrix& mat, const block_layout& layout, const std::vector<std::string>& row_labels,
                       const std::vector<std::string>& col_labels);

// The same for entries already formatted as texts (trailing blanks trimmed before `form`
// places them: with "a14" a blank entry is 14 blanks).
std::string string_showmatgau(const std::vector<std::vector<std::string>>& mat, const block_layout& layout,
                              const std::vector<std::string>& labels);

// The notebook line of the localisation-delocalisation matrix, rows 1..rows and columns
// 1..cols: "ldm:={{a,b,...  },...};ldm//MatrixForm" and its line end; each entry is the
// "(f15.6)" text without its blanks.
std::string notebook_ldm_line(const basin_matrix& ldm, int rows, int cols);

// With the `mathematica` option: sets wfn.filenb to the notebook of the wavefunction and
// appends notebook_ldm_line(qct.ldm, rows, cols) to it. Every printed block matrix adds this
// line. A matrix that was not computed in the run (qct.ldm not covering the counts) adds
// nothing, and filenb is left as it was.
void append_notebook_ldm(const general_record& general, wfn_record& wfn, const qct_record& qct, int rows, int cols);

}  // namespace quorvin
