// Names of the side files of a run.
#include "report/output_names.hpp"

#include <limits.h>

#include <algorithm>

#include "numerics/text.hpp"
#include "report/notebook.hpp"
#include "report/output_file.hpp"

namespace quorvin {

namespace {

// Blanks at the end of in_name_file are dropped but blanks at its start stay, whereas
// qtaim_script_base trims both ends.
std::string base_of(const general_record& g) { return std::string(rtrim(g.in_name_file)); }

// The limit applies to the finished name, as callers add the suffix and extension first: a base of
// 71 characters plus "_rho.cube" (9) is the longest density name that passes unchanged. Names
// built without this helper, such as that of dd_cube_name, are not cut.
std::string cut80(std::string s) {
  if (s.size() > 80) s.resize(80);
  return s;
}

// The length refusal of `name` when its whole text is PATH_MAX or longer, or its last part (with
// `every_part`, any of its parts: the texts between the slashes) is longer than the name limit of
// the folder it lies in (pathconf, NAME_MAX when the system does not tell). Empty when it fits.
std::string length_fault(std::string_view name, std::string_view role, bool every_part) {
  // Trailing blanks go first, so they neither count towards a limit nor appear in the message.
  name = rtrim(name);
  std::size_t length = 0;
  long limit = 0;
  // PATH_MAX counts the terminating null of a C path, hence the usable limit of PATH_MAX - 1. A
  // name refused here is not split into parts.
  if (name.size() >= PATH_MAX) {
    length = name.size();
    limit = PATH_MAX - 1;
  } else {
    const std::size_t last_slash = name.rfind('/');
    // Starting after the last slash leaves a single pass over the final part; starting at 0 walks
    // through the folders as well.
    std::size_t start = every_part || last_slash == std::string_view::npos ? 0 : last_slash + 1;
    // The first part that is too long ends the loop, so the message gives the length of that part
    // alone. Empty parts, as before a leading slash, have length 0 and pass.
    while (start <= name.size() && length == 0) {
      // Without a further slash, find gives npos and min turns it into the end of the name. For
      // "a/bc" the parts are 0 to 1 and 2 to 4; start then becomes 5, past the size of 4, and the
      // loop ends.
      const std::size_t slash = std::min(name.find('/', start), name.size());
      const std::size_t part = slash - start;
      // The folder of this part: the name up to the part's slash (its own limit).
      const long name_max = folder_name_max(name.substr(0, slash));
      if (part > static_cast<std::size_t>(name_max)) {
        length = part;
        limit = name_max;
      }
      start = slash + 1;
    }
  }
  // Zero can stand for "no fault" because a length that breaks a limit is at least 1.
  if (length == 0) return {};
  return " ERROR: file name too long: " + std::string(name) + " (the " + std::string(role) + ") has " +
         std::to_string(length) + " characters, at most " + std::to_string(limit) + " are possible.\n";
}

}  // namespace

std::string name_length_fault(std::string_view name, std::string_view role) { return length_fault(name, role, false); }

std::string input_name_length_fault(std::string_view name, std::string_view role) {
  return length_fault(name, role, true);
}

// The name is shown with its control characters escaped, so that the refusal itself does not carry
// the line end or tab it complains about.
std::string control_character_fault(std::string_view name, std::string_view role) {
  if (!has_control_character(name)) return {};
  return " ERROR: file name with a control character: " + with_octal_escapes(name) + " (the " + std::string(role) +
         ") holds a line end, tab or other control character, which no file name may hold.\n";
}

// The characters removed are not checked; callers pass the length of the ending they expect. With
// n = 5, "water.cube" gives "water", and a name of five characters or fewer gives an empty stem.
std::string cut_tail(std::string_view name, std::size_t n) {
  return name.size() > n ? std::string(name.substr(0, name.size() - n)) : std::string();
}

std::string atoms_xyz_name(const general_record& g) { return cut_tail(rtrim(g.filecube), 5) + ".xyz"; }

std::string molecule_xyz_name(const general_record& g) { return base_of(g) + ".xyz"; }

// The tests run in order and the later one wins: with okelfx and both okhomo and oklumo set, the
// name ends in "_rho_elu.cube".
std::string density_cube_name(const general_record& g) {
  std::string suffix = "_rho.cube";
  if (g.okelfx && g.okhomo) suffix = "_rho_elh.cube";
  if (g.okelfx && g.oklumo) suffix = "_rho_elu.cube";
  return cut80(base_of(g) + suffix);
}

std::string dd_cube_name(const general_record& g) { return base_of(g) + "_dd.cube"; }

// A wavefunction run builds on the input's base name, so the result does not depend on how the
// field cube is called.
std::string lambda_cube_name(const general_record& g) {
  return (g.okwfn ? base_of(g) : cut_tail(rtrim(g.filecube), 5)) + "_lambda.cube";
}

// Cutting four characters keeps the dot: "water.cube" becomes "water.gplot" for a wavefunction.
// Cutting five drops it, which leaves room for the suffix: "water_nci.gplot".
std::string nci_data_name(const general_record& g) {
  const std::string_view cube = rtrim(g.filecube);
  return g.okwfn ? cut_tail(cube, 4) + "gplot" : cut_tail(cube, 5) + "_nci.gplot";
}

std::string nci_script_name(const general_record& g) {
  const std::string_view cube = rtrim(g.filecube);
  return g.okwfn ? cut_tail(cube, 4) + "gnu" : cut_tail(cube, 5) + "_nci.gnu";
}

std::string nci_cube_of_input_name(const general_record& g) { return cut_tail(rtrim(g.filecube), 5) + "_nci.cube"; }

// The number is not limited to the two lobes: side_files also passes the ELF basin types 1 to 5.
std::string lobe_cube_name(std::string_view stem, int lobe) { return std::string(stem) + "_" + std::to_string(lobe) + ".cube"; }

// The cut comes last and counts the type and extension too. "run.plot" with "2d" and ".gnu" gives
// "run_2d.gnu".
std::string plot_file_name(std::string_view plotfile, std::string_view type, std::string_view extension) {
  return cut80(cut_tail(rtrim(plotfile), 5) + "_" + std::string(type) + std::string(extension));
}

std::string basin_stem(std::string_view filebas) { return cut_tail(rtrim(filebas), 4); }

// Three characters are cut here and four in basin_stem, so the dot of "x.sbf" survives and the
// result is "x.cube".
std::string basin_cube_name(std::string_view filebas) { return cut_tail(rtrim(filebas), 3) + "cube"; }

std::string without_h_cube_name(std::string_view cube) { return cut_tail(rtrim(cube), 5) + "_withoutH.cube"; }

std::string without_h_basin_cube_name(std::string_view filebas) { return basin_stem(filebas) + "_withoutH.cube"; }

std::string ldm_file_name(const general_record& g) { return base_of(g) + "_ldm.txt"; }

std::string rho_dd_script_base(const general_record& g) { return base_of(g) + "_rho_dd"; }

std::string mep_script_base(const general_record& g) { return g.in_name_file + "_mep"; }

std::string nci_script_base(const general_record& g) {
  return (g.okwfn ? base_of(g) : cut_tail(rtrim(g.filecube), 5)) + "_nci";
}

// The "_rho" suffix belongs to the second branch alone; with a blank input name the molecule name
// is returned as it stands.
std::string qtaim_script_base(const general_record& g) {
  return is_blank(g.in_name_file) ? g.molecule : std::string(trim(g.in_name_file)) + "_rho";
}

std::string vmd_script_name(std::string_view base) { return std::string(trim(base)) + ".vmd"; }

// Names come from the same functions the writers use, so a change of a naming rule reaches this
// list by itself. A new side file has to be added here, under a condition at least as wide as its
// writer's. The same name may appear twice when two stems agree.
std::vector<side_file> side_files(const general_record& g, const wfn_record& w, const mgrid_record& m,
                                  const std::string& plotfile) {
  std::vector<side_file> f;
  f.push_back({atoms_xyz_name(g), "atoms xyz file"});
  if (g.okwfn) f.push_back({molecule_xyz_name(g), "atoms xyz file of the wavefunction"});
  // The density cube of a density field is the field cube itself.
  if (g.okwfn && density_cube_name(g) != rtrim(g.filecube)) f.push_back({density_cube_name(g), "density cube"});
  if (g.okwfn && g.okrho) f.push_back({dd_cube_name(g), "dual-descriptor cube"});
  if (g.oknci || g.okanci) f.push_back({lambda_cube_name(g), "sign(lambda2) rho cube"});
  if (g.oknci) {
    f.push_back({nci_data_name(g), "NCI data file"});
    f.push_back({nci_script_name(g), "NCI gnuplot script"});
    if (!g.okwfn) f.push_back({nci_cube_of_input_name(g), "reduced density gradient cube"});
  }
  if (g.okdd || g.okfp || g.okfm || g.okmo) {
    const std::string stem = cut_tail(rtrim(g.filecube), 5);
    const std::string bas = basin_stem(m.filebas);
    for (int lobe = 1; lobe <= 2; ++lobe) {
      f.push_back({lobe_cube_name(stem, lobe), "lobe cube"});
      // An orbital run may name its lobes after the field cube or after the basin file, so both
      // sets are listed to keep the list a superset.
      if (g.okmo) f.push_back({lobe_cube_name(bas, lobe), "orbital lobe cube"});
    }
    f.push_back({vmd_script_name(stem), "VMD script of the lobes"});
    if (g.okmo) f.push_back({vmd_script_name(bas), "VMD script of the orbital lobes"});
  }
  // The VMD scripts of the density, MEP and NCI runs.
  if (g.okwfn && g.okrho && g.okhomo && g.oklumo) f.push_back({vmd_script_name(rho_dd_script_base(g)), "VMD script"});
  if (g.okrho) f.push_back({vmd_script_name(qtaim_script_base(g)), "QTAIM VMD script"});
  // For cube input the field cube name is used with its extension, so "x.cube" gives "x.cube.vmd".
  if (g.okmep) f.push_back({vmd_script_name(g.okwfn ? mep_script_base(g) : std::string(rtrim(g.filecube))), "MEP VMD script"});
  if (g.oknci) f.push_back({vmd_script_name(nci_script_base(g)), "NCI VMD script"});
  // The basin stage: the basin cube, the cubes and script of the ELF basin types, the cubes
  // without protonated basins, and the lists of unassigned nodes.
  if (g.okelf || g.okelft || g.okmep) f.push_back({basin_cube_name(m.filebas), "basin cube"});
  if (g.okelf || g.okelft) {
    const std::string bas = basin_stem(m.filebas);
    // The lobe naming is reused with the basin type as the number: "x.sbf" gives "x_1.cube" to
    // "x_5.cube".
    for (int type = 1; type <= 5; ++type) f.push_back({lobe_cube_name(bas, type), "basin-type cube"});
    f.push_back({vmd_script_name(bas), "VMD script of the basin types"});
    if (g.oknoh) {
      f.push_back({without_h_cube_name(g.filecube), "field cube without protonated basins"});
      f.push_back({without_h_basin_cube_name(m.filebas), "basin cube without protonated basins"});
      f.push_back({without_h_cube_name(m.filesyn), "synaptic cube without protonated basins"});
    }
  }
  if (g.ok_no_assign) f.push_back({non_assign_file, "list of unassigned nodes"});
  if (g.ok_machine_learning) f.push_back({ml_data_file, "machine-learning data file"});
  // The notebook of the wavefunction and the localisation-delocalisation file.
  if (g.okmathematica && g.okwfn) f.push_back({notebook_name(w.filewfn), "Mathematica notebook"});
  // The name is left out when okreadldm is set, so it is then not checked against the inputs as an
  // output.
  if (g.okcov && !g.okreadldm && g.okwfn) f.push_back({ldm_file_name(g), "LDM file"});
  // Two types with two extensions give four names per plot.
  if (g.okplot) {
    for (const char* type : {"1d", "2d"}) {
      f.push_back({plot_file_name(plotfile, type, ".plot"), "plot data file"});
      f.push_back({plot_file_name(plotfile, type, ".gnu"), "plot gnuplot script"});
    }
  }
  return f;
}

}  // namespace quorvin
