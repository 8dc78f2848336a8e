#pragma once
// The VMD state scripts of a run: one writer per kind of script, each the skeleton of
// visual/vmd_skeleton.hpp with its row of the variant table and its own scene.
//
// Every writer takes the name table of the script (mgrid.filesyntype: entry 0 the script's
// base name, the others the files it loads, trimmed when inserted), the run's `filevmd`
// (general.filevmd, which receives the script's name) and the run's console. The script is
// base + ".vmd" (never cut), written to a temporary name and renamed when complete; an earlier
// script of that name is replaced.
//
// A script names only files the run wrote: each writer checks the files it would load before
// it writes anything.
//   - A blank base name or a blank entry for a file the script needs means the run produced
//     no such files (an ELFt run without `vmd`, a point or plot run): nothing is written and
//     nothing is printed.
//   - A named file that does not exist: nothing is written; the screen (unless quiet) gets
//     " VMD state script <script> not written: <file> was not written by this run."
//   - The atoms xyz file of the density scripts (entry 3 of vmd_rho_dd and vmd_mep) is
//     optional: when it is blank or missing (a plot run on an MEP cube skips the grid report
//     that writes it) the script leaves out the second molecule and the xyz frame.
// A writer returns true when it wrote its script; filevmd is changed only then.
//
// Writers and their callers:
//   vmd          ELF basin types. The basin stage calls it after writing the five basin-type
//                cubes (writecube_bas_vmd, types 1..5) named by elf_type_names(mgrid.filebas),
//                which it stores in mgrid.filesyntype: in every ELF run, and in ELFt runs with
//                `vmd`. The synaptic-order correction calls it again after rewriting those
//                cubes, with the same table (blank entries in an ELFt run without `vmd`: no
//                script). Prints " VMD visualization state script written in file: " and the
//                name in every run, quiet ones included.
//   vmd_rho_dd   Density coloured by the dual descriptor (density runs with fukui:dd): entry 1
//                the density cube, 2 the dual-descriptor cube, 3 the atoms xyz file.
//   vmd_mep      Density coloured by the MEP: entry 1 the density cube, 2 the MEP cube, 3 the
//                atoms xyz file.
//   f5_vmd       Negative and positive parts of a field (dual descriptor, or one orbital with
//                `vmd`): entry 1 the negative-part cube, 2 the positive-part cube; announced
//                like vmd.
//   vmd_nci      NCI: entry 1 the reduced-gradient cube, 2 the sign(lambda2)*rho cube.
//   vmd_qtaim    QTAIM: entry 1 the density cube, 2 the critical-point list for VMD.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "report/console.hpp"
#include "visual/vmd_skeleton.hpp"

namespace quorvin {

// Name table of a script (the type of mgrid.filesyntype).
using vmd_names = std::array<std::string, 7>;

// ---- text builders (no file access) ------------------------------------------------------

// The molecules and molecule colour entries of a script of `kind` that loads the files of
// `names` (trimmed). A blank entry 3 leaves the xyz parts out of rho_dd and mep scenes.
vmd_scene vmd_scene_of(vmd_kind kind, const vmd_names& names);

// The whole script text of `kind` for `names`.
std::string vmd_text(vmd_kind kind, const vmd_names& names);

// The three-line view of the ELF basin-type and sign scripts (also the movie script's).
std::span<const std::string_view> elf_types_viewpoint();

// Name table of the ELF basin-type script for the basin file `filebas`: entry 0 the basin file
// without ".sbf" (mol_elf_ebas for mol_elf_ebas.sbf), entries 1 to 5 that base followed by
// "_1.cube" to "_5.cube" (the cube of synaptic type k in entry k).
vmd_names elf_type_names(std::string_view filebas);

// ---- writers ---------------------------------------------------------------------------------

bool vmd(const vmd_names& namefile, std::string& filevmd, console& screen);
bool vmd_rho_dd(const vmd_names& namefile, std::string& filevmd, console& screen);
bool vmd_mep(const vmd_names& namefile, std::string& filevmd, console& screen);
bool f5_vmd(const vmd_names& namefile, std::string& filevmd, console& screen);
bool vmd_nci(const vmd_names& namefile, std::string& filevmd, console& screen);
bool vmd_qtaim(const vmd_names& namefile, std::string& filevmd, console& screen);

}  // namespace quorvin
