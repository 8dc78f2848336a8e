#pragma once
// animoir's command line and input file.
//
// Command line: one word, "input:" followed by the input file's name ("help" or "h" prints the
// usage line). Of at most ten words the first must begin with "input:"; a later "input:" word
// replaces the file name, other words are ignored.
//
// Input file: keyword lines, each followed by its value on the next line, and the file list.
//   QUORVIN_COMMAND_LINE:  further words for every run of quorvin2 (split at blanks)
//   TITLE:                 base name of the VMD script (title + ".vmd")
//   QUORVIN_TYPE:          wavefunction type word, wfn or wfx
//   REPRESENTATION:        style of the atoms: Lines, CPK, anything else Licorice
//   LOCATION:              the quorvin2 program (or a folder holding it)
//   RUN:                   n or N: start no run, only write the script
//   CORE:, NON_BONDING:, BONDING:, BONDING_PROTONATED:   isovalues in [0, 1]
//   BEGIN_FILES_LIST / one wavefunction file name a line / END_FILES_LIST
// A keyword line holds the keyword alone (no leading blank, trailing blanks allowed); its value
// is the whole next line, and the scan goes on after it, so the last occurrence of a keyword
// wins; a keyword on the last line sets nothing. Every keyword is looked for in the whole file,
// file list included. Isovalues are read from the first 20 columns of their line with 8
// implied decimals ("0.5" is 0.5, "5" is 0.00000005, a blank line 0); a value that is not a
// number leaves the isovalue as it was. One "RUN:" value of n or N switches the runs off for
// good. Lines may end in CR LF; no value or name is cut.

#include <string>
#include <string_view>
#include <vector>

#include "animoir/movie.hpp"
#include "report/console.hpp"

namespace quorvin {

// The usage line (list form).
inline constexpr std::string_view animoir_usage = " animoir input:inputfile.in \n";

// What the input file gives beside the movie record.
struct movie_settings {
  std::string path;         // "LOCATION:", trimmed; empty: the default quorvin2
  std::string quorvinfile;  // "QUORVIN_COMMAND_LINE:"
  std::string swfn;         // "QUORVIN_TYPE:", trimmed
  std::vector<std::string> lines;  // the input file, one entry a line, without line ends
};

// Checks the command line `words` (word 0 is the program name), reads the input file and its
// keywords into `movie`, checks the isovalues and prints them. Ends the run with
// " ERROR: missing arguments." and the usage line (no word), the usage line (help, h: status 0),
// " Argument:<word> does not exist", " Input File:<name> not found." (status 2; for a name longer
// than the system allows " ERROR: file name too long: ..." of report/output_names.hpp),
// " ERROR: <name> is not a regular file" (status 2; a FIFO is never waited for), a message for a
// file larger than an input file can be (4 MiB, status 2),
// " Error : cannot open the inputfile." (status 2) or
// " Bad value for isosurface: <value>" (an isovalue outside [0, 1]).
movie_settings check_arguments(const std::vector<std::string>& words, movie_record& movie, console& screen);

// Every value line of `keyword` in `lines`, in file order.
std::vector<std::string_view> keyword_values(const std::vector<std::string>& lines, std::string_view keyword);

// The file list of `lines` into movie.synfile: every line strictly between "BEGIN_FILES_LIST"
// and the next "END_FILES_LIST" (blank lines included) is one structure, its base name the line
// without trailing blanks and without its last four characters (the extension), its cubes the
// per-type basin cubes an ELF run of quorvin2 writes for that base name. A file without either
// marker, or a list of more than 100000 structures, ends the run (status 2).
void read_file_list(const std::vector<std::string>& lines, movie_record& movie);

}  // namespace quorvin
