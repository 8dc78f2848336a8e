#pragma once
// Names of the side files a run writes beside its field cube, derived from the names the naming
// step has set (general.filecube, general.in_name_file, mgrid.filebas, the plot name). The
// writers take their names from here, and the naming step checks the same names against the
// inputs of the run before anything is written.

#include <string>
#include <string_view>
#include <vector>

#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// `name` without its last n characters (empty when it is not longer than n).
std::string cut_tail(std::string_view name, std::size_t n);

// Atoms of the grid: the field cube name without its last five characters, plus ".xyz".
std::string atoms_xyz_name(const general_record& g);
// Atoms of a wavefunction-only run: the wavefunction base name plus ".xyz".
std::string molecule_xyz_name(const general_record& g);
// Density cube beside another field of a wavefunction: base + "_rho.cube" ("_rho_elh.cube",
// "_rho_elu.cube" for the ELFx of the HOMO or LUMO side), cut to 80 characters.
std::string density_cube_name(const general_record& g);
// Dual-descriptor cube beside the density: base + "_dd.cube".
std::string dd_cube_name(const general_record& g);
// sign(lambda2) rho cube of NCI and aNCI: base + "_lambda.cube" (the stem of the field cube for
// cube input).
std::string lambda_cube_name(const general_record& g);
// NCI scatter data and script: the field cube name with "gplot" / "gnu" in place of "cube" for a
// wavefunction; the cube stem + "_nci.gplot" / "_nci.gnu" for cube input.
std::string nci_data_name(const general_record& g);
std::string nci_script_name(const general_record& g);
// Reduced gradient cube of cube input: the cube stem + "_nci.cube".
std::string nci_cube_of_input_name(const general_record& g);
// The two lobe cubes (1 negative, 2 positive) of an orbital or dual-descriptor run: the stem
// (field cube without ".cube"; for an orbital with vmd the basin file without ".sbf") + "_1.cube"
// or "_2.cube".
std::string lobe_cube_name(std::string_view stem, int lobe);
// Plot files of plot: ("1d" or "2d", ".plot" or ".gnu"): the plot name without its last five
// characters + "_1d.plot" and so on, cut to 80 characters.
std::string plot_file_name(std::string_view plotfile, std::string_view type, std::string_view extension);

// Fixed names in the working directory: the list of nodes left unassigned by the basin stage and
// the machine-learning export built from it.
inline constexpr const char* non_assign_file = ".non_assign.txt";
inline constexpr const char* ml_data_file = "data_ML.csv";

// The basin file without ".sbf": the stem of the basin cubes, the basin-type cubes and the ELF
// and orbital scripts.
std::string basin_stem(std::string_view filebas);
// The basin-code cube: the basin file with "cube" in place of its last three characters.
std::string basin_cube_name(std::string_view filebas);
// Cubes of a run without the protonated basins: the field cube, the basin cube and the synaptic
// cube, each without its ".cube" (the basin file without ".sbf") and followed by "_withoutH.cube".
std::string without_h_cube_name(std::string_view cube);
std::string without_h_basin_cube_name(std::string_view filebas);
// The localisation-delocalisation file: the base name followed by "_ldm.txt".
std::string ldm_file_name(const general_record& g);

// Base names (entry 0 of the name table, the script being base + ".vmd") of the VMD scripts:
// the density coloured by the dual descriptor, the MEP of a wavefunction, the NCI and the QTAIM
// script of a density run (the molecule: base + "_rho", or the stem of the density cube).
std::string rho_dd_script_base(const general_record& g);
std::string mep_script_base(const general_record& g);
std::string nci_script_base(const general_record& g);
std::string qtaim_script_base(const general_record& g);
// The VMD state script of the name table whose entry 0 is `base`.
std::string vmd_script_name(std::string_view base);

// The refusal of an output name that cannot be created at all: its last part longer than the file
// system of its folder allows (255 bytes on the usual ones), or the whole name longer than a path
// may be. The line " ERROR: file name too long: <name> (the <role>) has N characters, at most M
// are possible." (trailing blanks of `name` dropped), empty when the name can be created. Each
// program checks its output names so, before any work that would produce the files, and adds its
// own advice.
std::string name_length_fault(std::string_view name, std::string_view role);
// The same refusal for the name of an input, which no part of may outgrow its folder's limit: a
// name (or a folder in it) longer than the system allows names no file, and is told so rather
// than as a missing file.
std::string input_name_length_fault(std::string_view name, std::string_view role);

// The refusal of a name holding a control character (codes 0 to 31 and 127: line ends, tabs,
// escapes), which would break the lines of the files the name is written into (a line end in a
// name would add lines to data.sum): " ERROR: file name with a control character: <name> (the
// <role>) holds a line end, tab or other control character, which no file name may hold." with
// every control character of `name` shown as its octal escape ("\012"); empty when the name holds
// none. Each program adds its own advice.
std::string control_character_fault(std::string_view name, std::string_view role);

// A file a run may write beside its derived outputs, with what it is.
struct side_file {
  std::string name;
  std::string role;
};
// Every side file the switches of `g` may make the run write (a superset: a name listed here is
// refused when it is an input of the run): cubes, xyz files, data files, VMD and gnuplot scripts,
// the notebook, the LDM file and the basin stage's lists. `plotfile` is the plot name of plot:
// runs.
std::vector<side_file> side_files(const general_record& g, const wfn_record& w, const mgrid_record& m,
                                  const std::string& plotfile);

}  // namespace quorvin
