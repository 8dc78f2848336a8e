// Consistency rules, per-field defaults and automatic-mode presets.
#include "driver/rules.hpp"

#include <array>
#include <initializer_list>
#include <string>

#include "driver/error_table.hpp"
#include "iqa/iqa.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Defaults by field type (index = type - 1). A threshold below 1e-10 is replaced by its
// column; th_spurious has no keyword and always comes from its column. One orbital (12)
// has no defaults.
constexpr std::array<field_defaults, maxfunction> defaults_table = {{
    {0.001, 0.0001, 0.25, 0.001},  // density
    {0.75, 0.0001, 0.5, 1e-5},     // ELF
    {0.01, 0.01, 0.8, 0.001},      // ELF of the LUMO
    {0.01, 0.01, 0.8, 0.001},      // ELF of the HOMO
    {1e-7, 1e-8, 0.6, 0.0001},     // MEP
    {0.5, 0.01, 0.5, 0.0001},      // kinetic-energy density
    {1e-7, 0.01, 0.1, 0.0001},     // dual descriptor
    {1e-6, 0.001, 0.2, 0.0001},    // Laplacian
    {1e-6, 0.01, 0.2, 0.0001},     // Fukui f+
    {1e-6, 0.01, 0.2, 0.0001},     // Fukui f-
    {0.75, 0.01, 0.5, 0.001},      // ELFt
    {0.0, 0.0, 0.0, 0.0001},       // one orbital
    {0.001, 0.01, 0.5, 0.001},     // NCI
    {0.001, 0.01, 0.5, 0.001},     // aNCI
}};

// Presets of one level of the automatic mode.
struct mode_preset {
  const char* level;
  const char* sstepc;
  const char* sizegrid;
  const char* acc_int;
  const char* algo;      // set when the basin assignment is on
  bool vlow_threshold;   // thresh_assign becomes 0.01 in single precision
  bool num_grad;         // numerical gradients when the basin assignment is on
  bool numerical_pop;    // numerical integration for the default population level
};

constexpr std::array<mode_preset, 5> mode_presets = {{
    {"vlow", "low", "vlow", "low", "ongrid", true, true, true},
    {"low", "low", "low", "low", "neargrid", false, true, true},
    {"medium", "medium", "medium", "med", "offgrid", false, false, true},
    {"high", "medium", "high", "hgh", "offgrid", false, false, false},
    {"vhigh", "high", "vhigh", "vgh", "offgrid", false, false, false},
}};

bool field_in(int type, std::initializer_list<int> list) {
  for (int t : list)
    if (t == type) return true;
  return false;
}

}  // namespace

const field_defaults& default_thresholds(int function_type) {
  if (function_type < 1 || function_type > maxfunction) error_code(3);
  return defaults_table[static_cast<std::size_t>(function_type - 1)];
}

