// VMD state scripts: the skeleton's fixed lines and line counts of every kind, the scripts run in
// tclsh with stubbed VMD commands, file names with Tcl characters, and the writers' checks of the
// files they load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "numerics/text.hpp"
#include "support/test_support.hpp"
#include "visual/vmd_harness.hpp"
#include "visual/vmd_scripts.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::summary_lines;
using test::write_file;

// The entries fill the array from the front and nothing checks the length, so a list must not be
// longer than vmd_names. Entries not given keep their default value, and the tests use such
// entries as blank names: names_of({"m_erd_erdbas"}) sets only the base name and leaves the loaded
// files blank.
vmd_names names_of(std::initializer_list<std::string> entries) {
  vmd_names n;
  std::copy(entries.begin(), entries.end(), n.begin());
  return n;
}

// Only whole lines count, with leading and trailing blanks included, so the expected texts must
// repeat the script's spacing exactly.
long count_of(const std::vector<std::string>& lines, const std::string& text) {
  return std::count(lines.begin(), lines.end(), text);
}

// 0-based position of the first line equal to `text` (lines.size() when absent).
std::size_t index_of(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}

// Common end of the "mol new" and "mol addfile" lines. It starts with a blank because it is
// appended straight after "type cube".
const std::string load_tail = " first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all";
const std::string plain_revision = "# VMD script written by save_state $Revision: 1.47 $";
// The C++ literal puts one backslash before the closing dollar sign. The ELF type and sign scripts
// carry this form, the other four kinds carry the plain one.
const std::string escaped_revision = "# VMD script written by save_state $Revision: 1.47 \\$";

// Line counts, first lines, last lines and empty lines of each kind. The counts follow the
// blocks: header 4 or 5, materials 217 (one-line list) or 219, macros 98 or 100, display 22,
// molecules, trailer 10, colour procedure (15 or 16 lines around the colour entries, 35 after
// them), label size, closing empty line. The QTAIM script (two molecules of 40 and 75 lines,
// 131 colour entries) has 649 lines.
TEST(VmdScripts, LineCountsFirstAndLastLines) {
  // The counts are those lines_of gives, which does not count a piece after the final newline. An
  // empty `last` therefore means that the text ends in two newlines, and that closing line is one
  // of the two counted in `empty`. The kinds with `empty` 0 end directly after their label size
  // line.
  const struct {
    vmd_kind kind;
    vmd_names names;
    std::size_t lines;
    std::string first, second, last;
    long empty;
  } cases[] = {
      {vmd_kind::elf_types, elf_type_names("mol_elf_ebas.sbf"), 755, "#!/usr/local/bin/vmd", escaped_revision, "", 2},
      {vmd_kind::rho_dd, names_of({"mol_rho_dd", "mol_rho.cube", "mol_dd.cube", "mol_rho.xyz"}), 646, plain_revision,
       "# VMD version: 1.9.3", "label textsize 1.0", 0},
      {vmd_kind::mep, names_of({"mol_mep", "mol_rho.cube", "mol_mep.cube", "mol_mep.xyz"}), 646, plain_revision,
       "# VMD version: 1.9.3", "label textsize 1.0", 0},
      {vmd_kind::sign, names_of({"mol_dd", "mol_dd_1.cube", "mol_dd_2.cube"}), 626, "#!/usr/local/bin/vmd",
       escaped_revision, "", 2},
      {vmd_kind::nci, names_of({"h2o_nci", "h2o_nci.cube", "h2o_lambda.cube"}), 601, "#!/usr/local/bin/vmd",
       plain_revision, "label textsize 1.0", 0},
      {vmd_kind::qtaim, names_of({"mol_rho", "mol_rho.cube", "mol_rho_cprho_vmd.xyz"}), 649, "#!/usr/local/bin/vmd",
       plain_revision, "label textsize 0.75", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const std::string text = vmd_text(c.kind, c.names);
    // back() on an empty string is undefined, so an empty text has to stop the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> l = lines_of(text);
    // A wrong count ends the test before l[0], l[1] and l.back() are read from a list that may be
    // too short.
    ASSERT_EQ(l.size(), c.lines);
    EXPECT_EQ(l[0], c.first);
    EXPECT_EQ(l[1], c.second);
    EXPECT_EQ(l.back(), c.last);
    EXPECT_EQ(count_of(l, ""), c.empty);
    // Fixed in every kind.
    EXPECT_EQ(count_of(l, "display cuestart   0.500000"), 2);
    EXPECT_EQ(count_of(l, "display cueend     10.000000"), 2);
    // rfind with start position 0 can match only at the beginning, so this counts the lines with
    // that prefix. The 207 agrees with the "changes 207" of the tclsh run, which also counts 23
    // materials: nine changes a material on average.
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.rfind("  material change ", 0) == 0; }),
              207);
    EXPECT_EQ(count_of(l, "atomselect macro unparametrized beta<1"), 1);
    // The macro's text ends with a line break, so its closing brace stands alone on the next line.
    // The two lines are checked as a pair.
    EXPECT_EQ(l[index_of(l, "atomselect macro conformationall {altloc \"\"") + 1], "}");
    EXPECT_EQ(count_of(l, "  color change rgb 21 0.0 0.8799999952316284 1.0"), 1);
    // This would be an entry for colour 1 with nothing after the number. A complete entry does not
    // match, because whole lines are compared.
    EXPECT_EQ(count_of(l, "  color change rgb 1 "), 0);
  }
}

