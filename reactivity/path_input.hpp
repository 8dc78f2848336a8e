#pragma once
// What the two path modes (react: and react_dd:) share: the free-format reading of their input
// file with its messages, the header groups both files start with, the output names and
// their checks, the normalised data file, and the lines that open and close their screen output.
//
// Free-format reading: values separated by blanks, commas or line ends; every group starts on
// a new line and takes exactly the values it needs (the rest of its last line is ignored); a
// group of no values and a skipped line each consume one line, which must exist; integers are
// written without a decimal point; r*v stands for r copies of v; a slash ends the group and an
// empty value between two commas skips one value, leaving those values as they were. A file
// that ends early or holds a value of the wrong kind ends the run with a message naming the
// file, the line and what was expected (fail_input).
//
// Counts of the file are held to what the file can hold before anything is sized by them: a
// group of n values needs n values in the rest of the file (a repeat count r*v giving r of them),
// every group and skipped line a line of its own (path_reader::need_lines), and the arrays of the
// wavefunction must fit the memory (check_path_memory).

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "report/console.hpp"
#include "state/general.hpp"

namespace quorvin {

class path_reader {
 public:
  // Reads the whole file `file` (regular files only: a FIFO, directory or device ends the run
  // with the readers' message for it; a missing or unreadable file with `cannot_open`).
  path_reader(std::string file, const std::string& cannot_open);
  path_reader(const path_reader&) = delete;
  path_reader& operator=(const path_reader&) = delete;

  // n integers (values left out read 0).
  std::vector<int> ints(std::size_t n, std::string_view what);
  // n reals into `values` (resized to n); values left out keep their entries. A value whose
  // magnitude exceeds `limit` ends the run.
  void reals(std::size_t n, std::vector<double>& values, std::string_view what, double limit = HUGE_VAL);
  // n texts, each cut to `width` characters and trimmed of its blanks.
  std::vector<std::string> texts(std::size_t n, std::size_t width, std::string_view what);
  // n raw items into `items` (resized to n); items left out keep their entries.
  void items(std::size_t n, std::vector<std::string>& items, std::string_view what);
  // Consumes one whole line.
  void skip_line(std::string_view what);
  // Ends the run: the file and the current line, then `why`.
  [[noreturn]] void refuse(const std::string& why, const std::string& token = {}) const;
  // Ends the run unless the lines after the last one read number at least `lines`, the lines
  // that `count` items of `what` take at the least (a double: products of counts do not wrap).
  // Below a few thousand lines nothing large is sized, and the reads name the missing group.
  void need_lines(double lines, long long count, std::string_view what) const;

  // Ends the run when the rest of the file cannot give n values to `what` (groups of fewer
  // than a few thousand values are left to the reads).
  void need_values(std::size_t n, std::string_view what);

  const std::string& file() const { return file_; }

 private:
  [[noreturn]] void failed(std::string_view what) const;
  std::string file_;
  std::string text_;
  std::size_t lines_ = 0;  // lines of the file
  std::istringstream stream_;
  list_reader reader_;
};

// Ends the run (check_memory_plan) when the wavefunction of a path with these counts, its
// primitive-pair matrices and its orbital matrices (on `threads` threads) exceed the memory.
void check_path_memory(const path_reader& in, long long natoms, long long nmol, long long ngto, int threads);

// Groups 1 to 8 of both input files. Counts written negative count as 0.
struct path_header {
  int nbstructure = 0, nreactant = 0;
  std::vector<int> number_atom, number_mol, number_gto;  // per reactant
  int natoms = 0, nmol = 0, ngto = 0;                    // their sums
  std::vector<int> at_code, mo_code;                     // reactant code per atom, per orbital
  std::vector<std::string> symbols;                      // element symbol per atom (2 characters at most)
  std::vector<double> charges;                           // nuclear charge per atom
};

// Groups 1 to 4: the counts, and the check that the rest of the file holds the values of the
// header groups they imply (with `basis`, those of the primitives and the orbitals of groups 9 to
// 13 of the reaction-path file too).
path_header read_path_counts(path_reader& in, bool basis);
// Groups 5 to 8, each followed by one skipped line. Refuses a charge whose integer part lies
// outside 0 to 103 (no element).
void read_path_atoms(path_reader& in, path_header& header);

// The atoms of the header into general.natoms and general.atoms: symbol, charge, atomic
// number (the integer part of the charge), effective core charge and standard mass; positions 0.
void fill_path_atoms(const path_header& header, general_record& general);

// Output names: the report (`outfile` when given, else base + ".pop"), the data file
// (base + "_out.dat") and the gnuplot script (base + "_out.gnu"), base being the input name
// without its last four characters; each name is cut after 80 characters.
struct path_names {
  std::string report, data, script;
};
path_names path_output_names(const std::string& filereact, const std::string& outfile);

// Ends the run with a message when two outputs share a name or an output would replace one of
// the inputs (an existing file that is the same file as the input).
void check_path_outputs(const path_names& names, const std::vector<std::string>& inputs);

// The three screen lines of the counts ("(i4,' molecular orbitals/2c-spinors')", primitives,
// atomic centres) and the six report lines (structures, reactants, an empty line, the three).
std::string path_count_lines(const path_header& header);
std::string path_count_report(const path_header& header);

// Data file: per structure s (1-based) "(i8,1x,f20.8,f20.8)" with the normalised energy and IEP.
std::string path_data_text(const std::vector<double>& energy, const std::vector<double>& iep);

// The closing screen lines of both modes: the data and report names (80 characters each), the
// gnuplot script with its line, and the time elapsed since `start` (omp_get_wtime) as
// "Grid OpenMP Walltime elapsed" f12.3 " s".
void path_closing(const path_names& names, double start, console& screen);

}  // namespace quorvin
