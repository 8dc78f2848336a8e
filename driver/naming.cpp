// Output-file names of a run.
#include "driver/naming.hpp"

#include <array>
#include <vector>

#include "driver/error_table.hpp"
#include "grid/vasp.hpp"
#include "numerics/file_check.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Suffix tables by field type (index = type - 1). Types 11 to 14 partly lack the leading
// underscore of the others; they are kept as they are so that every run on the same input
// finds the files of the earlier ones.
constexpr std::array<name_suffixes, maxfunction> suffix_table = {{
    {"_rho.cube", "_rho.pop", "_cprho.xyz", "_rbas.sbf", "_rsyn.cube", "_rho.plot"},
    {"_elf.cube", "_elf.pop", "_cpelf.xyz", "_ebas.sbf", "_esyn.cube", "_elf.plot"},
    {"_elumo.cube", "_elumo.pop", "_cpelumo.xyz", "_elumo_bas.sbf", "_elumo_syn.cube", "_elumo.plot"},
    {"_ehomo.cube", "_ehomo.pop", "_cpehomo.xyz", "_ehomo_bas.sbf", "_ehomo_syn.cube", "_ehomo.plot"},
    {"_mep.cube", "_mep.pop", "_cpmep.xyz", "_mbas.sbf", "_msyn.cube", "_mep.plot"},
    {"_ked.cube", "_ked.pop", "_cpked.xyz", "_kbas.sbf", "_ksyn.cube", "_ked.plot"},
    {"_dd.cube", "_dd.pop", "_cpdd.xyz", "_dbas.sbf", "_dsyn.cube", "_dd.plot"},
    {"_lap.cube", "_lap.pop", "_cplap.xyz", "_lbas.sbf", "_lsyn.cube", "_lap.plot"},
    {"_fp.cube", "_fp.pop", "_cpfp.xyz", "_fpbas.sbf", "_fpsyn.cube", "_fp.plot"},
    {"_fm.cube", "_fm.pop", "_cpfm.xyz", "_fmbas.sbf", "_fmsyn.cube", "_fm.plot"},
    {"_erd.cube", "_erd.pop", "_cperd.xyz", "_erdbas.sbf", "_erdsyn.cube", "erd.plot"},
    {".cube", ".pop", "", "_mobas.sbf", "om_syn.cube", ".plot"},
    {"_nci.cube", "_nci.pop", "_cpnci.xyz", "ncibas.sbf", "nci_syn.cube", "nci.plot"},
    {"_anci.cube", "_anci.pop", "_cpanci.xyz", "ancibas.sbf", "anci_syn.cube", "anci.plot"},
}};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The stem of a cube name: without ".cube", or without its extension when it has another.
std::string cube_stem(std::string_view cube) {
  if (ends_with(cube, ".cube")) return std::string(cube.substr(0, cube.size() - 5));
  return name_stem(cube);
}

// Fixed-name files of the working directory: the run deletes, empties or writes each of them.
constexpr std::array<std::string_view, 8> fixed_names = {
    "data.sum",      "data_rho.sum", "data_elf.sum", "data_mep.sum", "data_elfx_elh.sum",
    "data_elfx_elu.sum", "print_results", ".mem_stat"};

// The synaptic codes that the basin stage reads when the working directory holds them. (The other
// side inputs of fixed names, "atoms.dat" of cut_atoms and "repulsive.txt" of react:, belong to
// modes that end before the naming step and check their own outputs.)
constexpr std::string_view synaptic_codes_file = ".syn";

struct named_file {
  std::string name;
  std::string role;
  bool output;  // deleted, emptied or written by this run
  // An output the run's switches make it write (the critical-point lists of a run without a
  // search, the basin files of a run without basins are only names that must not collide).
  bool written = true;
};