// Lines the Parts quote, each in the kind that shows it.
TEST(VmdScripts, QuotedLinesOfEachKind) {
  {  // NCI: load and rename lines at the line numbers given for h2o.
    const auto l = lines_of(vmd_text(vmd_kind::nci, names_of({"h2o_nci", "h2o_nci.cube", "h2o_lambda.cube"})));
    EXPECT_EQ(l[342], "mol new h2o_nci.cube type cube" + load_tail);
    EXPECT_EQ(l[343], "mol addfile h2o_lambda.cube  type cube" + load_tail);
    EXPECT_EQ(l[413], "mol rename top h2o_nci");
    EXPECT_EQ(count_of(l, "mol representation Isosurface 0.600000 0 2 0 1 1"), 1);
    // This sets the colour range of representation 1, the isosurface. The tclsh run sees the same
    // two numbers in its "rep 0 1" line.
    EXPECT_EQ(count_of(l, "mol scaleminmax top 1 -0.050000 0.035000"), 1);
    EXPECT_EQ(l[index_of(l, "color scale colors WBlk {1.0 1.0 1.0} {0.5 0.5 0.5} {0.0 0.0 0.0}") + 1],
              "  color scale method BGR");
    // Table B: X cyan, no C and no P, everything ochre; 122 colour commands.
    EXPECT_EQ(count_of(l, "    {color Element {X} cyan}"), 1);
    // Counts cannot be negative, so a sum of 0 means that neither entry is there.
    EXPECT_EQ(count_of(l, "    {color Element {C} gray}") + count_of(l, "    {color Element {P} orange}"), 0);
    EXPECT_EQ(count_of(l, "    {color Element {Au} ochre}"), 1);
    const std::size_t list = index_of(l, "  set colorcmds {");
    // The distance from the opening line to the first closing brace, less one, is the number of
    // lines strictly between them. With the opening at 10 and the brace at 133, that is 133 - 10 -
    // 1 = 122 colour commands.
    EXPECT_EQ(std::find(l.begin() + static_cast<long>(list), l.end(), "  }") - l.begin() - static_cast<long>(list) - 1, 122);
    EXPECT_EQ(count_of(l, "  material change opacity Transparent 0.300000"), 1);
    EXPECT_EQ(count_of(l, "atomselect macro ion {resname AL BA CA CAL CD CES CLA CL CO CS CU CU1 CUA HG IN IOD K LIT "
                          "MG MN3 MO3 MO4 MO5 MO6 NA NAW OC7 PB POT PT RB SOD TB TL WO4 YB ZN ZN1 ZN2"),
              1);
  }
  {  // ELF basin types: split layouts, table A, the five cubes and the molecule entry.
    const auto l = lines_of(vmd_text(vmd_kind::elf_types, elf_type_names("mol_elf_ebas.sbf")));
    // Here the residue list breaks after IN and goes on in a second line that starts with a blank.
    // The NCI script above holds the same list in one line, so the two layouts need separate
    // expectations.
    EXPECT_EQ(l[index_of(l, "atomselect macro ion {resname AL BA CA CAL CD CES CLA CL CO CS CU CU1 CUA HG IN") + 1],
              " IOD K LIT MG MN3 MO3 MO4 MO5 MO6 NA NAW OC7 PB POT PT RB SOD TB TL WO4 YB ZN ZN1 ZN2");
    EXPECT_EQ(count_of(l, " MetallicPastel Steel Translucent Edgy EdgyShiny EdgyGlass Goodsell AOShiny AOChalky AOEdgy "), 1);
    // Table A has the C entry, which the NCI table lacks, and it must come directly after Cl.
    EXPECT_EQ(index_of(l, "    {color Element {C} gray}"), index_of(l, "    {color Element {Cl} lime}") + 1);
    EXPECT_EQ(count_of(l, "    {color Element {P} orange}"), 1);
    EXPECT_EQ(count_of(l, "mol new mol_elf_ebas_1.cube type cube" + load_tail), 1);
    // The first cube opens the molecule with "mol new" and the other four are added to it, which
    // makes them data sets 0 to 4 of one molecule. The added lines have two blanks before "type",
    // the "mol new" line has one.
    for (int k = 2; k <= 5; ++k)
      EXPECT_EQ(count_of(l, "mol addfile mol_elf_ebas_" + std::to_string(k) + ".cube  type cube" + load_tail), 1);
    EXPECT_EQ(count_of(l, "mol rename top mol_elf_ebas"), 1);
    // In this kind the molecule name stands without braces and is followed by two blanks, unlike
    // the braced entries of the MEP and QTAIM scripts.
    EXPECT_EQ(count_of(l, "    {color Molecule mol_elf_ebas  blue}"), 1);
    // Representation 5 is the last one: number 0 draws the atoms and numbers 1 to 5 draw one
    // isosurface for each cube.
    EXPECT_EQ(count_of(l, "mol drawframes top 5 {now}"), 1);
    EXPECT_EQ(count_of(l, "mol scaleminmax top 1 -0.001000 0.001000"), 1);
    // The braces are still open at the end of this line and the matrix goes on in the next one, so
    // the trailing blank belongs to the expected text.
    EXPECT_EQ(count_of(l, "set viewpoints([molinfo top]) {{{1 0 0 -0.180306} {0 1 0 -0.0655669} {0 0 1 -0.500519} "), 1);
    // An empty line stands where the NCI script sets the colour scale method. It is the other of
    // the two empty lines counted for this kind, besides the closing one.
    EXPECT_EQ(l[index_of(l, "color scale colors WBlk {1.0 1.0 1.0} {0.5 0.5 0.5} {0.0 0.0 0.0}") + 1], "");
  }
  {  // Sign script: three clip planes on the isosurfaces, each block naming itself.
    const auto l = lines_of(vmd_text(vmd_kind::sign, names_of({"mol_dd", "mol_dd_1.cube", "mol_dd_2.cube"})));
    // In these lines the first number is the clip plane and the second the representation. Plane 2
    // is the last of planes 0 to 2, so the line after it must already belong to the next step:
    // representation 2 after representation 1, and the renaming of the molecule after
    // representation 2. A plane 3 for representation 1 must not appear.
    EXPECT_EQ(l[index_of(l, "mol clipplane status 2 1 top {0}") + 1], "mol representation Isosurface 0.002 1 0 0 1 1");
    EXPECT_EQ(l[index_of(l, "mol clipplane status 2 2 top {0}") + 1], "mol rename top mol_dd");
    EXPECT_EQ(count_of(l, "mol clipplane status 3 1 top {0}"), 0);
  }
  {  // Density with the dual descriptor: the three scale lines; transparent-tuned materials.
    const auto l = lines_of(vmd_text(vmd_kind::rho_dd, names_of({"mol_rho_dd", "mol_rho.cube", "mol_dd.cube", "mol_rho.xyz"})));
    // "top" means the molecule loaded last, so the same line occurs twice, once for representation
    // 0 of each of the two molecules.
    EXPECT_EQ(count_of(l, "mol scaleminmax top 0 -0.001000 0.001000"), 2);
    // The lower limit is written with seven decimals and the upper one with six. The comparison is
    // of text, not of numbers, so -0.001000 would not match here.
    EXPECT_EQ(count_of(l, "mol scaleminmax top 1 -0.0010000 0.001000"), 1);
    EXPECT_EQ(count_of(l, "  material change opacity Transparent 0.280000"), 1);
    EXPECT_EQ(count_of(l, "  material change diffuse RTChrome 0.700000"), 1);
    EXPECT_EQ(count_of(l, "display projection   Orthographic"), 1);
    EXPECT_EQ(count_of(l, "  color scale method RGB"), 1);
  }
  {  // MEP: the isosurface line and the molecule colour entries.
    const auto l = lines_of(vmd_text(vmd_kind::mep, names_of({"mol_mep", "mol_rho.cube", "mol_mep.cube", "mol_mep.xyz"})));
    EXPECT_EQ(count_of(l, "mol representation Isosurface 0.0100000 0 0 0 1 1"), 1);
    const std::size_t first = index_of(l, "    {color Molecule {0} blue}");
    // When the first entry is missing, index_of returns l.size(). This check then ends the test
    // before the lines after it are read past the end of the list.
    ASSERT_LT(first + 4, l.size());
    // Each molecule has two entries in a row, one under its number and one under its name, and
    // both must give the same colour. The Structure entries follow directly after the last
    // molecule.
    EXPECT_EQ(l[first + 1], "    {color Molecule {mol_rho.cube} blue}");
    EXPECT_EQ(l[first + 2], "    {color Molecule {1} red}");
    EXPECT_EQ(l[first + 3], "    {color Molecule {mol_mep.xyz} red}");
    EXPECT_EQ(l[first + 4], "    {color Structure {3_10_Helix} blue}");
  }
  {  // QTAIM: colour 2, X green, the Atoms label entry and the four molecule entries.
    const auto l = lines_of(vmd_text(vmd_kind::qtaim, names_of({"mol_rho", "mol_rho.cube", "mol_rho_cprho_vmd.xyz"})));
    EXPECT_EQ(count_of(l, "  color change rgb 2 0.550000011920929 0.550000011920929 0.550000011920929"), 1);
    EXPECT_EQ(count_of(l, "    {color Element {X} green}"), 1);
    EXPECT_EQ(l[index_of(l, "    {color Labels {Atoms} white}") + 1], "    {color Labels {Springs} orange}");
    const std::size_t first = index_of(l, "    {color Molecule {0} blue}");
    // The load order is not the order of the names: the critical point file, names[2], becomes
    // molecule 0, and the density cube, names[1], becomes molecule 1.
    EXPECT_EQ(l[first + 1], "    {color Molecule {mol_rho_cprho_vmd.xyz} blue}");
    EXPECT_EQ(l[first + 2], "    {color Molecule {1} iceblue}");
    EXPECT_EQ(l[first + 3], "    {color Molecule {mol_rho.cube} yellow}");
    EXPECT_EQ(count_of(l, "mol colupdate 1 top 1"), 1);
    EXPECT_EQ(count_of(l, "mol addfile"), 0);
    // A difference of 1 means that the comment closing molecule 0 comes directly after the first
    // molecule is added to the view list.
    EXPECT_EQ(index_of(l, "# done with molecule 0") - index_of(l, "lappend viewplist [molinfo top]"), 1u);
  }
}

