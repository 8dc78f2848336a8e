// VMD state-script skeleton: the fixed blocks, the variant table and the text builder.
#include "visual/vmd_skeleton.hpp"

#include <array>
#include <cstdio>

#include "numerics/formatted_io.hpp"

namespace quorvin {

namespace {

// ---- variant table ------------------------------------------------------------------------

constexpr std::string_view elf_name_types[] = {
    "    {color Name {LPA} green}", "    {color Name {LPB} green}", "    {color Name {F} lime}",
    "    {color Name {A} cyan}",    "    {color Type {LP} green}",  "    {color Type {DRUD} pink}",
    "    {color Type {F} pink}",    "    {color Type {A} cyan}",
};
// Shared by the rho_dd and mep rows. Each string is a finished script line with its own indent,
// because colour_block copies it unchanged into the braced colorcmds list.
constexpr std::string_view density_name_types[] = {
    "    {color Name {LPA} green}", "    {color Name {LPB} green}",  "    {color Name {X} pink}",
    "    {color Type {LP} green}",  "    {color Type {DRUD} pink}", "    {color Type {X} pink}",
};
// Holds just the four lone-pair and Drude entries, which the other three lists contain as well.
constexpr std::string_view nci_name_types[] = {
    "    {color Name {LPA} green}", "    {color Name {LPB} green}", "    {color Type {LP} green}",
    "    {color Type {DRUD} pink}",
};
// Adds entries for the names B and R and the types Z, B and R to those four. A letter can have
// different colours as a name and as a type: name B is pink, type B is green.
constexpr std::string_view qtaim_name_types[] = {
    "    {color Name {LPA} green}", "    {color Name {LPB} green}", "    {color Name {B} pink}",
    "    {color Name {R} cyan}",    "    {color Type {Z} red}",      "    {color Type {LP} green}",
    "    {color Type {B} green}",   "    {color Type {DRUD} pink}", "    {color Type {R} red}",
};

// Red, green and blue for colour 2, kept as text so that the digits reach the script exactly as
// written here.
constexpr std::string_view grey35 = "0.3499999940395355 0.3499999940395355 0.3499999940395355";
// Used by the qtaim row alone; the other rows give colour 2 the darker grey.
constexpr std::string_view grey55 = "0.550000011920929 0.550000011920929 0.550000011920929";

// One row per vmd_kind, in the enum's order.
const std::array<vmd_variant, 6> variant_table = {{
    // elf_types
    {true, true, true, false, true, "Perspective", "  ", false, true, "BGR", elf_name_types,
     vmd_elements::table_a, "cyan", false, grey35, "1.0", true, true},
    // rho_dd
    {false, false, false, true, false, "Orthographic", " ", false, false, "RGB", density_name_types,
     vmd_elements::table_b, "cyan", false, grey35, "1.0", false, false},
    // mep
    {false, false, false, true, false, "Orthographic", " ", false, false, "RGB", density_name_types,
     vmd_elements::table_b, "cyan", false, grey35, "1.0", false, false},
    // sign
    {true, true, true, false, true, "Perspective", "  ", false, true, "BGR", elf_name_types,
     vmd_elements::table_a, "cyan", false, grey35, "1.0", true, true},
    // nci
    {true, false, false, false, false, "Perspective", "  ", false, false, "BGR", nci_name_types,
     vmd_elements::table_b, "cyan", false, grey35, "1.0", false, false},
    // qtaim (loads no file with "mol addfile")
    {true, false, false, false, false, "Perspective", "  ", false, false, "BGR", qtaim_name_types,
     vmd_elements::table_b, "green", true, grey55, "0.75", false, false},
}};

// ---- materials ----------------------------------------------------------------------------

constexpr std::array<std::string_view, 9> material_properties = {
    "ambient", "diffuse", "specular", "shininess", "mirror", "opacity", "outline", "outlinewidth", "transmode"};

// One row of the material table. The values are text and go into the script without any conversion
// or rounding.
struct material {
  std::string_view name;
  std::array<std::string_view, 9> values;  // in the order of material_properties
};

// Short forms for the two commonest values, with the same six decimals as the rest of the table.
constexpr std::string_view z = "0.000000", one = "1.000000";
// The names must agree with the mlist text in materials_block: the script adds missing materials
// from that list and then changes the ones named here. With 23 materials and nine properties, the
// block writes 207 "material change" lines.
const std::array<material, 23> materials = {{
    {"Opaque", {z, "0.650000", "0.500000", "0.534020", z, one, z, z, z}},
    {"Transparent", {z, "0.650000", "0.500000", "0.534020", z, "0.300000", z, z, z}},
    {"BrushedMetal", {"0.080000", "0.390000", "0.340000", "0.150000", z, one, z, z, z}},
    {"Diffuse", {z, "0.620000", z, "0.530000", z, one, z, z, z}},
    {"Ghost", {z, z, one, "0.230000", z, "0.100000", z, z, z}},
    {"Glass1", {z, "0.500000", "0.650000", "0.530000", z, "0.150000", z, z, z}},
    {"Glass2", {"0.520000", "0.760000", "0.220000", "0.590000", z, "0.680000", z, z, z}},
    {"Glass3", {"0.150000", "0.250000", "0.750000", "0.800000", z, "0.500000", z, z, z}},
    {"Glossy", {z, "0.650000", one, "0.880000", z, one, z, z, z}},
    {"HardPlastic", {z, "0.560000", "0.280000", "0.690000", z, one, z, z, z}},
    {"MetallicPastel", {z, "0.260000", "0.550000", "0.190000", z, one, z, z, z}},
    {"Steel", {"0.250000", z, "0.380000", "0.320000", z, one, z, z, z}},
    {"Translucent", {z, "0.700000", "0.600000", "0.300000", z, "0.800000", z, z, z}},
    {"Edgy", {z, "0.660000", z, "0.750000", z, one, "0.620000", "0.940000", z}},
    {"EdgyShiny", {z, "0.660000", "0.960000", "0.750000", z, one, "0.760000", "0.940000", z}},
    {"EdgyGlass", {z, "0.660000", "0.500000", "0.750000", z, "0.620000", "0.620000", "0.940000", z}},
    {"Goodsell", {"0.520000", one, z, z, z, one, "4.000000", "0.900000", z}},
    {"AOShiny", {z, "0.850000", "0.200000", "0.530000", z, one, z, z, z}},
    {"AOChalky", {z, "0.850000", z, "0.530000", z, one, z, z, z}},
    {"AOEdgy", {z, "0.900000", "0.200000", "0.530000", z, one, "0.620000", "0.930000", z}},
    {"BlownGlass", {"0.040000", "0.340000", one, one, z, "0.100000", z, z, one}},
    {"GlassBubble", {"0.250000", "0.340000", one, one, z, "0.040000", z, z, one}},
    {"RTChrome", {z, "0.650000", "0.500000", "0.530000", "0.700000", one, z, z, z}},
}};

// The transparent-tuned set: these values replace those of the standard set.
struct material_change {
  // Both name and property are compared as exact text with the tables above. A spelling that
  // matches neither has no effect and gives no error.
  std::string_view name, property, value;
};
// Five values in all. For Transparent, opacity goes from 0.300000 to 0.280000 and diffuse from
// 0.650000 to 0.660000; properties not listed keep their standard value.
constexpr material_change tuned_values[] = {
    {"Transparent", "ambient", "0.230000"},   {"Transparent", "diffuse", "0.660000"},
    {"Transparent", "shininess", "0.770000"}, {"Transparent", "opacity", "0.280000"},
    {"RTChrome", "diffuse", "0.700000"},
};

// ---- selection macros -----------------------------------------------------------------------

// Macros written as "atomselect macro <name> <opening text>" and a line "}"; the ion macro,
// which stands between lipids and ions, depends on the macro layout.
constexpr std::pair<std::string_view, std::string_view> braced_macros[] = {
    {"at", "{resname ADE A THY T"},
    {"acidic", "{resname ASP GLU"},
    {"cyclic", "{resname HIS PHE PRO TRP TYR"},
    {"acyclic", "{protein and not cyclic"},
    {"aliphatic", "{resname ALA GLY ILE LEU VAL"},
    {"alpha", "{protein and name CA"},
    {"amino", "{protein"},
    {"aromatic", "{resname HIS PHE TRP TYR"},
    {"basic", "{resname ARG HIS LYS HSP"},
    {"bonded", "{numbonds > 0"},
    {"buried", "{resname ALA LEU VAL ILE PHE CYS MET TRP"},
    {"cg", "{resname CYT C GUA G"},
    {"charged", "{basic or acidic"},
    {"hetero", "{not (protein or nucleic)"},
    {"hydrophobic", "{resname ALA LEU VAL ILE PRO PHE MET TRP"},
    {"small", "{resname ALA GLY SER"},
    {"medium", "{resname VAL THR ASP ASN PRO CYS ASX PCA HYP"},
    {"large", "{protein and not (small or medium)"},
    {"neutral", "{resname VAL PHE GLN TYR HIS CYS MET TRP ASX GLX PCA HYP"},
    {"polar", "{protein and not hydrophobic"},
    {"purine", "{resname ADE A GUA G"},
    {"pyrimidine", "{resname CYT C THY T URA U"},
    {"surface", "{protein and not buried"},
    {"lipid", "{resname DLPE DMPC DPPC GPC LPPC PALM PC PGCL POPC POPE"},
    {"lipids", "{lipid"},
    {"ion", ""},
    {"ions", "{ion"},
    {"sugar", "{resname AGLC"},
    {"solvent", "{not (protein or sugar or nucleic or lipid)"},
    {"glycan", "{resname NAG BGLN FUC AFUC MAN AMAN BMA BMAN"},
    {"carbon", "{name \"C.*\" and not ion"},
    {"hydrogen", "{name \"[0-9]?H.*\""},
    {"nitrogen", "{name \"N.*\""},
    {"oxygen", "{name \"O.*\""},
    {"sulfur", "{name \"S.*\" and not ion"},
    {"noh", "{not hydrogen"},
    {"heme", "{resname HEM HEME"},
    {"conformationall", "{altloc \"\""},
    {"conformationA", "{altloc \"\" or altloc \"A\""},
    {"conformationB", "{altloc \"\" or altloc \"B\""},
    {"conformationC", "{altloc \"\" or altloc \"C\""},
    {"conformationD", "{altloc \"\" or altloc \"D\""},
    {"conformationE", "{altloc \"\" or altloc \"E\""},
    {"conformationF", "{altloc \"\" or altloc \"F\""},
    {"drude", "{type DRUD or type LP"},
};
// The head opens a brace that the tail leaves open; macro_block closes it with its "}" line. The
// tail starts with a blank, so joining the two gives "IN IOD" and not one run-together residue
// name.
constexpr std::string_view ion_head = "atomselect macro ion {resname AL BA CA CAL CD CES CLA CL CO CS CU CU1 CUA HG IN";
constexpr std::string_view ion_tail = " IOD K LIT MG MN3 MO3 MO4 MO5 MO6 NA NAW OC7 PB POT PT RB SOD TB TL WO4 YB ZN ZN1 ZN2";

// One-line macros; qwikmd_hetero, the last, depends on the macro layout.
constexpr std::string_view line_macros[] = {
    "atomselect macro unparametrized beta<1",
    "atomselect macro addedmolefacture {occupancy 0.8}",
    "atomselect macro qwikmd_protein {(not name QWIKMDDELETE and protein)}",
    "atomselect macro qwikmd_nucleic {(not name QWIKMDDELETE and nucleic)}",
    "atomselect macro qwikmd_glycan {(not name QWIKMDDELETE and glycan)}",
    "atomselect macro qwikmd_lipid {(not name QWIKMDDELETE and lipid)}",
};
// Unlike the ion macro, this one closes itself: the tail ends with both the parenthesis and the
// brace opened here, so no "}" line may follow it.
constexpr std::string_view hetero_head = "atomselect macro qwikmd_hetero {(not name QWIKMDDELETE and hetero and not";
constexpr std::string_view hetero_tail =
    " qwikmd_protein and not qwikmd_lipid and not qwikmd_nucleic and not qwikmd_glycan and not water)}";

// ---- display, trailer, colour procedure -----------------------------------------------------

constexpr std::string_view display_lines[] = {
    "# Display settings",
    "display eyesep       0.065000",
    "display focallength  2.000000",
    "display height       6.000000",
    "display distance     -2.000000",
    "",  // the projection line
    "display nearclip set 0.500000",
    "display farclip  set 10.000000",
    "display depthcue   on",
    "display cuestart   0.500000",
    "display cueend     10.000000",
    "display cuestart   0.500000",
    "display cueend     10.000000",
    "display cuedensity 0.320000",
    "display cuemode    Exp2",
    "display shadows off",
    "display ambientocclusion off",
    "display aoambient 0.800000",
    "display aodirect 0.300000",
    "display dof off",
    "display dof_fnumber 64.000000",
    "display dof_focaldist 0.700000",
};

// Tcl that runs once all molecules are loaded. It reads viewplist and fixedlist, which
// header_block creates, and topmol, which molecule_block sets, so the scene needs at least one
// molecule. viewpoints($v) has to come from the viewpoint lines of the molecules.
constexpr std::string_view trailer_lines[] = {
    "foreach v $viewplist {",
    "  molinfo $v set {center_matrix rotate_matrix scale_matrix global_matrix} $viewpoints($v)",
    "}",
    "foreach v $fixedlist {",
    "  molinfo $v set fixed 1",
    "}",
    "unset viewplist",
    "unset fixedlist",
    "mol top $topmol",
    "unset topmol",
};

// The three triples of a scale are the colours of its low, middle and high end, so RWB and BWR are
// the same scale reversed. All scales are defined whichever one the variant selects afterwards.
constexpr std::string_view colour_scales[] = {
    "color scale colors RWB {1.0 0.0 0.0} {1.0 1.0 1.0} {0.0 0.0 1.0}",
    "color scale colors BWR {0.0 0.0 1.0} {1.0 1.0 1.0} {1.0 0.0 0.0}",
    "color scale colors RGryB {1.0 0.0 0.0} {0.5 0.5 0.5} {0.0 0.0 1.0}",
    "color scale colors BGryR {0.0 0.0 1.0} {0.5 0.5 0.5} {1.0 0.0 0.0}",
    "color scale colors RGB {1.0 0.0 0.0} {0.0 1.0 0.0} {0.0 0.0 1.0}",
    "color scale colors BGR {0.0 0.0 1.0} {0.0 1.0 0.0} {1.0 0.0 0.0}",
    "color scale colors RWG {1.0 0.0 0.0} {1.0 1.0 1.0} {0.0 1.0 0.0}",
    "color scale colors GWR {0.0 1.0 0.0} {1.0 1.0 1.0} {1.0 0.0 0.0}",
    "color scale colors GWB {0.0 1.0 0.0} {1.0 1.0 1.0} {0.0 0.0 1.0}",
    "color scale colors BWG {0.0 0.0 1.0} {1.0 1.0 1.0} {0.0 1.0 0.0}",
    "color scale colors BlkW {0.0 0.0 0.0} {0.5 0.5 0.5} {1.0 1.0 1.0}",
    "color scale colors WBlk {1.0 1.0 1.0} {0.5 0.5 0.5} {0.0 0.0 0.0}",
};

// Element entries after X, in table A's order; table B leaves out C and P and colours every
// entry ochre.
struct element_colour {
  // The colour applies to table A only; colour_block ignores it for table B.
  std::string_view symbol, colour;
};
// Six entries differ from ochre: Au, B, Cl, C, Fe and P. The order is the order of the lines in
// the script, which is why C stands after Cl and not before Ca.
constexpr element_colour element_table[] = {
    {"Ac", "ochre"}, {"Ag", "ochre"}, {"Al", "ochre"},  {"Am", "ochre"},   {"Ar", "ochre"}, {"As", "ochre"},
    {"At", "ochre"}, {"Au", "yellow2"}, {"B", "pink"},  {"Ba", "ochre"},   {"Be", "ochre"}, {"Bh", "ochre"},
    {"Bi", "ochre"}, {"Bk", "ochre"}, {"Br", "ochre"},  {"Ca", "ochre"},   {"Cd", "ochre"}, {"Ce", "ochre"},
    {"Cf", "ochre"}, {"Cl", "lime"},  {"C", "gray"},    {"Cm", "ochre"},   {"Co", "ochre"}, {"Cr", "ochre"},
    {"Cs", "ochre"}, {"Cu", "ochre"}, {"Db", "ochre"},  {"Ds", "ochre"},   {"Dy", "ochre"}, {"Er", "ochre"},
    {"Es", "ochre"}, {"Eu", "ochre"}, {"F", "ochre"},   {"Fe", "cyan2"},   {"Fm", "ochre"}, {"Fr", "ochre"},
    {"Ga", "ochre"}, {"Gd", "ochre"}, {"Ge", "ochre"},  {"He", "ochre"},   {"Hf", "ochre"}, {"Hg", "ochre"},
    {"Ho", "ochre"}, {"Hs", "ochre"}, {"I", "ochre"},   {"In", "ochre"},   {"Ir", "ochre"}, {"K", "ochre"},
    {"Kr", "ochre"}, {"La", "ochre"}, {"Li", "ochre"},  {"Lr", "ochre"},   {"Lu", "ochre"}, {"Md", "ochre"},
    {"Mg", "ochre"}, {"Mn", "ochre"}, {"Mo", "ochre"},  {"Mt", "ochre"},   {"Na", "ochre"}, {"Nb", "ochre"},
    {"Nd", "ochre"}, {"Ne", "ochre"}, {"Ni", "ochre"},  {"No", "ochre"},   {"Np", "ochre"}, {"Os", "ochre"},
    {"P", "orange"}, {"Pa", "ochre"}, {"Pb", "ochre"},  {"Pd", "ochre"},   {"Pm", "ochre"}, {"Po", "ochre"},
    {"Pr", "ochre"}, {"Pt", "ochre"}, {"Pu", "ochre"},  {"Ra", "ochre"},   {"Rb", "ochre"}, {"Re", "ochre"},
    {"Rf", "ochre"}, {"Rg", "ochre"}, {"Rh", "ochre"},  {"Rn", "ochre"},   {"Ru", "ochre"}, {"Sb", "ochre"},
    {"Sc", "ochre"}, {"Se", "ochre"}, {"Sg", "ochre"},  {"Si", "ochre"},   {"Sm", "ochre"}, {"Sn", "ochre"},
    {"Sr", "ochre"}, {"Ta", "ochre"}, {"Tb", "ochre"},  {"Tc", "ochre"},   {"Te", "ochre"}, {"Th", "ochre"},
    {"Ti", "ochre"}, {"Tl", "ochre"}, {"Tm", "ochre"},  {"U", "ochre"},    {"V", "ochre"},  {"W", "ochre"},
    {"Xe", "ochre"}, {"Y", "ochre"},  {"Yb", "ochre"},  {"Zr", "ochre"},
};
// Catches an element lost or doubled while editing. Table A writes all 106 entries, table B 104.
static_assert(std::size(element_table) == 106);

// Each text is a VMD colour number followed by its red, green and blue parts. The empty text marks
// the place of colour 2, so there must be exactly one; colour_block fills it from the variant.
constexpr std::string_view colour_changes[] = {
    "0 0.0 0.0 1.0",
    "",  // colour 2, per variant
    "3 1.0 0.5 0.0",
    "4 1.0 1.0 0.0",
    "5 0.5 0.5 0.20000000298023224",
    "6 0.6000000238418579 0.6000000238418579 0.6000000238418579",
    "7 0.0 1.0 0.0",
    "9 1.0 0.6000000238418579 0.6000000238418579",
    "11 0.6499999761581421 0.0 0.6499999761581421",
    "12 0.5 0.8999999761581421 0.4000000059604645",
    "13 0.8999999761581421 0.4000000059604645 0.699999988079071",
    "14 0.5 0.30000001192092896 0.0",
    "15 0.5 0.5 0.75",
    "17 0.8799999952316284 0.9700000286102295 0.019999999552965164",
    "18 0.550000011920929 0.8999999761581421 0.019999999552965164",
    "19 0.0 0.8999999761581421 0.03999999910593033",
    "20 0.0 0.8999999761581421 0.5",
    "21 0.0 0.8799999952316284 1.0",
    "22 0.0 0.7599999904632568 1.0",
    "23 0.019999999552965164 0.3799999952316284 0.6700000166893005",
    "24 0.009999999776482582 0.03999999910593033 0.9300000071525574",
    "25 0.27000001072883606 0.0 0.9800000190734863",
    "26 0.44999998807907104 0.0 0.8999999761581421",
    "27 0.8999999761581421 0.0 0.8999999761581421",
    "28 1.0 0.0 0.6600000262260437",
    "29 0.9800000190734863 0.0 0.23000000417232513",
    "30 0.8100000023841858 0.0 0.0",
    "31 0.8899999856948853 0.3499999940395355 0.0",
    "32 0.9599999785423279 0.7200000286102295 0.0",
};

// ---- builder ----------------------------------------------------------------------------------

class script_text {
 public:
  // Ends the text with a newline itself, so callers pass none; an empty text gives a blank line.
  void line(std::string_view text) {
    text_.append(text);
    text_ += '\n';
  }
  // Appends the parts from left to right without separators and then one newline, so blanks belong
  // in the parts. A part must be text that std::string::append accepts alone; numbers go through
  // fmt_i first.
  template <class... T>
  void join(const T&... parts) {
    (text_.append(parts), ...);
    text_ += '\n';
  }
  // Moves the text out instead of copying it, so this has to be the last call on the builder.
  std::string take() { return std::move(text_); }