void apply_rules(general_record& g, wfn_record& w, qct_record& qct, driver_settings& ds, console& screen,
                 int hardware_threads) {
  const int type = ds.function_type;
  const field_defaults& defaults = default_thresholds(type);

  // 1. Input present; a cube alone has no density grid unless rho_file: names one.
  if (g.okcube && ds.filerho.empty() && !g.okwfn) g.okrho2 = false;
  if (!g.okcube && !g.okwfn) fail(" ERROR: no input file: give a wavefunction (wfn: or wfx:) or a cube file (input:)\n");

  // 2. The density needs no second density grid; cp:o on the density computes no field grid.
  if (g.okrho) {
    g.okrho2 = false;
    if (g.sokcp == "o") ds.docube = false;
  }

  // 3. No supermolecule weights for the dual descriptor, the Fukui functions and NCI.
  if (field_in(type, {field_dd, field_fplus, field_fminus, field_nci})) g.oksuper = false;

  // 4. A point evaluation has nothing to evaluate in the fast wavefunction modes.
  if (g.okval && g.okfwv) fail(" ERROR: val: cannot be combined with function:" + ds.typecalc + "\n");

  // 5. Without a wavefunction everything is integrated on the grid.
  if (!g.okwfn) g.oknum = true;

  // 6. Fields without critical points, basins or populations.
  if (field_in(type, {field_dd, field_lap, field_fplus, field_nci, field_anci})) {
    g.okbas = false;
    g.okpop = false;
    g.sokcp = "n";
  }

  // 7. Point, line or plane evaluation: one thread and no grid analysis.
  if (g.okval || g.okplot) {
    g.okbas = false;
    g.okpop = false;
    g.sokcp = "n";
    g.nbproc = 1;
    ds.docube = false;
    g.okvmd = false;
    if (g.okplot && type == field_nci) error_code(430);
  }

  // 8. Core-valence bifurcation and NCI runs stop after the critical points or the grid.
  if (g.okcvb || g.oknci) {
    g.okbas = false;
    g.okpop = false;
    g.okfukui = false;
    g.oksuper = false;
  }

  // 9. With a wavefunction.
  if (g.okwfn) {
    if (g.okcube && field_in(type, {field_dd, field_lap, field_fplus, field_fminus, field_nci}))
      fail(" ERROR: function:" + ds.typecalc + " cannot be used with both a wavefunction and input:\n");
    if (g.okiqa) {
      if (g.param_option_iqa == "aimall" && g.okrho) g.algo = "neargrid";
      if (!g.param_twoelectron_iqa.empty() && g.param_twoelectron_iqa[0] == "disable") {
        screen.always(" Only One-Electrons will be computed.\n");
        g.oktwoelectron = false;
        g.okiqascaled = false;
      }
    }
  }

  // Wavefunction runs assign every node: nodes left without a basin follow the field uphill, and
  // those that reach none join the basins of their neighbours. The basins then hold all the
  // electrons, which the energy and population sum rules need.
  if (g.okwfn && !g.okreassign_given) g.okreassign = "f";

  // 10-11. Refused combinations.
  if (!g.okwfn && g.okiqa) error_code(465);
  refuse_iqa(g, nullptr);
  if (g.oksource && g.sokcp == "o") error_code(468);

  // 12-13. Spurious-point threshold and the critical-point choice.
  qct.th_spurious = defaults.th_spurious;
  if (g.sokcp == "y") ds.cp_choice = '1';
  if (g.sokcp == "n") ds.cp_choice = '2';
  if (g.sokcp == "o") ds.cp_choice = '3';

  // 14. Thresholds left at zero.
  if (g.cp_distance < 1e-10) g.cp_distance = defaults.cp_distance;
  if (g.thresh_assign < 1e-10) g.thresh_assign = defaults.thresh_assign;
  if (g.thresh < 1e-10) g.thresh = defaults.thresh;
  if (g.okelfexc) g.thresh = 0.1;

  // 15. The source function needs the critical points (after the choice: with cp:n the
  //     search stays off); ELF runs add the atomic contributions.
  if (g.oksource) {
    g.sokcp = "y";
    if (g.okelf) g.okcontrib = "y";
  }

  // 16. Automatic mode.
  if (g.accurate) {
    g.okreassign = "f";
    if (g.okelf || g.oknci || g.okmep || g.okrho) g.okvmd = true;
    if (g.okcvb) g.okvmd = false;
    g.nbproc = 16;
    std::string level = ds.accuracy;
    level.resize(6, ' ');
    screen.say(" Automatic mode enabled:" + level + "\n");
    for (const mode_preset& p : mode_presets) {
      if (ds.accuracy != p.level) continue;
      g.sstepc = p.sstepc;
      w.sizegrid = p.sizegrid;
      w.acc_int = p.acc_int;
      if (g.okbas) g.algo = p.algo;
      if (p.vlow_threshold) g.thresh_assign = static_cast<double>(0.01f);
      if (p.num_grad && g.okbas) g.ok_num_grad = true;
      if (p.numerical_pop && g.okpop && (g.levelpop.empty() || g.levelpop == "pop")) g.oknum = true;
    }
  }

  // 17. Notices of the stages that will not run.
  if (g.sokcp == "n") screen.say(" Critical Point Search Disabled.\n");
  if (!g.okbas) screen.say(" Basin Analysis Disabled.\n");
  if (!g.okpop) screen.say(" Population Analysis Disabled.\n");

  // 18. No more threads than the machine runs at once: more only queue up and cost memory.
  if (hardware_threads >= 1 && g.nbproc > hardware_threads) {
    screen.say(" proc: " + std::to_string(g.nbproc) + " threads asked for, " + std::to_string(hardware_threads) +
               " hardware threads available: " + std::to_string(hardware_threads) + " threads used.\n");
    g.nbproc = hardware_threads;
  }
}

}  // namespace quorvin
