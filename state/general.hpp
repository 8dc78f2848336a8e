#pragma once
// The `general` record: named constants, the stored command line, option texts and
// switches, the molecule, the analysis box, run-wide results, output file names and
// the phase clocks of one run. Texts hold their trimmed values.

#include <array>
#include <string>
#include <vector>

namespace quorvin {

// ---- named constants shared by the whole program ----------------------------
inline constexpr const char* year = " 2025.";
inline constexpr const char* version = " v. 5.00  ";
inline constexpr int maxfunction = 14;   // number of field types
inline constexpr int sizeatom = 800;     // items of param_atoms
inline constexpr int sizecut = 400;      // items of param_cut
inline constexpr int sizepseudo = 80;    // items of param_pseudo
inline constexpr int max_args = 40;      // largest number of command-line words
inline constexpr int neightbour = 26;    // neighbours of a grid node
inline constexpr int dpp = 8;            // bytes of a double
inline constexpr double common_thresh = 1e-10;
inline constexpr double pseudo_rho_limit = 15.0;
inline constexpr double defaultradius = 0.2;
inline constexpr double defaultradiush = 0.4;
inline constexpr double drh_limit_atom = 5e-06;
inline constexpr double maxdisynaptic = 0.9200000166893005;  // float(0.92)
inline constexpr double vdw = 0.001;
inline constexpr double ao = 0.52917706;        // Angstrom per bohr
inline constexpr double hartree = 627.509391;   // kcal/mol per hartree
inline constexpr double cf = 2.871234;          // Thomas-Fermi constant (3/10)(3 pi^2)^(2/3)
inline constexpr double cfm = 0.3482823065;
inline constexpr double fermi = 0.121300565;
inline constexpr double pi = 3.141592653589793;
inline constexpr double debye = 2.54175;        // Debye per atomic unit of dipole
inline constexpr double tol = 2.871e-05;
inline constexpr double tol2 = 2.871;
inline constexpr double hh = 0.001;             // central finite-difference step (bohr)
inline constexpr double hr = 1000.0;            // 1/hh
inline constexpr float twothird = 1.2599211f;   // 2^(1/3)

// Field-type index shared by the driver, the naming tables, the field dispatch and the reports.
enum field_type : int {
  field_none = 0,
  field_rho = 1,
  field_elf = 2,
  field_elf_lumo = 3,
  field_elf_homo = 4,
  field_mep = 5,
  field_kinetic = 6,
  field_dd = 7,
  field_lap = 8,
  field_fplus = 9,
  field_fminus = 10,
  field_elft = 11,
  field_mo = 12,
  field_nci = 13,
  field_anci = 14,
};

// One nucleus.
struct atom {
  int z = 1;                 // atomic number
  std::string name;          // element symbol (up to 2 characters)
  double xat = 0.0, yat = 0.0, zat = 0.0;  // position (bohr)
  double charge = 1.0;       // nuclear charge as the input gives it
  double mass = 1.0;         // atomic mass
  double radius = 0.0;
  double beta_radius = 0.0;  // core radius
  double eradius = 0.0;
  double ecore = 0.0;
  double n_mulliken = 0.0, q_mulliken = 0.0, qa_mulliken = 0.0, qb_mulliken = 0.0;
  double zeff_core = 0.0;    // effective core charge
  std::array<double, 6> rs{};  // indices 0..5
  std::array<double, 5> n{};   // 1-based in files: n[0] is the first
  double mux = 0.0, muy = 0.0, muz = 0.0, mu = 0.0;  // atomic dipole and its norm
  int m = 1;
  bool ma = false;           // fragment mark from "MA:"
  int pseudo = 0;            // pseudopotential mark
};

struct general_record {
  // ---- program and command line ----
  std::string os = "linux";
  std::string sourcequorvin;            // the command name as invoked
  int nbarg = 1;                        // number of stored arguments
  std::vector<std::string> arguments;   // the stored words, duplicates removed

  // ---- option lists and option texts ----
  std::vector<std::string> param_atoms = std::vector<std::string>(sizeatom);
  std::vector<std::string> param_cut = std::vector<std::string>(sizecut);
  std::vector<std::string> param_pseudo = std::vector<std::string>(sizepseudo);
  std::string param_option_iqa;
  std::string param_xc_iqa = "HF";
  std::vector<std::string> param_twoelectron_iqa = std::vector<std::string>(80);
  std::string param_edge;
  std::string snci_max = "0.05";
  std::string snci_min = "-0.05";

  // ---- one-character switches and choice texts ----
  std::string sokcp = "y";       // "y" search, "n" no search, "o" search only
  std::string okgradient = "y";
  std::string okreassign = "y";  // "y", "n" or "f"
  bool okreassign_given = false;  // refine: was on the command line
  std::string periodicity = "n";
  std::string okcontrib = "n";
  std::string merged = "y";
  std::string algo = "offgrid";
  std::string sstepc = "medium";
  std::string levelpop = "pop";

