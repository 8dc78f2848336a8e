// celvox: VASP CHGCAR/ELFCAR to cube converter.
#include "celvox/celvox.hpp"

#include <omp.h>

#include <string_view>

#include "grid/vasp.hpp"
#include "grid/vasp_reader.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "numerics/thread_team.hpp"
#include "report/banner.hpp"
#include "report/console.hpp"
#include "report/output_file.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

namespace {

// Decimals of the cell angles and atom coordinates on celvox's screen.
constexpr int celvox_decimals = 3;

// The list of written files that the cube writer extends in the working directory.
constexpr const char* written_list = "print_results";

// The cube written for the VASP file `inputfile`.
std::string cube_name_of(const std::string& inputfile) { return inputfile + ".cube"; }

// Ends the run when the VASP file is the list of written files, which the cube writer extends
// (the cube itself is written under a temporary name and renamed, so it never touches the input),
// when its name holds a control character (the cube's name and its line in the list would hold
// it too), when the cube's name is longer than its folder allows or a directory, FIFO, socket or
// device stands under the name of the cube or of the list (" ERROR: <name> is not a regular
// file"), and when the VASP file's own name is longer than the system allows (it names no file),
// before the VASP file is read (the status is the one of a cube that cannot be written).
void refuse_output_names(const std::string& inputfile, const std::string& cube) {
  const std::string control = control_character_fault(inputfile, "VASP input");
  if (!control.empty()) fail(control + " Rename the VASP file.\n", exit_input);
  if (same_file(written_list, inputfile))
    fail(std::string(" ERROR: file name conflict: ") + written_list +
         " would be both the list of written files and the VASP input.\n Rename the VASP file.\n");
  const std::string fault = name_length_fault(cube, "cube converted from the VASP file");
  if (!fault.empty()) fail(fault + " Rename the VASP file.\n", exit_input);
  refuse_not_regular_output(cube);
  refuse_not_regular_output(written_list);
  if (input_file_kind(inputfile) == input_kind::missing) {
    const std::string too_long = input_name_length_fault(inputfile, "VASP input");
    if (!too_long.empty()) fail_input(too_long, inputfile);
  }
}

// Word n of the command line, without surrounding blanks; empty when absent.
std::string_view word(const std::vector<std::string>& words, std::size_t n) {
  return n < words.size() ? trim(words[n]) : std::string_view();
}

// Every step of the run; every end but the written cube leaves by an exception.
void convert(const std::vector<std::string>& words, console& screen) {
  screen.always(celvox_banner());
  const std::string inputfile(word(words, 1));
  if (inputfile.empty()) fail(celvox_usage());
  if (inputfile == "h") stop_run(celvox_usage());
  const auto field = vasp_field_of(word(words, 2));
  if (!field) fail(std::string(function_error));
  const auto ntype = read_fixed_int(column(word(words, 3), 0, 6));
  if (!ntype || *ntype <= 0) fail(std::string(ntype_error));

  const std::string cube = cube_name_of(inputfile);
  refuse_output_names(inputfile, cube);

  general_record general;
  mgrid_record mgrid;
  // The conversion's loops run on the processors, as many of them as threads can start.
  general.nbproc = startable_threads(omp_get_num_procs());
  const vasp_data data = read_vasp(inputfile, static_cast<int>(*ntype), celvox_bad_format);
  vasp_to_cube(general, mgrid, data, *field, cube, celvox_decimals, screen);
}

}  // namespace

std::string celvox_usage() {
  const std::string rule = " " + std::string(51, '=') + "\n";
  return rule + " ERROR: missing arguments\n USAGE: celvox VASP_File Function ntype \n" + rule +
         " == VASP_File (string): CHGCAR/ELFCAR\n == Function (string) : rho/elf/mep\n"
         " == ntype (integer)   : Number of atom types\n" +
         rule;
}

int celvox_main(const std::vector<std::string>& words, std::ostream& out) {
  console screen(out);
  return exit_status_of([&] { convert(words, screen); }, out);
}

}  // namespace quorvin