TEST(VmdScripts, TclWords) {
  const struct {
    std::string name, word;
  } cases[] = {
      {"mol_elf_ebas_1.cube", "mol_elf_ebas_1.cube"},
      {"dir/sub-1/a+b,c:d=e@f%g~h.cube", "dir/sub-1/a+b,c:d=e@f%g~h.cube"},
      {"", "{}"},
      {"my mol.cube", "my\\ mol.cube"},
      {"a[1]$x{y}\"z\";#.cube", "a\\[1\\]\\$x\\{y\\}\\\"z\\\"\\;\\#.cube"},
      {"back\\slash", "back\\\\slash"},
      {"line\nbreak", "line\\u000abreak"},
      {"caf\xc3\xa9.cube", "caf\xc3\xa9.cube"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tcl_word(c.name), c.word);
  }
  // Braces are used only when the name needs no escape. Tcl does not replace backslash sequences
  // inside braces, so an escaped name must stand without them or its backslashes would become part
  // of the name.
  EXPECT_EQ(tcl_item("mol.cube"), "{mol.cube}");
  EXPECT_EQ(tcl_item("my mol.cube"), "my\\ mol.cube");
}

// Makes an empty file for every loaded name (the stubs only test that the files exist).
void touch(std::initializer_list<std::string> files) {
  for (const std::string& f : files) write_file(f, "");
}