  // ---- logical switches ----
  bool if_pseudo = false;
  bool okbas = true;
  bool okprint = false;
  bool oknoh = false;
  bool okenergy = false;
  bool if_file_elf = false;
  bool if_file_rho = false;
  bool correction_synaptic = false;
  bool okprintbasin = true;
  bool okcube = false;
  bool okedge = false;
  bool okwfn = false;
  bool okwfx = false;
  bool okelf = false;
  bool okmep = false;
  bool okrho = false;
  bool okrho2 = false;
  bool okdd = false;
  bool okelfx = false;
  bool oklap = false;
  bool okanci = false;
  bool okfm = false;
  bool okfp = false;
  bool oknci = false;
  bool okelfexc = false;
  bool okelft = false;
  bool okgaussian = false;
  bool okiqa = false;
  bool okiqascaled = false;
  bool oktwoelectron = true;
  bool okcvb = false;
  bool okhu = false;
  bool ok_atom_contrib = false;
  bool ok_num_grad = false;
  bool okint = true;
  bool okmo = false;
  bool oknum = false;
  bool okawv = false;
  bool okcwv = false;
  bool okfwv = false;
  bool okgnu = false;
  bool okplot = false;
  bool okval = false;
  bool okwv = false;
  bool okvfast = false;
  bool okfukui = false;
  bool okhomo = false;
  bool oklumo = false;
  bool oksuper = false;
  bool ok_car = false;
  bool ok_do_density_cube = false;
  bool okmathematica = false;
  bool okspline = true;
  bool okvmd = false;
  bool okvoronoi = false;
  bool ok_no_assign = false;
  bool ok_machine_learning = false;
  bool ok_use_thresh_radius = false;
  bool only_grid = false;
  bool okkeepngto = true;
  bool okdescriptor = false;
  bool noquiet = true;
  bool oktimer = false;
  bool okwritewfn = false;
  bool okdisablecp = false;
  bool okcircular = false;
  bool okcov = false;
  bool okken = false;
  bool okorb = false;
  bool okpol = false;
  bool okpop = true;
  bool okpoperror = false;
  bool okpopp = false;
  bool okpops = false;
  bool accurate = false;
  bool okcut = false;
  bool oksource = false;
  bool okformal = false;
  bool okreadldm = false;
  bool okreac = false;
  bool okreacdd = false;
  bool okma = false;
  bool okbasinlap = false;
  bool okselect_domain = false;

  // ---- thresholds, parameters and counts ----
  double thresh = 0.0;              // 0: per-field default
  double limit_rho_att = 1e-05;
  double cp_distance = 0.0;         // 0: per-field default
  double nci_min = -0.05000000074505806;
  double nci_max = 0.05000000074505806;
  double delta = 0.005;
  double deltah = 0.004999999888241291;
  double deltal = 0.004999999888241291;
  double defaultsearchhelf = 0.2;
  double total_charge = 0.0;
  double norm_max = 1e-05;
  double thresh_assign = 0.0;       // 0: per-field default
  double atom_distance = 0.3;
  double defaultnci = 100.0;
  double maxthresh_nci = 0.05;
  double minthresh_nci = 1e-05;
  int mo_number = 1;
  int nbproc = 1;
  int nmaxcp = 0;
  int save_nbproc = 1;
  int ncp_mep = 0;
  int save_ncp = 0;

  // ---- molecule ----
  int natoms = 0;
  std::vector<atom> atoms;          // 0-based
  int ncore = 0;
  int norbcore = 0;

  // ---- analysis box, grid origin and cell frame (bohr) ----
  double xorigin = 0.0, yorigin = 0.0, zorigin = 0.0;
  double xmin = 0.0, ymin = 0.0, zmin = 0.0;
  double fxmin = 0.0, fymin = 0.0, fzmin = 0.0;
  double xmax = 1.0, ymax = 1.0, zmax = 1.0;
  double fxmax = 0.0, fymax = 0.0, fzmax = 0.0;

  // ---- run-wide results ----
  double total_energy = 0.0;
  double virial = 0.0;
  double ejt = 0.0, ekt = 0.0, ett = 0.0, evt = 0.0;  // energies of a Gaussian log
  std::vector<std::vector<float>> vs;  // table of the critical-point search
  std::array<double, 3> center_charge{};
  std::array<double, 3> center_mass{};
  double xcdm = 0.0, ycdm = 0.0, zcdm = 0.0;
  std::array<std::array<double, 3>, 3> inertie{};
  double enu = 0.0, ken = 0.0, nunu = 0.0;
  double cond = 0.0, condrho = 0.0;
  double dipolex = 0.0, dipoley = 0.0, dipolez = 0.0, norm_dipole = 0.0;
  std::array<std::array<double, 3>, 3> traceless_qua{};

  // ---- file names ----
  std::string in_name_file;
  std::string molecule;
  std::string outfile;
  std::string filevmd;
  std::string filecube;
  std::string gnufile1d, gnufile2d;
  std::string plotfile1d, plotfile2d;

  // ---- phase clocks (wall-clock seconds) ----
  double oendgrid0 = 0.0, oendgrid = 0.0;
  double oendassign0 = 0.0, oendassign = 0.0;
  double oendpop0 = 0.0, oendpop = 0.0;

  // ---- neighbour tables and scratch ----
  // Offsets of the 26 neighbours: di slowest, dk fastest, (0,0,0) left out.
  static constexpr std::array<int, 26> nearx = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0,
                                                0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1, 1, 1};
  static constexpr std::array<int, 26> neary = {-1, -1, -1, 0, 0, 0, 1, 1, 1, -1, -1, -1, 0,
                                                0,  1,  1,  1, -1, -1, -1, 0, 0, 0, 1, 1, 1};
  static constexpr std::array<int, 26> nearz = {-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1, -1,
                                                1,  -1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1};
  std::array<std::string, 2> atom_ma;
  std::array<std::string, 2> atom_pseudo;
  std::vector<int> list_gto;
  std::string c80tmp;  // progress text of loops that build their own lines (showprog composes its own)
};

}  // namespace quorvin
