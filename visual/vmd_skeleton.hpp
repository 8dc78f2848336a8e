#pragma once
// The text of a VMD 1.9.3 state script ("vmd -e name.vmd"), built as data.
//
// Every state script of the system has one skeleton: header, materials procedure, atom
// selection macros, display settings, one block per molecule (files, representations, name,
// view), trailer, colour procedure and label size. Almost all of it is fixed text; what one
// kind of script changes is
//   - a row of the variant table (vmd_variant_of): script-wide choices such as the projection,
//     the colour-scale method, the element colour table or the screen announcement;
//   - its scene (vmd_scene): the molecules with the files they load and their representations,
//     and the molecule colour entries.
// vmd_script_text joins the two into the script text; it reads and writes no file, so the
// movie tool can build its script from the same pieces (its variant is the ELF basin-type row
// with `topmol_every_molecule` set, its molecules carry their own done numbers and
// "mol on"/"mol off" closing lines).
//
// File and molecule names are inserted as Tcl words (tcl_word): a name made of ordinary
// characters is written as it stands, any other is escaped so that blanks, braces, brackets,
// dollar signs, quotes, semicolons or backslashes in a name cannot change what the script does.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// The kinds of state script quorvin2 writes (the rows of the variant table).
enum class vmd_kind {
  elf_types,  // ELF basins by synaptic type: five basin-type cubes
  rho_dd,     // density coloured by the dual descriptor
  mep,        // density coloured by the electrostatic potential
  sign,       // negative and positive parts of a field as two isosurfaces
  nci,        // NCI: reduced-gradient isosurface coloured by sign(lambda2)*rho
  qtaim,      // QTAIM: critical points and a density isosurface
};

// Element colour tables of the colour procedure: A (107 entries: C gray, P orange, Au yellow2,
// B pink, Cl lime, Fe cyan2, the others ochre) or B (105 entries: no C and P, all ochre). Both
// start with the entry X, whose colour is the variant's.
enum class vmd_elements { table_a, table_b };

// Script-wide choices of one kind of script.
struct vmd_variant {
  bool shebang;                    // first line "#!/usr/local/bin/vmd"
  bool escaped_revision;           // "$Revision: 1.47 \$" (else "$Revision: 1.47 $")
  bool material_list_split;        // material names over three lines (else one)
  bool tuned_transparent;          // Transparent and RTChrome with the tuned values
  bool macros_split;               // macros ion and qwikmd_hetero over two lines (else one)
  std::string_view projection;     // "Perspective" or "Orthographic"
  std::string_view addfile_gap;    // blanks between a name and "type" in "mol addfile" lines
  bool topmol_every_molecule;      // "set topmol" in every molecule block (else the last only)
  bool scale_gap;                  // empty line before the colour-scale method
  std::string_view scale_method;   // "BGR" or "RGB"
  std::span<const std::string_view> name_type_entries;  // "    {color Name ...}" / Type lines
  vmd_elements elements;
  std::string_view x_colour;       // colour of the element entry X
  bool atom_labels;                // entry "    {color Labels {Atoms} white}"
  std::string_view colour2;        // the three components of colour 2
  std::string_view label_size;     // after "label textsize "
  bool closing_blank;              // an empty last line
  bool announce;                   // the screen line naming the script
};

// The row of `kind` in the variant table.
const vmd_variant& vmd_variant_of(vmd_kind kind);

// A file loaded into a molecule: "cube" files add one volumetric data set each (numbered from
// 0 in load order), "xyz" files add atom positions only.
struct vmd_load {
  std::string file;
  std::string_view type;
};

// One representation block: style, colouring method, material, colour update, colour-scale
// range and the number of clip planes listed (6 or 3).
struct vmd_representation {
  std::string style;                           // after "mol representation "
  std::string colour;                          // after "mol color "
  std::string_view material = "Opaque";        // "Opaque" or "Transparent"
  int colour_update = 0;                       // last number of "mol colupdate"
  std::string_view scale = "0.000000 0.000000";  // after "mol scaleminmax top r "
  int clip_planes = 6;
};

// One molecule block.
struct vmd_molecule {
  std::vector<vmd_load> files;  // the first with "mol new", the others with "mol addfile"
  std::vector<vmd_representation> representations;
  std::string name;                               // "mol rename top " name
  std::span<const std::string_view> viewpoint;    // the "set viewpoints(...)" line(s)
  std::string number;                // after "# done with molecule " (empty: the block's index)
  std::vector<std::string> closing;  // lines after the done line
};

// What a script shows: its molecules, and the colour entries that follow
// "    {color Molecule {0} blue}" in the colour procedure.
struct vmd_scene {
  std::vector<vmd_molecule> molecules;
  std::vector<std::string> molecule_colours;
};

// The whole script text, every line ended by '\n'.
std::string vmd_script_text(const vmd_variant& variant, const vmd_scene& scene);

// `name` as one Tcl word that evaluates to exactly `name`: unchanged when it holds only
// letters, digits, bytes of 128 and above and the characters _ . / + - , : = @ % ~; otherwise
// every other character is escaped with a backslash (control characters as \u00hh); "{}" for
// an empty name.
std::string tcl_word(std::string_view name);

// `name` as an item of a braced colour entry: "{name}" when tcl_word leaves it unchanged,
// else the escaped word.
std::string tcl_item(std::string_view name);

}  // namespace quorvin