 private:
  // The whole script so far, with a newline after each line added.
  std::string text_;
};

// Must come first: molecule_block appends to viewplist and the trailer loops over both lists,
// which therefore have to exist even when they stay empty.
void header_block(script_text& s, const vmd_variant& v) {
  // A "#!" line works only as the very first line of a file, so nothing may be written before it.
  if (v.shebang) s.line("#!/usr/local/bin/vmd");
  // The doubled backslash is C++ notation; the script gets a single one before the closing dollar
  // sign. Both forms are Tcl comments and differ in text only.
  s.line(v.escaped_revision ? "# VMD script written by save_state $Revision: 1.47 \\$"
                            : "# VMD script written by save_state $Revision: 1.47 $");
  s.line("# VMD version: 1.9.3");
  s.line("set viewplist {}");
  s.line("set fixedlist {}");
}

std::string_view material_value(const vmd_variant& v, const material& m, std::size_t property) {
  if (v.tuned_transparent)
    for (const material_change& c : tuned_values)
      if (c.name == m.name && c.property == material_properties[property]) return c.value;
  return m.values[property];
}

// Writes a Tcl procedure and the call that runs it. Missing materials are added before any value
// is set, since "material change" needs a material that exists.
void materials_block(script_text& s, const vmd_variant& v) {
  s.line("proc vmdrestoremymaterials {} {");
  // The two layouts give the same Tcl list: inside braces a line break separates elements just as
  // a blank does.
  if (v.material_list_split) {
    s.line(" set mlist { Opaque Transparent BrushedMetal Diffuse Ghost Glass1 Glass2 Glass3 Glossy HardPlastic");
    s.line(" MetallicPastel Steel Translucent Edgy EdgyShiny EdgyGlass Goodsell AOShiny AOChalky AOEdgy ");
    s.line(" BlownGlass GlassBubble RTChrome }");
  } else {
    s.line("  set mlist { Opaque Transparent BrushedMetal Diffuse Ghost Glass1 Glass2 Glass3 Glossy HardPlastic "
           "MetallicPastel Steel Translucent Edgy EdgyShiny EdgyGlass Goodsell AOShiny AOChalky AOEdgy BlownGlass "
           "GlassBubble RTChrome }");
  }
  s.line("  set mymlist [material list]");
  s.line("  foreach mat $mlist {");
  // A result of -1 means that VMD does not have the material yet, so one it already knows is not
  // added a second time.
  s.line("    if { [lsearch $mymlist $mat] == -1 } { ");
  s.line("      material add $mat");
  s.line("    }");
  s.line("  }");
  // The values are written for existing materials too, so settings changed earlier in the session
  // are replaced.
  for (const material& m : materials)
    for (std::size_t p = 0; p < material_properties.size(); ++p)
      s.join("  material change ", material_properties[p], " ", m.name, " ", material_value(v, m, p));
  s.line("}");
  s.line("vmdrestoremymaterials");
}

// Macros that build on others follow them in the tables, for example charged after basic and
// acidic, and qwikmd_hetero after the other qwikmd macros. A new macro should keep to that order.
void macro_block(script_text& s, const vmd_variant& v) {
  s.line("# Atom selection macros");
  for (const auto& [name, opening] : braced_macros) {
    // The table entry for ion has an empty text and only marks the position; its real text is the
    // head and tail pair.
    if (name == "ion") {
      // With the split layout the line break falls inside the open brace, so Tcl still reads one
      // command.
      if (v.macros_split) {
        s.line(ion_head);
        s.line(ion_tail);
      } else {
        s.join(ion_head, ion_tail);
      }
    } else {
      s.join("atomselect macro ", name, " ", opening);
    }
    // Closes the brace opened by the macro text, for ion in both layouts as well. The one-line
    // macros below carry their own closing brace.
    s.line("}");
  }
  for (std::string_view m : line_macros) s.line(m);
  if (v.macros_split) {
    s.line(hetero_head);
    s.line(hetero_tail);
  } else {
    s.join(hetero_head, hetero_tail);
  }
}

void display_block(script_text& s, const vmd_variant& v) {
  for (std::string_view l : display_lines) {
    // The empty entry stands for the projection, the one display setting that depends on the
    // variant. A blank line can therefore not be put in that table.
    if (l.empty())
      s.join("display projection   ", v.projection);
    else
      s.line(l);
  }
}

// The style, colour, selection and material commands set what the next "mol addrep" uses, so they
// have to precede it. The commands after it address the new representation by number, so index
// must equal the number VMD gives it: 0 for the first of a molecule, 1 for the second.
void representation_block(script_text& s, const vmd_representation& r, const std::string& index) {
  s.join("mol representation ", r.style);
  s.join("mol color ", r.colour);
  s.line("mol selection {all}");
  s.join("mol material ", r.material);
  s.line("mol addrep top");
  s.join("mol selupdate ", index, " top 0");
  s.join("mol colupdate ", index, " top ", fmt_i(r.colour_update, 0));
  s.join("mol scaleminmax top ", index, " ", r.scale);
  s.join("mol smoothrep top ", index, " 0");
  s.join("mol drawframes top ", index, " {now}");
  // Writes the planes in a neutral state, with status 0 (off). A count of zero leaves the block
  // out.
  for (int p = 0; p < r.clip_planes; ++p) {
    // Plane number first, then representation number: plane 2 of representation 1 gives "2 1".
    const std::string plane = fmt_i(p, 0) + " " + index;
    s.join("mol clipplane center ", plane, " top {0.0 0.0 0.0}");
    s.join("mol clipplane color  ", plane, " top {0.5 0.5 0.5 }");
    s.join("mol clipplane normal ", plane, " top {0.0 0.0 1.0}");
    s.join("mol clipplane status ", plane, " top {0}");
  }
}

// Writes the commands for one molecule. All of them address "top", the molecule that the latest
// "mol new" created, so the files come first and the lines of two molecules must not be mixed. At
// least one file is needed, since without it no "mol new" is written.
void molecule_block(script_text& s, const vmd_variant& v, const vmd_molecule& m, std::size_t index, bool last) {
  for (std::size_t f = 0; f < m.files.size(); ++f) {
    const vmd_load& load = m.files[f];
    // Escaped so that a file name with blanks, dollar signs or brackets stays one Tcl word and is
    // not substituted.
    const std::string word = tcl_word(load.file);
    // The first file creates the molecule; further files are added to it as more data, so their
    // order in the scene matters.
    if (f == 0)
      s.join("mol new ", word, " type ", load.type, " first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all");
    else
      s.join("mol addfile ", word, v.addfile_gap, "type ", load.type,
             " first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all");
  }
  // VMD gives a newly loaded molecule a default representation. Removing it makes the numbering of
  // the representations below start at 0.
  s.line("mol delrep 0 top");
  for (std::size_t r = 0; r < m.representations.size(); ++r)
    representation_block(s, m.representations[r], fmt_i(static_cast<long long>(r), 0));
  // An empty name becomes {}, which keeps the argument in place.
  s.join("mol rename top ", tcl_word(m.name));
  // Copied as they stand, and before the molecule joins viewplist, whose entries the trailer uses
  // to look up the viewpoints.
  for (std::string_view l : m.viewpoint) s.line(l);
  s.line("lappend viewplist [molinfo top]");
  // Both settings end with the same value: when it is written for each molecule, later lines
  // overwrite earlier ones and the last molecule wins.
  if (last || v.topmol_every_molecule) s.line("set topmol [molinfo top]");
  // A number given by the scene replaces the position, which counts from 0.
  s.join("# done with molecule ", m.number.empty() ? fmt_i(static_cast<long long>(index), 0) : m.number);
  for (const std::string& l : m.closing) s.line(l);
}

// Writes a second Tcl procedure and its call: colour scales first, then the assignment of colours
// to categories, then the red, green and blue values of the numbered colours.
void colour_block(script_text& s, const vmd_variant& v, const vmd_scene& scene) {
  s.line("proc vmdrestoremycolors {} {");
  for (std::string_view l : colour_scales) s.line(l);
  if (v.scale_gap) s.line("");
  s.join("  color scale method ", v.scale_method);
  // Opens a Tcl list whose elements are complete commands, one per braced line. The lines from the
  // variant and the scene must have the same form, with balanced braces, or the list breaks.
  s.line("  set colorcmds {");
  s.line("    {color Display {BackgroundTop} black}");
  s.line("    {color Display {BackgroundBot} blue2}");
  s.line("    {color Display {FPS} white}");
  for (std::string_view l : v.name_type_entries) s.line(l);
  s.join("    {color Element {X} ", v.x_colour, "}");
  const bool table_a = v.elements == vmd_elements::table_a;
  for (const element_colour& e : element_table) {
    // Compares the whole symbol, so table B drops C and P but keeps Cl, Pa and the like. Those
    // that remain are written as ochre, Au and Fe included.
    if (!table_a && (e.symbol == "C" || e.symbol == "P")) continue;
    s.join("    {color Element {", e.symbol, "} ", table_a ? e.colour : std::string_view("ochre"), "}");
  }
  s.line("    {color Resname {} silver}");
  s.line("    {color Chain {X} blue}");
  s.line("    {color Segname {} blue}");
  s.line("    {color Conformation {all} blue}");
  s.line("    {color Molecule {0} blue}");
  // Follows the fixed entry for molecule 0, so the scene supplies just the further molecules.
  for (const std::string& l : scene.molecule_colours) s.line(l);
  s.line("    {color Structure {3_10_Helix} blue}");
  s.line("    {color Surface {Grasp} gray}");
  if (v.atom_labels) s.line("    {color Labels {Atoms} white}");
  s.line("    {color Labels {Springs} orange}");
  s.line("    {color Stage {Even} gray}");
  s.line("    {color Stage {Odd} silver}");
  s.line("  }");
  s.line("  foreach colcmd $colorcmds {");
  // VMD can reject a colour command, for instance when no loaded atom has the name it refers to.
  // The catch drops that error, and the remaining commands still run.
  s.line("    set val [catch {eval $colcmd}]");
  s.line("  }");
  for (std::string_view c : colour_changes) {
    // The placeholder of the table: colour 2 takes the grey of the variant.
    if (c.empty())
      s.join("  color change rgb 2 ", v.colour2);
    else
      s.join("  color change rgb ", c);
  }
  s.line("}");
  s.line("vmdrestoremycolors");
}

// Tells which bytes tcl_word may copy without a backslash. Bytes from 128 up pass, so UTF-8
// characters are not torn apart; the explicit ranges keep the result independent of the locale.
bool plain_character(unsigned char c) {
  if (c >= 128) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Punctuation with no special meaning inside a Tcl word. Blanks, quotes, $, ;, #, backslashes,
  // brackets and braces are not in the list and so get escaped.
  return std::string_view("_./+-,:=@%~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Uses the enum value as the row number without a range check, so a new kind needs its row at the
// same position. The reference points into a table that lives as long as the program.
const vmd_variant& vmd_variant_of(vmd_kind kind) { return variant_table[static_cast<std::size_t>(kind)]; }

// The order of the blocks matters: the header creates the lists that the molecules fill, the
// materials exist before representations name them, and the trailer uses and then unsets what the
// molecules left behind. Nothing is written to disk here; the text is returned.
std::string vmd_script_text(const vmd_variant& variant, const vmd_scene& scene) {
  script_text s;
  header_block(s, variant);
  materials_block(s, variant);
  macro_block(s, variant);
  display_block(s, variant);
  for (std::size_t m = 0; m < scene.molecules.size(); ++m)
    molecule_block(s, variant, scene.molecules[m], m, m + 1 == scene.molecules.size());
  for (std::string_view l : trailer_lines) s.line(l);
  colour_block(s, variant, scene);
  s.join("label textsize ", variant.label_size);
  if (variant.closing_blank) s.line("");
  return s.take();
}

std::string tcl_word(std::string_view name) {
  // Without the braces an empty name would vanish from the command and shift the arguments after
  // it.
  if (name.empty()) return "{}";
  std::string word;
  word.reserve(name.size());
  for (const char ch : name) {
    // Plain char may be signed; without the cast a byte above 127 could be negative and pass for a
    // control character.
    const auto c = static_cast<unsigned char>(ch);
    if (plain_character(c)) {
      word += ch;
    } else if (c < 32 || c == 127) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      word += code;
    } else {
      // Letters and digits never get here, so the added backslash cannot form a sequence such as
      // \n or \t by accident.
      word += '\\';
      word += ch;
    }
  }
  return word;
}

// Like tcl_word, but with braces around a name that needs no escaping: "a.cube" becomes
// "{a.cube}".
std::string tcl_item(std::string_view name) {
  std::string word = tcl_word(name);
  // Escaped words are returned without braces, because Tcl would keep the backslashes inside
  // braces as part of the name. An empty name also takes that way out, as its word is already {}.
  if (word == name) return "{" + word + "}";
  return word;
}

}  // namespace quorvin
