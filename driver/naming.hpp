#pragma once
// Names of the files a run derives from its input: the field cube, the critical-point
// list and its VMD copy, the basin file, the synaptic cube, the report and the plot data.
//
// Every name is one stem plus a suffix from the tables below, indexed by the field type,
// so runs on the same input with different fields get different names and a later run
// finds the critical-point list and the basin file of an earlier one under the same
// names. Names keep their directory part: the derived files lie beside their input (or
// beside the molecule: base). Texts are never cut, so long paths cannot make two names
// equal.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/parser.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Suffixes of one field type, appended to the stem as they are.
struct name_suffixes {
  std::string_view cube;      // field cube (also appended to the wavefunction base)
  std::string_view report;    // ".pop" report
  std::string_view cp;        // critical-point list (xyz); empty for one orbital
  std::string_view basins;    // basin file (.sbf)
  std::string_view synaptic;  // synaptic-order cube
  std::string_view plot;      // plot data
};

// The suffixes of field type `function_type` (1..14); ends the run with code 3 for any
// other value.
const name_suffixes& suffixes_of(int function_type);

// `name` without its extension: the part from the last '.' of its file-name part (after
// the last '/') is dropped; a file-name part without '.' is kept whole.
// "mol.wfn" -> "mol", "dir/mol_elf.cube" -> "dir/mol_elf", ".wfn" -> "", "CHGCAR" -> "CHGCAR".
std::string name_stem(std::string_view name);

// The basin file that a run of field type `function_type` writes for a wavefunction whose base
// name is `stem` (the file name without its extension, no molecule: given):
// ("mol", ELF) -> "mol_elf_ebas.sbf", ("dir/mol", density) -> "dir/mol_rho_rbas.sbf".
std::string wavefunction_basin_file(std::string_view stem, int function_type);

// Derives every output name of the run (fields filled: general.in_name_file when blank in a
// wavefunction run, general.filecube, general.molecule, mgrid.filecp, mgrid.filecpvmd,
// mgrid.filebas, mgrid.filesyn, general.outfile when blank, ds.plotfile with plot:, and
// mgrid.filerbas with contrib:y when no bas_file: came after it). With CAR: the VASP file
// named by input: is converted into its cube, whose name then replaces filecube; the names
// come from that cube's name. Calling it again with unchanged inputs gives the same names
// (the conversion is not repeated).
//
// Refuses, before anything is written: a wavefunction together with input: (the cube name
// would be replaced by a derived one), CAR: without input:, any two files of the run
// that would get the same name: two derived outputs (the side files of report/output_names.hpp
// included), or an output and a file the run reads (its inputs and the side inputs of the later
// phases: the synaptic codes ".syn" of the basin stage, the ".non_assign.txt" that ML reads, the
// density basin file of contrib:y, the LDM file of readldm, the Gaussian log) or a fixed-name file
// such as "data.sum"; an output the run writes whose name is longer than its folder allows
// (" ERROR: file name too long: ..."); an output the run writes under whose name a directory,
// FIFO, socket or device stands (" ERROR: <name> is not a regular file", status 2); and a working
// directory where "data.sum" or ".mem_stat" cannot be put (" ERROR: cannot create the file
// data.sum", status 2, as its writer ends). `names_checked` (when given) is called once the names
// have passed these checks, before the conversion of CAR:, whose screen lines go to `screen`.
void namefiles(general_record& general, const wfn_record& wfn, mgrid_record& mgrid,
               const supermolecule_record& supermolecule, driver_settings& ds, console& screen,
               const std::function<void()>& names_checked = {});

// Every file the run may write once namefiles has derived the names: the derived outputs, the
// side files and the fixed-name files.
std::vector<std::string> output_names(const general_record& general, const wfn_record& wfn,
                                      const mgrid_record& mgrid, const driver_settings& ds);

// Refuses an input file of the run (wavefunction, cube, VASP file, rho_file:, bas_file:, react:,
// gaussian:) that is one of the fixed-name files the run deletes, empties or writes ("data.sum",
// "print_results", ".mem_stat", the per-field summaries "data_rho.sum" ...), and a directory,
// FIFO, socket or device under one of those fixed names (" ERROR: <name> is not a regular file",
// status 2). The run driver calls it right after the command line is read, before any file is
// touched.
void check_fixed_names(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                       const supermolecule_record& supermolecule, const driver_settings& ds);

}  // namespace quorvin