// Writes the text of vmd_text directly, without the writers and their checks of the loaded files,
// and returns the script's name for the harness.
std::string written(vmd_kind kind, const vmd_names& names) {
  const std::string script = std::string(trim(names[0])) + ".vmd";
  write_file(script, vmd_text(kind, names));
  return script;
}

// Every kind runs in tclsh; the stubs see the molecules, files, data sets and representations the
// Parts describe.
TEST(VmdScripts, EveryKindRunsInTclsh) {
  if (!test::have_tclsh()) GTEST_SKIP() << "tclsh not installed";
  scratch_dir dir;
  // All cases share one directory, so every file that one of the scripts loads is made once here.
  // The base names differ, so no script replaces another.
  touch({"m_elf_ebas_1.cube", "m_elf_ebas_2.cube", "m_elf_ebas_3.cube", "m_elf_ebas_4.cube", "m_elf_ebas_5.cube",
         "m_rho.cube", "m_dd.cube", "m_rho.xyz", "m_mep.cube", "m_mep.xyz", "m_dd_1.cube", "m_dd_2.cube",
         "m_nci.cube", "m_lambda.cube", "m_rho_cprho_vmd.xyz"});
  // A "file" line gives the molecule, the type, the data sets the molecule has after the load, and
  // the name. For MEP, the density cube gives 1, the xyz file adds none and stays at 1, and the
  // potential cube gives 2. A "rep" line gives molecule, number and style, then colouring,
  // material, colour range and the number of clip planes: 3 on the isosurfaces of the sign script,
  // 6 elsewhere.
  const struct {
    vmd_kind kind;
    vmd_names names;
    std::vector<std::string> expected;  // summary lines of molecules, files and representations
    std::string projection, scale, textsize;
  } cases[] = {
      {vmd_kind::elf_types, elf_type_names("m_elf_ebas.sbf"),
       {"molecule 0 m_elf_ebas", "file 0 cube 1 m_elf_ebas_1.cube", "file 0 cube 2 m_elf_ebas_2.cube",
        "file 0 cube 3 m_elf_ebas_3.cube", "file 0 cube 4 m_elf_ebas_4.cube", "file 0 cube 5 m_elf_ebas_5.cube",
        "rep 0 0 Licorice 0.100000 12.000000 12.000000|Element|Opaque|0.000000 0.000000|6",
        "rep 0 1 Isosurface 0.800000 0 0 0 1 1|ColorID 1|Opaque|-0.001000 0.001000|6",
        "rep 0 2 Isosurface 0.800000 2 0 0 1 1|ColorID 7|Opaque|0.000000 0.000000|6",
        "rep 0 3 Isosurface 0.800000 1 0 0 1 1|ColorID 21|Opaque|0.000000 0.000000|6",
        "rep 0 4 Isosurface 0.800000 4 0 0 1 1|ColorID 11|Opaque|0.000000 0.000000|6",
        "rep 0 5 Isosurface 0.800000 3 0 0 1 1|ColorID 8|Opaque|0.000000 0.000000|6",
        "colour Molecule 0 blue", "colour Molecule m_elf_ebas blue", "top 0", "views 1"},
       "Perspective", "BGR", "1.0"},
      {vmd_kind::rho_dd, names_of({"m_rho_dd", "m_rho.cube", "m_dd.cube", "m_rho.xyz"}),
       {"molecule 0 m_rho.cube", "file 0 cube 1 m_rho.cube", "file 0 xyz 1 m_rho.xyz", "file 0 cube 2 m_dd.cube",
        "rep 0 0 CPK 0.600000 0.200000 26.000000 26.000000|Name|Opaque|-0.001000 0.001000|6",
        "rep 0 1 Isosurface 0.100000 0 0 0 1 1|Volume 1|Transparent|-0.0010000 0.001000|6", "molecule 1 m_rho.xyz",
        "file 1 xyz 0 m_rho.xyz", "rep 1 0 CPK 0.200000 0.000000 32.000000 25.000000|Element|Opaque|-0.001000 0.001000|6",
        "colour Molecule 0 blue", "colour Molecule m_rho.cube blue", "colour Molecule 1 red",
        "colour Molecule m_rho.xyz red", "top 1", "views 2"},
       "Orthographic", "RGB", "1.0"},
      {vmd_kind::mep, names_of({"m_mep", "m_rho.cube", "m_mep.cube", "m_mep.xyz"}),
       {"molecule 0 m_rho.cube", "file 0 cube 1 m_rho.cube", "file 0 xyz 1 m_mep.xyz", "file 0 cube 2 m_mep.cube",
        "rep 0 0 CPK 0.600000 0.200000 26.000000 26.000000|Name|Opaque|0.000000 0.000000|6",
        "rep 0 1 Isosurface 0.0100000 0 0 0 1 1|Volume 1|Transparent|-0.100000 0.100000|6", "molecule 1 m_mep.xyz",
        "file 1 xyz 0 m_mep.xyz", "rep 1 0 CPK 0.200000 0.000000 32.000000 25.000000|Element|Opaque|0.000000 0.000000|6",
        "colour Molecule 0 blue", "colour Molecule m_rho.cube blue", "colour Molecule 1 red",
        "colour Molecule m_mep.xyz red", "top 1", "views 2"},
       "Orthographic", "RGB", "1.0"},
      {vmd_kind::sign, names_of({"m_dd", "m_dd_1.cube", "m_dd_2.cube"}),
       {"molecule 0 m_dd", "file 0 cube 1 m_dd_1.cube", "file 0 cube 2 m_dd_2.cube",
        "rep 0 0 Licorice 0.100000 12.000000 12.000000|Element|Opaque|0.000000 0.000000|6",
        "rep 0 1 Isosurface -0.005000 0 0 0 1 1|ColorID 1|Opaque|0.000000 0.000000|3",
        "rep 0 2 Isosurface 0.002 1 0 0 1 1|ColorID 21|Opaque|0.000000 0.000000|3", "colour Molecule 0 blue",
        "colour Molecule m_dd blue", "top 0", "views 1"},
       "Perspective", "BGR", "1.0"},
      {vmd_kind::nci, names_of({"m_nci", "m_nci.cube", "m_lambda.cube"}),
       {"molecule 0 m_nci", "file 0 cube 1 m_nci.cube", "file 0 cube 2 m_lambda.cube",
        "rep 0 0 CPK 0.900000 0.300000 31.000000 30.000000|Name|Opaque|0.000000 0.000000|6",
        "rep 0 1 Isosurface 0.600000 0 2 0 1 1|Volume 1|Opaque|-0.050000 0.035000|6", "colour Molecule 0 blue",
        "top 0", "views 1"},
       "Perspective", "BGR", "1.0"},
      {vmd_kind::qtaim, names_of({"m_rho", "m_rho.cube", "m_rho_cprho_vmd.xyz"}),
       {"molecule 0 m_rho_cprho_vmd.xyz", "file 0 xyz 0 m_rho_cprho_vmd.xyz",
        "rep 0 0 CPK 0.300000 0.000000 23.000000 1.000000|Type|Opaque|0.000000 0.000000|6", "molecule 1 m_rho.cube",
        "file 1 cube 1 m_rho.cube", "rep 1 0 CPK 0.800000 0.300000 24.000000 23.000000|Type|Opaque|0.000000 0.000000|6",
        "rep 1 1 Isosurface 0.120000 0 2 0 1 1|Molecule|Transparent|0.000000 0.000000|6", "colour Molecule 0 blue",
        "colour Molecule m_rho_cprho_vmd.xyz blue", "colour Molecule 1 iceblue", "colour Molecule m_rho.cube yellow",
        "top 1", "views 2"},
       "Perspective", "BGR", "0.75"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const test::run_result r = test::run_vmd_script(written(c.kind, c.names));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> seen;
    // The six kinds of lines are collected in the order printed, so the comparison also checks the
    // order of loads, representations and colours. The blank in each prefix keeps longer words
    // with the same beginning out.
    for (const std::string& l : lines_of(r.out))
      if (l.rfind("molecule ", 0) == 0 || l.rfind("file ", 0) == 0 || l.rfind("rep ", 0) == 0 ||
          l.rfind("colour ", 0) == 0 || l.rfind("top ", 0) == 0 || l.rfind("views ", 0) == 0)
        seen.push_back(l);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(summary_lines(r, "macros"), std::vector<std::string>{"macros 52"});
    EXPECT_EQ(summary_lines(r, "materials"), std::vector<std::string>{"materials 23"});
    // This must agree with the 207 "material change" lines counted in the text by
    // LineCountsFirstAndLastLines.
    EXPECT_EQ(summary_lines(r, "changes"), std::vector<std::string>{"changes 207"});
    EXPECT_EQ(summary_lines(r, "projection"), std::vector<std::string>{"projection " + c.projection});
    EXPECT_EQ(summary_lines(r, "scale"), std::vector<std::string>{"scale " + c.scale});
    EXPECT_EQ(summary_lines(r, "textsize"), std::vector<std::string>{"textsize " + c.textsize});
  }
}

// The stubs catch what VMD would refuse: a file that is not there, an isosurface of a data set
// that was not loaded.
TEST(VmdScripts, HarnessRefusesABrokenScript) {
  if (!test::have_tclsh()) GTEST_SKIP() << "tclsh not installed";
  scratch_dir dir;
  // Only the first cube exists, and this one gap causes both errors. Without a_2.cube the molecule
  // has one data set, number 0, while the second isosurface of the sign script asks for data set
  // 1. Both messages are expected, so the stubs must go on after the first error and fail at the
  // end.
  touch({"a_1.cube"});
  std::string text = vmd_text(vmd_kind::sign, names_of({"a", "a_1.cube", "a_2.cube"}));
  write_file("a.vmd", text);
  const test::run_result r = test::run_vmd_script("a.vmd");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(summary_lines(r, "error file not found"), std::vector<std::string>{"error file not found: a_2.cube"});
  EXPECT_EQ(summary_lines(r, "error isosurface"),
            std::vector<std::string>{"error isosurface of data set 1, molecule 0 has 1"});
}

// Names with blanks and Tcl characters reach VMD unchanged: the stubs receive exactly the files
// on disk and the molecule names.
TEST(VmdScripts, NamesWithTclCharactersLoadThemselves) {
  if (!test::have_tclsh()) GTEST_SKIP() << "tclsh not installed";
  scratch_dir dir;
  // Unescaped in C++, the base is: my [mol] $x;{y}\#"q". It joins command and variable
  // substitution, a command separator, braces, a backslash, a comment sign and quotes in one name,
  // so a character left without its escape changes what the stubs receive.
  const std::string base = "my [mol] $x;{y}\\#\"q\"";
  const std::string c1 = base + "_1.cube", c2 = base + "_2.cube", xyz = "at oms [1].xyz";
  touch({c1, c2, xyz});
  {
    // The script file itself is named after this base too, so the harness must also pass such a
    // name on unchanged.
    const test::run_result r = test::run_vmd_script(written(vmd_kind::sign, names_of({base, c1, c2})));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(summary_lines(r, "molecule"), std::vector<std::string>{"molecule 0 " + base});
    EXPECT_EQ(summary_lines(r, "file"), (std::vector<std::string>{"file 0 cube 1 " + c1, "file 0 cube 2 " + c2}));
    EXPECT_EQ(summary_lines(r, "colour"),
              (std::vector<std::string>{"colour Molecule 0 blue", "colour Molecule " + base + " blue"}));
  }
  {
    // In the MEP script a molecule takes the name of the first file loaded into it. The base "mep
    // run" names only the script file and so appears in none of the expected lines.
    const test::run_result r = test::run_vmd_script(written(vmd_kind::mep, names_of({"mep run", c1, c2, xyz})));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(summary_lines(r, "molecule"), (std::vector<std::string>{"molecule 0 " + c1, "molecule 1 " + xyz}));
    EXPECT_EQ(summary_lines(r, "colour"),
              (std::vector<std::string>{"colour Molecule 0 blue", "colour Molecule " + c1 + " blue",
                                        "colour Molecule 1 red", "colour Molecule " + xyz + " red"}));
  }
}

// One call of a writer. It returns whether the script was written, and the string argument
// receives the script's name only in that case.
struct writer_case {
  const char* what;
  bool (*writer)(const vmd_names&, std::string&, console&);
  vmd_names names;
  std::vector<std::string> files;  // made before the call
  bool written;
  std::string screen;              // with a quiet console
  std::size_t lines;               // of the script, when written
};

// What the writers load must exist; only the ELF and sign scripts are announced (quiet runs too).
TEST(VmdScripts, WritersCheckTheFilesTheyLoad) {
  // The message prints the name in a field of 80 characters: the 8 of m_dd.vmd are followed by 72
  // blanks before the line end.
  std::string shown = "m_dd.vmd";
  shown.resize(80, ' ');
  // The files differ in weight. A missing cube or a missing critical point file stops the script,
  // but the atoms xyz of the MEP and dual descriptor scripts is optional. Whether its name is
  // blank or the file is just not on disk, the script is written with one molecule and has 603
  // lines instead of 646.
  const writer_case cases[] = {
      {"sign script", f5_vmd, names_of({"m_dd", "m_dd_1.cube", "m_dd_2.cube"}), {"m_dd_1.cube", "m_dd_2.cube"}, true,
       " VMD visualization state script written in file: " + shown + "\n", 626},
      {"nci script, silent", vmd_nci, names_of({"m_nci", "m_nci.cube", "m_lambda.cube"}),
       {"m_nci.cube", "m_lambda.cube"}, true, "", 601},
      {"blank base name", f5_vmd, names_of({"  ", "m_dd_1.cube", "m_dd_2.cube"}), {"m_dd_1.cube", "m_dd_2.cube"},
       false, "", 0},
      {"blank entry of a loaded file (ELFt without vmd)", vmd, names_of({"m_erd_erdbas"}), {}, false, "", 0},
      {"cube not written", vmd_qtaim, names_of({"m_rho", "m_rho.cube", "m_rho_cprho_vmd.xyz"}), {"m_rho.cube"}, false,
       "", 0},
      {"atoms xyz absent: one molecule", vmd_mep, names_of({"m_mep", "m_rho.cube", "m_mep.cube", ""}),
       {"m_rho.cube", "m_mep.cube"}, true, "", 603},
      {"atoms xyz named but not written", vmd_rho_dd, names_of({"m_rho_dd", "m_rho.cube", "m_dd.cube", "m_rho.xyz"}),
       {"m_rho.cube", "m_dd.cube"}, true, "", 603},
  };
  for (const writer_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory, so a file made for an earlier case cannot stand in for a
    // missing one.
    scratch_dir dir;
    for (const std::string& f : c.files) write_file(f, "");
    std::ostringstream out;
    console screen(out, true);
    // A value set beforehand shows that a writer which refuses leaves the caller's name as it was,
    // instead of clearing it.
    std::string filevmd = "earlier.vmd";
    EXPECT_EQ(c.writer(c.names, filevmd, screen), c.written);
    EXPECT_EQ(out.str(), c.screen);
    // The base name is trimmed, so for the blank base this is ".vmd", and the check below makes
    // sure that no such file appears.
    const std::string script = std::string(trim(c.names[0])) + ".vmd";
    if (c.written) {
      EXPECT_EQ(filevmd, script);
      EXPECT_EQ(lines_of(read_file(script)).size(), c.lines);
      EXPECT_FALSE(fs::exists(script + ".part"));
      // Without tclsh only this step is left out. GTEST_SKIP would end the test and lose the
      // remaining cases, which do not need it.
      if (test::have_tclsh()) {
        EXPECT_EQ(test::run_vmd_script(script).status, 0);
      }
    } else {
      EXPECT_EQ(filevmd, "earlier.vmd");
      EXPECT_FALSE(fs::exists(script));
    }
  }
}

// The cube is there and only the critical point file is missing, so the message must name that
// file as well as the script. The same refusal prints nothing with a quiet console, as the "cube
// not written" case shows.
TEST(VmdScripts, MissingFileIsNamedOnTheScreenUnlessQuiet) {
  scratch_dir dir;
  write_file("m_rho.cube", "");
  const vmd_names names = names_of({"m_rho", "m_rho.cube", "m_rho_cprho_vmd.xyz"});
  std::ostringstream out;
  console screen(out, false);
  std::string filevmd;
  EXPECT_FALSE(vmd_qtaim(names, filevmd, screen));
  EXPECT_EQ(out.str(), " VMD state script m_rho.vmd not written: m_rho_cprho_vmd.xyz was not written by this run.\n");
}

TEST(VmdScripts, ASecondScriptReplacesTheFirst) {
  scratch_dir dir;
  const vmd_names names = names_of({"m_nci", "m_nci.cube", "m_lambda.cube"});
  write_file("m_nci.cube", "");
  write_file("m_lambda.cube", "");
  // The old file is one run of x characters. The first call must replace it and the second must
  // replace the script just written: a remainder of the old content, or a text appended twice,
  // would fail the comparison at the end.
  write_file("m_nci.vmd", std::string(100000, 'x'));
  std::ostringstream out;
  console screen(out);
  std::string filevmd;
  ASSERT_TRUE(vmd_nci(names, filevmd, screen));
  ASSERT_TRUE(vmd_nci(names, filevmd, screen));
  EXPECT_EQ(read_file("m_nci.vmd"), vmd_text(vmd_kind::nci, names));
}

TEST(VmdScripts, UnwritableScriptEndsTheRun) {
  scratch_dir dir;
  // Both cubes exist, so the check of the loaded files passes and the run gets as far as creating
  // the script, which fails because its directory does not exist. Unlike a missing input, which
  // only makes the writer return false, this ends the run with an error.
  write_file("m_nci.cube", "");
  write_file("m_lambda.cube", "");
  std::ostringstream out;
  console screen(out);
  std::string filevmd;
  const std::string end = test::end_text([&] {
    vmd_nci(names_of({"/nonexistent_dir_quorvin/m_nci", "m_nci.cube", "m_lambda.cube"}), filevmd, screen);
  });
  EXPECT_EQ(end, " ERROR: cannot create the VMD script /nonexistent_dir_quorvin/m_nci.vmd\n");
  // The name must not be handed over before the script exists, or the caller would hold the name
  // of a file that was never made.
  EXPECT_TRUE(filevmd.empty());
}

// The extension is dropped, a directory in front is kept, and the five cubes are numbered from 1:
// dir/h2o_erd_erdbas.sbf gives dir/h2o_erd_erdbas_1.cube to dir/h2o_erd_erdbas_5.cube. A name
// without an extension is taken whole as the base.
TEST(VmdScripts, ElfTypeNames) {
  const struct {
    std::string filebas, base;
  } cases[] = {
      {"mol_elf_ebas.sbf", "mol_elf_ebas"},
      {"dir/h2o_erd_erdbas.sbf", "dir/h2o_erd_erdbas"},
      {"no_extension", "no_extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filebas);
    const vmd_names n = elf_type_names(c.filebas);
    EXPECT_EQ(n[0], c.base);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(n[static_cast<std::size_t>(k)], c.base + "_" + std::to_string(k) + ".cube");
    // The ELF type script uses the base and five cubes, entries 0 to 5, so the entry after them
    // must stay empty.
    EXPECT_TRUE(n[6].empty());
  }
}

}  // namespace
}  // namespace quorvin