// The files the run reads: the main inputs and every side input of the later phases (the
// critical-point list and the basin file read back by a run that does not write them are outputs
// of the same names, checked as such).
std::vector<named_file> input_files(const general_record& g, const wfn_record& w, const mgrid_record& m,
                                    const supermolecule_record& sm, const driver_settings& ds) {
  // contrib:y reads the density basin file of an earlier density run; a density run writes that
  // file itself.
  const bool derived_rbas_read = ds.derive_filerbas && !is_blank(m.filerbas) && !same_file(m.filerbas, m.filebas);
  return {
      {g.okwfn ? w.filewfn : std::string(), "wavefunction input", false},
      {g.okcube && !g.ok_car ? g.filecube : std::string(), "cube input", false},
      {g.ok_car ? (ds.vasp_file.empty() ? g.filecube : ds.vasp_file) : std::string(), "VASP input", false},
      {ds.filerho, "density cube (rho_file:)", false},
      {ds.derive_filerbas ? std::string() : m.filerbas, "density basin file (bas_file:)", false},
      {derived_rbas_read ? m.filerbas : std::string(), "density basin file (contrib:)", false},
      {sm.filereact, "reaction input", false},
      {g.okgaussian ? w.logfile : std::string(), "Gaussian log file", false},
      {g.okreadldm ? ldm_file_name(g) : std::string(), "LDM file (readldm)", false},
      {g.okbas ? std::string(synaptic_codes_file) : std::string(), "synaptic codes file", false},
      {g.ok_machine_learning && !g.ok_no_assign ? std::string(non_assign_file) : std::string(),
       "list of unassigned nodes read by ML", false},
  };
}

void add_fixed_names(std::vector<named_file>& files) {
  for (std::string_view f : fixed_names) files.push_back({std::string(f), "fixed-name file", true});
}

// The files the run may write once the names are derived: the derived outputs, their side
// files and the fixed-name files.
std::vector<named_file> output_files(const general_record& g, const wfn_record& w, const mgrid_record& m,
                                     const driver_settings& ds) {
  std::vector<named_file> files = {
      {g.outfile, "report", true},
      {m.filecp, "critical-point list", true, g.sokcp != "n"},
      {m.filecpvmd, "critical-point list for VMD", true, g.sokcp != "n"},
      {m.filebas, "basin file", true, g.okbas},
      {m.filesyn, "synaptic cube", true, g.okbas},
      {g.okplot ? ds.plotfile : std::string(), "plot data file", true},
      {g.okwfn || g.ok_car ? g.filecube : std::string(), g.okwfn ? "field cube" : "cube converted from the VASP file",
       true},
  };
  for (side_file& f : side_files(g, w, m, ds.plotfile)) files.push_back({std::move(f.name), std::move(f.role), true});
  add_fixed_names(files);
  return files;
}

// Ends the run when an output of the run shares its name with another file of the run (two
// entries of one role, such as the fixed-name files, never conflict with each other).
void refuse_name_conflicts(const std::vector<named_file>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].output || is_blank(files[i].name)) continue;
    for (std::size_t j = 0; j < files.size(); ++j) {
      if (j == i || is_blank(files[j].name) || (files[j].output && j < i)) continue;
      if (files[j].output && files[j].role == files[i].role) continue;
      if (!same_file(files[i].name, files[j].name)) continue;
      fail(" ERROR: file name conflict: " + files[i].name + " would be both the " + files[i].role + " and the " +
           files[j].role + ".\n Choose other names with molecule: or output:.\n");
    }
  }
}

// Ends the run when the name of an output that the run writes cannot be created at all: its last
// part longer than the file system of its folder allows (255 bytes on the usual ones), or the
// whole name longer than a path may be. Checked with the names, before any work that would
// produce the file (the side files are those the switches may make the run write).
void refuse_long_names(const std::vector<named_file>& files) {
  for (const named_file& f : files) {
    if (!f.output || !f.written || is_blank(f.name)) continue;
    const std::string fault = name_length_fault(f.name, f.role);
    if (!fault.empty()) fail(fault + " Choose a shorter name with molecule: or output:.\n");
  }
}

// Ends the run (" ERROR: <name> is not a regular file", status 2) when a directory, FIFO, socket
// or device stands under the name of an output that the run writes, before anything is written:
// the writers would otherwise block on the FIFO or replace the directory's place at the end of
// the work. A link under an output name is no reason to stop: every writer replaces it.
void refuse_not_regular_outputs(const std::vector<named_file>& files) {
  for (const named_file& f : files)
    if (f.output && f.written && !is_blank(f.name)) refuse_not_regular_output(std::string(rtrim(f.name)));
}

// Ends the run with the writer's message (" ERROR: cannot create the file data.sum", status 2)
// when the summary or the memory log, which every named run writes in the working directory,
// could not be put there (a folder that cannot be written, another user's file in /tmp): the
// summary would fail only after the whole work, the log would be left out silently.
void refuse_unreplaceable_side_files() {
  const output_failure failure = failure_texts("file");
  for (std::string_view name : {std::string_view("data.sum"), std::string_view(".mem_stat")})
    if (!can_replace(std::string(name))) fail(failure.create + " " + std::string(name) + "\n", failure.status);
}

}  // namespace

