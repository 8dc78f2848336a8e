// The help panel: usage, output files and every option with its default.
//
// Framed lines are " |", the content padded with blanks to 106 visible columns, and
// "|"; header and plain lines are one blank and their text.
#include "report/help.hpp"

#include <string>
#include <string_view>

#include "state/general.hpp"

namespace quorvin {

namespace {

// Writes a coloured usage panel to a stream, section by section. Each line goes through a small
// helper that holds nothing but the stream and gives the line one of three shapes: padded between
// two bars, open on the right, or empty. No state passes from one line to the next, so the order
// of the calls is simply the order of the text. Padding is counted in bytes, which matters
// wherever a padded line holds colour codes or characters outside ASCII. The defaults quoted are
// plain literals, so a default changed elsewhere in the program has to be changed here too.
constexpr std::size_t frame_width = 106;

// Holds a reference to the caller's stream, so a panel must not outlive that stream. The other
// members build their text and hand it to framed or plain, except header and empty, which write
// directly.
struct panel {
  std::ostream& out;

  // Framed line; `width` counts bytes, so a content holding colour codes passes
  // its visible width plus the codes' length.
  void framed(std::string_view content, std::size_t width = frame_width) {
    // The content is written whole and never cut, so a text longer than the width pushes the
    // closing bar to the right instead of losing its end.
    out << " |" << content;
    // The size test also protects the subtraction: both operands are unsigned, so 106 - 110 would
    // wrap to a huge count and the string constructor would throw. A content of exactly the width
    // gets no padding.
    if (content.size() < width) out << std::string(width - content.size(), ' ');
    out << "|\n";
  }
  // The 106 copies of the character fill the content exactly, so no blanks are added. With the
  // leading blank and the two bars the line is 109 characters long, like a padded line of plain
  // ASCII text.
  void rule(char c) { framed(std::string(frame_width, c)); }
  // No closing bar and no padding, so colour codes may stand in the text without any width
  // correction. A caller that wants the left bar puts it in the text itself.
  void header(std::string_view text) { out << ' ' << text << '\n'; }
  // Produces the same bytes as header; the separate name marks body lines that stand outside the
  // frame. Any length is accepted because nothing is aligned on the right.
  void plain(std::string_view text) { out << ' ' << text << '\n'; }
  // A bare line break, which interrupts the frame. An empty content passed to framed gives a line
  // of 106 blanks between bars instead.
  void empty() { out << '\n'; }
  // Entry of the functional list: 28 blanks, the key in 7 columns, ": ", the text.
  void functional(std::string_view key, std::string_view text) {
    // An owned copy is needed because a string_view cannot be extended with blanks.
    std::string k(key);
    // Pads the key so that the colons line up: "HF" gets 5 blanks and "revPBE" gets 1. The test
    // keeps 7 - size from wrapping; a key of 7 or more characters is left whole and moves its
    // colon to the right.
    if (k.size() < 7) k.append(7 - k.size(), ' ');
    // The blank added by plain comes before the 28, so the key starts in column 30 and the colon
    // stands in column 37. The text is converted to std::string for the concatenation and comes
    // last, so its length affects no alignment.
    plain(std::string(28, ' ') + k + ": " + std::string(text));
  }
  // Uses the same 28 blanks as functional, so a group title starts right above the keys of its
  // group. Change both indents together.
  void functional_group(std::string_view text) { plain(std::string(28, ' ') + std::string(text)); }
};

// The version text without its trailing blanks.
std::string version_text() {
  // Trimming works on a copy and leaves the shared constant as it is. The loop tests for empty
  // before it looks at the last character, since back() on an empty string is undefined; a version
  // made only of blanks therefore gives an empty text. Blanks inside the text stay.
  std::string v(version);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

}  // namespace

// Colour codes are written whatever the stream is connected to, so output redirected to a file
// contains them as well. The stream is neither flushed nor checked for errors here; both are left
// to the caller.
void help(std::ostream& out) {
  panel p{out};

  // 1. Title block
  p.rule('=');
  // The first literal is made a std::string so that the + operators concatenate. Since the version
  // comes back without trailing blanks, the year follows its last character directly, and any
  // separator has to be part of the year text. The final code resets the colour, otherwise the
  // lines below would stay yellow.
  p.header(std::string("|\033[93m             Quorvin2. ") + version_text() + year + "\033[0m");
  p.framed(" Please report bugs and send requests through the project's issue tracker.");
  // Keeps both bars, so the title box stays closed around the gap.
  p.framed("");
  p.framed(" usage : quorvin2 [h] [arguments]");
  p.framed("         h, help : show this help and exit");
  p.rule('-');

  // 2. Output files
  p.header("|\033[93m   Generated Output Files. Example wfn:name.wfn            \033[0m");
  p.header("|\033[92m   Main Ouput file: \033[0m");
  p.framed("      Format: txt file termed as name_xxx.pop. Contains all the results.");
  p.empty();
  p.header("| \033[92m  Basin analysis: \033[0m");
  p.framed("      Format: binary file termed as name_xxx_xbas.sbf. 3D basin code (integer) of every grid point.");
  p.empty();
  p.header("| \033[92m  ELF Synaptic Order: \033[0m");
  p.framed("      Format: binary file termed as name_elf_esyn.sbf. Synaptic order of every ELF basin.");
  p.framed("      Format: cube files termed as name_elf_ebas_xx.cube. Used by then vmd script.");
  p.empty();
  p.header("| \033[92m  Visualization: \033[0m");
  p.framed("      Format: cube file  termed as name_xxx.cube  3d-Grid Scalar Field");
  p.framed("      Format: vmd script termed as name_xxx.vmd   Use vmd -e name.vmd");
  p.framed("      Format: xyz file,  termed as name_xxx.xyz   Atoms coordinates");
  p.framed("      Format: xyz file,  termed as name_cpxxx.xyz Critical points locations");
  p.rule('-');

  // 3. Main arguments
  p.header("| \033[92m Main Arguments \033[0m");
  p.framed("  wfn/wfx:[*.wfn/wfx]      Wave-function file in a gaussian format.");
  p.framed("  level:[rhf/uhf/rohf/nat] Level of theory. Default: rhf.");
  p.framed("                              rhf:  Restricted Level.");
  p.framed("                              uhf:  Unrestricted Level");
  p.framed("                              rohf: Restricted Open-shell Level");
  p.framed("                              nat:  Natural Orbitals");
  p.empty();
  p.framed("  input:[*.cube]           Input 3d-grid file in a cube standard format.");
  p.framed("  rho_file:[string]        if any wfn/wfx file does not provide, [string]");
  p.framed("                           is the electron density cube file needed to compute ELF basin populations.");
  p.empty();
  // 9 bytes of colour codes: 106 visible columns are 115 bytes.
  p.framed(" \033[31m function\033[0m:[string]", frame_width + 9);
  p.framed("                          [rho] Electron density - QTAIM analysis.");
  p.framed("                          [elf] Electron Localization Function.");
  p.framed("                          [mep] Molecular Electrostatic Potential.");
  p.framed("                          [nci] Reduced density gradient and 2nd EigenValue - NCI analysis.");
  p.framed("                          [dld] Orbital-Weighted Dual Descriptor FMO approximation.");
  p.framed("                          [fp]  Orbital-Weighted Fukui f+ FMO approximation.");
  p.framed("                          [fm]  Orbital-Weighted Fukui f- FMO approximation.");
  p.framed("                          [fwv] Fast analysis of the Wavefunction.");
  p.framed("  delta:[real]            Parameter Orbital-Weighted Fukui.   Default:0.02");
  p.framed("  MO:[MO number]          Produce a cube file of a given molecular orbital and exit");
  p.framed("  val:[real,real,real]    Some descriptors computed at the (x,y,z) point  and exit");
  p.rule('-');

  // 4. Grid section
  p.header("| \033[92m Grid Section Arguments \033[0m");
  p.framed("  sizebox:[low/medium/large/vlarge]");
  p.framed("                         Size of the parallelepipedic box. Default:medium");
  p.framed("  sizegrid:[low/medium/enhanced/high/vhigh]");
  p.framed("                         Step between the grid points. Default:medium.");
  // The step acts in three directions: for the same box, going from low (0.2) to medium (0.1)
  // gives about 2 x 2 x 2 = 8 times as many grid points.
  p.framed("                         low:0.2 bohr,medium:0.1 bohr,enhanced:0.085 bohr,high:0.075 bohr,vhigh:0.05 bohr.");
  p.framed("  only_grid                   The 3d-Grid will be computed and exit.");
  p.framed("  write_rho               Enforced to write an electron density cube file when ELF/MEP function is used.");
  p.framed("  deltaH:[real] deltaL:[real] Parameters (HOMO/LUMO) Orbital-Weighted Fukui.");
  // The blanks are generated to indent the continuation under the option's description. The
  // temporary string lives until the call returns, so the view taken of it stays valid. The
  // content is 30 + 39 = 69 characters, and framed adds 37 blanks.
  p.framed(std::string(30, ' ') + "Default:0.01 for both deltaH and deltaL");
  p.rule('-');

  // 5. Critical-point section
  p.header("| \033[92m Critical Point Section Arguments \033[0m");
  p.framed("  cp:[y/n/o]              y(enabled)/n(disabled) Search critical points. Default: QTAIM:n  elf:y");
  p.framed("                          o(enabled)  Only, basin analysis and populations are skipped");
  p.framed("  th_cp:[real]            Minimal threshold of the function at critical points locations.");
  // The "d" is the Fortran double-precision exponent: 1d-7 means 1e-7. The basin-analysis
  // thresholds below use the same notation.
  p.framed("                          Default value: electron density: 0.001 a.u.; elf:0.75; mep, positive:1d-7");
  p.framed("  dist_cp:[real]          Enforced minimal distance (bohr) between 2 critical points.");
  p.framed("                          Default value: electron density: 0.25 bohr ; elf:0.5 bohr/mep:0.6 bohr");
  p.framed("  atom_dist:[real]        Enforced minimal distance (bohr) between critical points and atoms.");
  p.framed("                              Default value: 0.3 bohr");
  p.framed("  descriptor              Enable the calculation of local descriptors at the critical point locations");
  p.framed("                              Enabled for QTAIM");
  p.framed("  disablecp               Disable most of tests designed to delete spurious critical points Default:n");
  p.framed("                              Default:n except for large grid step >=0.2 bohr");
  p.framed("  circular                Enforced to search of circular attractor Default:n. y if F/Cl atoms are detected");
  p.framed("  maxcp:[int]             Maximal critical point Default:0 (automatic)");
  p.rule('-');

  // 6. Basin-analysis section
  p.header("| \033[92m Basin Analysis Section Arguments \033[0m");
  p.framed("  bas:[y/n]               y(enabled)/n(disabled) the basin analysis. Default: y");
  p.framed("  algo:[offgrid/neargrid/ongrid/voronoi]");
  p.framed("                          Algorithm used for basin analysis. default: offgrid");
  p.framed("                             voronoi, Voronoi charge distribution instead of QCT");
  p.framed("  th_assign:[real]        Threshold of the function for the basin analysis.");
  p.framed("                             Default value: electron density: 0.0001 a.u. ; elf: 0.01");
  p.framed("                             mep: negative:all,positive:1d-8");
  p.framed("  periodic:[y/n]          y(enabled)/n(disabled) Use periodic cell properties for the basin analysis.Def:n");
  p.framed("  grad:[y/n]              y(enabled)/n(disabled) Use gradients for the basin analysis. Default: y");
  p.framed("  num_gradient            Numerical gradient off-grid (use spline) for the basin analysis");
  p.framed("  steep_grad:[low,medium,high,vhigh]");
  p.framed("                          Accuracy for the steepest gradient process. Default:medium");
  p.framed("  merge:[y/n]             y(enabled)/n(disabled) Merge degenerated attractors.  Default: y");
  p.framed("  noh                     Provide additional output cube files without protonated basins");
  p.framed("  refine:[y/n/f/c]        y(enabled)/n(disabled)/f(full)   Refinement step at the final stage.");
  p.framed("                          Default: y or f (if wfn/fwx)");
  p.framed("  select_domain:[list]    Comma-separated list of basin IDs for the population anlaysis");
  p.framed("                          ex select_domain:2,4,5 ! Only basins 2, 4 and 5 will be used.");
  p.framed("");
  p.rule('-');

  // 7. Integrated-quantities section
  p.header("| \033[92m Integrated Quantities Section Arguments \033[0m");
  p.framed("  pop:[n/pop/cov/pol/orb]");
  p.framed("                          Integrated basin quantities (analytical or numerical).");
  p.framed("                             n         : none basin populations.");
  p.framed("                             pop       : only basin populations");
  p.framed("                             cov       : populations, variances & covariances, delocalization");
  p.framed("                             pol       : populations, basin dipoles &  quadrupoles.");
  p.framed("                             orb       : orbital contributions to basins.");
  p.framed("                             Default: pop");
  p.framed("  int:[analytical/numerical] Enforced analytical/numerical integrated populations");
  // The limit is inclusive as worded: 24 atoms keep the analytical default, 25 switch to
  // numerical.
  p.framed("                          default:analytical.   Automatic Switch to numerical if natoms>=25");
  p.framed("  contrib:[y/n]           y(enabled)/n(disabled) QTAIM contributions to ELF basin populations. Default: n");
  p.framed("");
  p.framed("  bas_file: [string]      Binary file used to compute QTAIM atomic contributions (*_rbas.sbf).");
  p.framed("  source:[accurate/medium/fast/vfast/ufast]   Compute Source Function at  critical points locations");
  p.framed("                          Default: fast");
  p.framed("  acc_int:[low/med/hgh/vhg] accuracy for the integrated quantities. Default:med");
  p.framed("  fukui:[fp,fm,dd]        FMO Fukui Basin Condensation,fp:LUMO,fm:HOMO,dd:Dual Descriptor LUMO-HOMO");
  // These two lines repeat the deltaH/deltaL entry of the grid section word for word, so an edit
  // to one copy has to be made in the other.
  p.framed("  deltaH:[real] deltaL:[real] Parameters (HOMO/LUMO) Orbital-Weighted Fukui.");
  p.framed(std::string(30, ' ') + "Default:0.01 for both deltaH and deltaL");
  p.rule('-');

  // 8. IQA section
  p.header("| \033[92m Interacting Quantum Atoms (IQA) Section Arguments \033[0m");
  // Written with header because the whole line is coloured; it has a left bar but no right one.
  p.header("|\033[1;95m  iqa: [low/medium/enhanced/high/vhigh]  Enable Interacting Quantum Atoms (IQA) \033[0m");
  p.framed("                            (Radial, Angular) scheme for the numerical quadrature");
  p.framed("                            Default : medium");
  // Read this line together with the next, level by level: medium pairs 200 radial with 194
  // angular points, which makes 38,800 points when every radial point carries the full angular
  // set.
  p.framed("                            Value for Nradial.  low:99,  medium:200, enhanced:230, high:300, vhigh:400");
  p.framed("                            Value for Nangular. low:110, medium:194, enhanced:230, high:302, vhigh:770");
  p.framed("  scaled:[string]  string:y/n  Two-electron integrals scaled relative to the total energy. Default:n");
  p.framed("                   disable if select_domain keyword is enabled");
  // From here to the end of the section the lines are written with plain and carry no bars, so
  // their colour codes and lengths need no care.
  p.plain("  \033[1;95m xc: [string]  \033[0m Exchange-Correlation functional");
  p.plain("  \033[1;95m Computed using LIBXC \033[0m");
  p.plain("                            DEFAULT : Hartree-Fock");
  p.plain("                            ======  SUPPORTED FUNCTIONAL :");
  p.functional("HF", "Hartree-Fock exchange only");
  p.functional_group("=== LDA =======================");
  p.functional("LDA", "Vosko\u2013Wilk\u2013Nusair (SVWN5), 1980");
  p.functional_group("=== GGA =======================");
  p.functional("PBE", "Perdew\u2013Burke\u2013Ernzerhof, 1996");
  p.functional("revPBE", "Zhang\u2013Yang revision of PBE, 1998");
  p.functional("PW91", "Perdew\u2013Wang, 1991");
  p.functional("BLYP", "Becke 88 + Lee\u2013Yang\u2013Parr, 1988");
  p.functional_group("=== HYBRID =====================");
  p.functional("B3LYP", "Becke 88 & Lee\u2013Yang\u2013Parr + HF 1993. v. VWN1RPA (Gaussian)");
  p.functional("PBE0", "Adamo\u2013Barone, 1999");
  p.functional("M062X", "Zhao\u2013Truhlar, 2008");
  p.plain("  \033[1;95m option-iqa:[string] \033[0m");
  p.plain("              aimall : quorvin parameters close to AIMALL");
  p.plain("  \033[1;95m two-electron:[string] \033[0m");
  p.plain("              disable : only one-electron quantities are computed");
  // Gives a line holding a single blank, without bars, unlike the framed empty lines of the
  // earlier sections. The rule after it takes up the frame again.
  p.plain("");
  p.rule('-');

  // 9. Visualisation section
  p.header("| \033[92m Arguments for Visualization \033[0m");
  p.framed("  vmd                     Provide a vmd Visualization state file.");
  p.framed("  plot:[xo,yo,zo,x1,y1,z1,nb,type]");
  p.framed("                          1d or 2d plot. nb(integer) is the number of points", 86);
  p.framed("             type:1d : compute the function along a straight line from (xo,yo,zo) to (x1,y1,z1) (bohr)");
  // The plane is chosen by the coordinate the two points share: (0,0,1) and (4,4,1) both have z =
  // 1, so the plot lies in the xy plane at that height.
  p.framed("             type:2d : compute the function within a plane xy if zo=z1 (bohr)");
  p.framed("             type:2d : compute the function within a plane xz if yo=y1 (bohr)");
  p.framed("             type:2d : compute the function within a plane yz if xo=x1 (bohr)");
  p.framed("  gnuplot                 Provide a 2d gnuplot script for NCI and plot argument");
  p.rule('-');

  // 10. Optional arguments
  p.header("| \033[92m Optional Arguments \033[0m");
  p.framed("  output:[file]           name of the main generated output file.pop.");
  p.framed("                          if None, the name is derived from input file");
  p.framed("  molecule:[namefile]     namefile is the string used for all derived output files.");
  p.framed("  timer/notimer           Enable/Disable all Timers  Default:disable");
  p.framed("  quiet                   Enable the Quiet Mode. Almost all displays print are removed.");
  p.framed("  proc:[integer]          Number of used processors. Default: 1");
  p.framed("  print                   Enable the verbose mode");
  p.framed("  pseudo:[Atom1=Z1,Atom2=Z2,..] Enable pseudopotentials for specified atoms.");
  p.framed("                          Enable pseudopotentials for specified atoms.");
  p.framed("                          Z1, Z2, .. are the number of the replaced inner core electrons.");
  p.framed("                          Disabled for wfx wavefunction");
  p.framed("  mathematica             produce a mathematica notebook (*.nb) for the QTAIM/ELF analysis");
  p.rule('-');

  // 11. Examples
  p.empty();
  // The frame ended with the rule above, so the examples are plain lines of free length. A ">"
  // starts a command and a "!" starts its explanation.
  p.plain("\033[94m EXAMPLES OF COMMAND-LINES: \033[0m");
  p.plain("> quorvin2 wfx:methanol.wfx function:rho proc:6");
  p.plain("  ! QTAIM analysis using a wfx format file");
  p.empty();
  p.plain("> quorvin2 wfn:methanol.wfn function:elf proc:12 contrib:y");
  p.plain("  ! Electron localization function analysis, populations and QTAIM contributions using a wfn format file");
  p.empty();
  p.plain("> quorvin2 wfn:methanol_b3lyp.wfn function:rho refine:f proc:16 iqa xc:B3LYP option-iqa:aimall scaled:y");
  p.plain("  ! Interacting Quantum Atoms Analysis using QTAIM partition computed at the B3LYP level of theory");
  p.empty();
  p.plain("> quorvin2 input:h2o_rho.cube function:rho output:output cp:y");
  p.plain("  ! Electron density CP search, basin analysis and populations using defaults values of thresholds");
  p.empty();
  p.plain("> quorvin2 input:h2o_elf.cube function:elf output:output cp:y");
  // Continues the command of the line before, which is why it has neither ">" nor "!"; both lines
  // form one command.
  p.plain("  th_assign:0.0001 th_cp:0.001 dist_cp:0.2 rho_file:h2o_rho.cube");
  // Closes the panel with 87 signs and no bars, since the examples are unframed; rule would draw a
  // barred line of 106.
  p.plain(std::string(87, '='));
}

}  // namespace quorvin