const name_suffixes& suffixes_of(int function_type) {
  if (function_type < 1 || function_type > maxfunction) error_code(3);
  return suffix_table[static_cast<std::size_t>(function_type - 1)];
}

std::string name_stem(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::vector<std::string> output_names(const general_record& general, const wfn_record& wfn,
                                      const mgrid_record& mgrid, const driver_settings& ds) {
  std::vector<std::string> names;
  for (const named_file& f : output_files(general, wfn, mgrid, ds))
    if (!is_blank(f.name)) names.push_back(f.name);
  return names;
}

void check_fixed_names(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                       const supermolecule_record& supermolecule, const driver_settings& ds) {
  std::vector<named_file> files = input_files(general, wfn, mgrid, supermolecule, ds);
  add_fixed_names(files);
  refuse_name_conflicts(files);
  refuse_not_regular_outputs(files);
}

std::string wavefunction_basin_file(std::string_view stem, int function_type) {
  const name_suffixes& sfx = suffixes_of(function_type);
  return cube_stem(std::string(stem) + std::string(sfx.cube)) + std::string(sfx.basins);
}

void namefiles(general_record& g, const wfn_record& w, mgrid_record& m, const supermolecule_record& sm,
               driver_settings& ds, console& screen, const std::function<void()>& names_checked) {
  const name_suffixes& sfx = suffixes_of(ds.function_type);

  if (g.okwfn && g.okcube)
    fail(" ERROR: wfn:/wfx: and input: cannot be used together.\n"
         " Give either the wavefunction (wfn: or wfx:) or the cube file (input:).\n");
  if (g.ok_car && !g.okcube) fail(" ERROR: CAR: needs the VASP file given with input:\n");

  // With CAR: the names come from the cube the conversion writes: the VASP name + ".cube".
  const bool convert = g.ok_car && ds.vasp_file.empty();
  if (convert) ds.vasp_file = g.filecube;

  // 1-2. Field cube and stem.
  if (g.okwfn) {
    if (is_blank(g.in_name_file)) g.in_name_file = name_stem(trim(w.filewfn));
    g.in_name_file = std::string(trim(g.in_name_file));
    g.filecube = g.in_name_file + std::string(sfx.cube);
  } else if (g.ok_car) {
    g.filecube = ds.vasp_file + ".cube";
  }
  g.filecube = std::string(trim(g.filecube));
  g.molecule = cube_stem(g.filecube);

  // 3-5. Critical-point list, its VMD copy, basin file and synaptic cube.
  m.filecp = g.molecule + std::string(sfx.cp);
  m.filecpvmd = (ends_with(m.filecp, ".xyz") ? m.filecp.substr(0, m.filecp.size() - 4) : m.filecp) + "_vmd.xyz";
  m.filebas = g.molecule + std::string(sfx.basins);
  m.filesyn = g.molecule + std::string(sfx.synaptic);

  // 6. One orbital computed from a wavefunction: the cube carries the orbital text. A cube
  //    given with input: keeps its name.
  if (g.okmo && g.okwfn) g.filecube = g.in_name_file + "_MO_" + std::string(trim(ds.smol)) + std::string(sfx.cube);

  // 7-8. Report (a name given with output: is kept) and plot data.
  g.outfile = std::string(trim(g.outfile));
  if (g.outfile.empty()) g.outfile = g.molecule + std::string(sfx.report);
  if (g.okplot) ds.plotfile = g.molecule + std::string(sfx.plot);

  // contrib:y without a later bas_file:: the density basin file that a density run on the
  // same input writes (the wavefunction base + "_rho_rbas.sbf", or the density cube's stem).
  const bool derive_rbas = ds.derive_filerbas;
  if (derive_rbas) {
    const std::string density_cube =
        g.okwfn ? g.in_name_file + std::string(suffix_table[0].cube)
                : (is_blank(ds.filerho) ? g.filecube : std::string(trim(ds.filerho)));
    m.filerbas = cube_stem(density_cube) + std::string(suffix_table[0].basins);
  }

  std::vector<named_file> files = output_files(g, w, m, ds);
  for (named_file& f : input_files(g, w, m, sm, ds)) files.push_back(std::move(f));
  refuse_name_conflicts(files);
  refuse_long_names(files);
  refuse_not_regular_outputs(files);
  refuse_unreplaceable_side_files();
  if (names_checked) names_checked();

  // 9. VASP input: convert it into its cube (once).
  if (convert) vtocube(g, m, ds.natom_type, ds.typecalc, ds.vasp_file, screen);
}

}  // namespace quorvin
