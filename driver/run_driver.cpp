// The run driver of quorvin2: the fixed sequence of the phases of a run.
#include "driver/run_driver.hpp"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/entry.hpp"
#include "driver/error_table.hpp"
#include "driver/file_services.hpp"
#include "driver/memory_plan.hpp"
#include "driver/naming.hpp"
#include "driver/rules.hpp"
#include "extras/molecule_move.hpp"
#include "extras/progress.hpp"
#include "extras/pseudo_cores.hpp"
#include "extras/synaptic_correction.hpp"
#include "extras/wfn_export.hpp"
#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "fieldgrid/screening.hpp"
#include "fields/grid_stage.hpp"
#include "fields/point_output.hpp"
#include "grid/grid_build.hpp"
#include "grid/memory_log.hpp"
#include "integrals/energies.hpp"
#include "integrals/one_electron.hpp"
#include "integrals/populations.hpp"
#include "iqa/iqa.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "numerics/thread_team.hpp"
#include "populations/populations.hpp"
#include "report/basin_file.hpp"
#include "report/console.hpp"
#include "report/cube_writer.hpp"
#include "report/data_summary.hpp"
#include "report/grid_summary.hpp"
#include "report/notebook.hpp"
#include "report/output_names.hpp"
#include "report/population.hpp"
#include "report/report_file.hpp"
#include "report/services.hpp"
#include "report/wfn_summary.hpp"
#include "reactivity/frontier.hpp"
#include "reactivity/two_fragment.hpp"
#include "state/errors.hpp"
#include "topology/basins.hpp"
#include "topology/critical_points.hpp"
#include "visual/nci_gnuplot.hpp"
#include "visual/vmd_scripts.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {

namespace {

// Contact address printed in the report's heading.
constexpr const char* maintainers_address = "quorvin2-maintainers@example.org";

// Number of steps of the progress bar of quiet runs.
constexpr int progress_steps = 8;


// A section title of the report: 19 blanks and the title, blank-padded to `width`, as a
// plain line.
std::string section_title(std::string_view title, std::size_t width) {
  std::string t = std::string(19, ' ') + std::string(title);
  if (t.size() < width) t.resize(width, ' ');
  return " " + t + "\n";
}

// A timer line: label, the seconds in `width` columns with 3 decimals, " s".
std::string timer_line(std::string_view label, double seconds, int width) {
  return std::string(label) + fmt_f(seconds, width, 3) + " s\n";
}

bool file_exists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::exists(name, ec) && !ec;
}

// Everything one call of the driver needs besides the records: the screen_, the report and the
// memory log of the run.
class run_road {
 public:
  run_road(run_state& rs, driver_settings& ds, std::ostream& out) : rs_(rs), ds_(ds), g_(rs.general), screen_(out) {
    // Electron count and one-electron energies of the wavefunction for the summaries.
    services_.charge = [this] { return rs_.wfn.ngto > 0 ? charge(g_, rs_.wfn, rs_.supermolecule) : 0.0; };
    services_.ke = [this] { return ke(g_, rs_.wfn); };
    services_.pe = [this] { return pe(g_, rs_.wfn); };
    services_.nn = [this] { return nn(g_); };
    // The descriptors at a point of the summaries, from the run's point evaluators.
    services_.sample_point = [this](double x, double y, double z) {
      const field_context ctx(rs_);
      point_workspace ws(ctx);
      return sample_point(g_, rs_.mgrid, make_point_evaluators(ctx, ws), x, y, z);
    };
  }

  void run();

 private:
  bool quiet() const { return screen_.quiet(); }
  void say(std::string_view text) { screen_.say(text); }
  // The screen (unless quiet) and the report.
  void say_and_report(std::string_view text) { quorvin::say_and_report(screen_, report_, text); }
  void progress(int step) {
    if (quiet()) showprog(step, progress_steps, screen_.stream());
  }

  void start();
  void grid_stage();
  void visual_names();
  void critical_point_stage();
  void basin_stage();
  void read_back_basins();
  void population_stage();
  void population_section(int code);
  void after_analysis();
  void end_of_run();
  std::string manifest_lines() const;
  void release_grid_arrays();
  void check_key_results();
  void fit_threads();
  plan_inputs plan_of_run() const;

  run_state& rs_;
  driver_settings& ds_;
  general_record& g_;
  console screen_;
  report_file report_;
  memory_log memory_;
  report_services services_;
  double run_start_ = 0.0;
  double oendcp0_ = 0.0, oendcp_ = 0.0;
  int threads_started_ = 1;    // threads known to start together
  std::string thread_notice_;  // for the report, when the threads were fitted before it was open
};

// The threads the run asks for that can start (startable_threads, before the parallel loops that
// would need them): fewer lower the thread count, with a notice on the screen and in the report.
// The results do not depend on the thread count.
void run_road::fit_threads() {
  const int asked = g_.nbproc;
  if (asked <= threads_started_) return;  // known to start
  const int started = startable_threads(asked);
  threads_started_ = started;
  if (started >= asked) return;
  g_.nbproc = started;
  const std::string n = std::to_string(started);
  const std::string notice =
      " proc: " + std::to_string(asked) + " threads asked for, " + n + " threads could be started: " + n + " threads used.\n";
  say(notice);
  if (report_.is_open())
    report_ << notice;
  else
    thread_notice_ = notice;
}

// Ends the run, in the report and on the screen, when a key result is not a finite number
// (key_result_fault).
void run_road::check_key_results() { fail_with_report(report_, key_result_fault(rs_)); }

void run_road::run() {
  start();
  grid_stage();
  visual_names();
  critical_point_stage();
  if (ds_.cp_choice == '1' || ds_.cp_choice == '2') {
    basin_stage();
    population_stage();
  }
  after_analysis();
  end_of_run();
}

// A. Parsing, clean-up, exclusive modes, names, report, memory log, rules.
void run_road::start() {
  for (const std::string& word : g_.arguments) {
    read_arg(word, g_, rs_.wfn, rs_.mgrid, rs_.supermolecule, ds_, screen_);
    screen_.set_quiet(!g_.noquiet);
  }
  // The exclusive modes and the conversion of a VASP input run parallel loops before the rules.
  fit_threads();

  run_start_ = omp_get_wtime();

  // Stale summary and output list of an earlier run (an input of that name is refused first).
  check_fixed_names(g_, rs_.wfn, rs_.mgrid, rs_.supermolecule, ds_);
  del_file4();
  del_file();

  if (quiet()) g_.oktimer = false;  // quiet runs print no phase-internal timings

  // Exclusive modes end the run inside. The progress bar of quiet runs starts once the names of
  // the run have been checked: no refusal of a name follows a bar.
  if (g_.okcut || g_.okreac || g_.okreacdd) {
    progress(0);
    if (g_.okcut) write_wfn(g_, rs_.wfn, rs_.supermolecule, screen_);
    if (g_.okreac) react(g_, rs_.wfn, rs_.supermolecule, screen_);
    if (g_.okreacdd) reactdd(g_, rs_.wfn, rs_.supermolecule, screen_);
  }

  if (ds_.function_type < 1) error_code(3);

  namefiles(g_, rs_.wfn, rs_.mgrid, rs_.supermolecule, ds_, screen_, [this] { progress(0); });

  report_.open(g_.outfile);

  // The memory log starts empty at every run.
  memory_.start();

  report_ << banner_line();
  report_ << std::string(" Please report bugs via email at: ") + maintainers_address + "\n";
  report_ << thread_notice_;

  apply_rules(g_, rs_.wfn, rs_.qct, ds_, screen_, omp_get_num_procs());
  // The rules may ask for more threads (mode:) or fewer (the processors, val:, plot:).
  fit_threads();
}

// B. The grid: read the wavefunction and fill the field grid, or read the cube.
void run_road::grid_stage() {
  g_.oendgrid0 = omp_get_wtime();
  g_.oendgrid = g_.oendgrid0;
  wfn_record& w = rs_.wfn;
  mgrid_record& m = rs_.mgrid;

  if (g_.okwfn) {
    load_services load;
    load.report = report_.stream();
    load.molecule_move = [this] { molecule_move(g_, rs_.wfn, screen_); };
    load.print_atoms = [this] { print_atoms(g_, report_, screen_); };
    load.print_wfn = [this] { print_wfn(g_, rs_.wfn, rs_.supermolecule, report_, services_); };
    load.end_wv = [this] {
      check_key_results();
      end_wv(g_, rs_.wfn, rs_.mgrid, rs_.qct, rs_.supermolecule, report_, screen_, services_);
    };
    load.read_wfn_homolumo = [this] { read_wfn_homolumo(g_, rs_.wfn, screen_, report_.stream()); };
    load.cdft = [this] { cdft(rs_.wfn, screen_, report_.stream()); };
    load.print_mathematica = [this] { print_mathematica(g_, rs_.wfn, screen_); };
    read_wfn(g_, w, rs_.supermolecule, screen_, true, load);
    refuse_iqa(g_, &w);
    if (!w.okso) namefiles(g_, w, m, rs_.supermolecule, ds_, screen_);
    g_.oendgrid = omp_get_wtime();
    // A cube beside a wavefunction is refused by the naming step, so the box is always
    // laid around the atoms; the pseudopotential atoms it returns get their core densities.
    pseudo_atoms pseudo = make_grid(g_, w, m, screen_, memory_, [this](const std::string& grid) {
      check_run_plan(rs_, plan_stage::grid, plan_of_run(), grid);
    });
    if (g_.if_pseudo) pseudo_parameters(g_, w, pseudo, screen_, report_);
    progress(1);
    rho_derivative(g_, w, m, memory_);
    if (ds_.docube) {
      field_grid_services services;
      services.vmd_lobes = [this](const vmd_names& names) { f5_vmd(names, g_.filevmd, screen_); };
      make_function(g_, w, m, rs_.qct, report_, screen_, memory_, services);
    }
    progress(2);
  }

  say_and_report(" " + timer_line(" Grid OpenMP Walltime elapsed", g_.oendgrid - g_.oendgrid0, 12));

  say(" Read Input File....\n");
  grid_stage_hooks hooks;
  hooks.make_wfn_grid_rho = [this] { make_wfn_grid_rho(g_, rs_.wfn, rs_.mgrid, screen_, memory_); };
  hooks.write_nci_gnuplot = [this](const std::string& script, const std::string& data) {
    write_nci_gnuplot(g_, script, data, screen_);
  };
  hooks.pseudo_cores = [this](pseudo_atoms& list) { pseudo_parameters(g_, rs_.wfn, list, screen_, report_); };
  hooks.check_plan = [this](const std::string& grid) { check_run_plan(rs_, plan_stage::grid, plan_of_run(), grid); };
  read_grid(g_, w, m, rs_.cube, report_, screen_, memory_, services_, hooks, ds_.filerho, ds_.sval, ds_.plotfile);
  say(" Done.\n");

  if (g_.okval) function_val(g_, w, m, rs_.cube, report_, screen_, ds_.sval);
}

// C. Names for the visualisation scripts, the orbital sign cubes and the NCI scale.
void run_road::visual_names() {
  mgrid_record& m = rs_.mgrid;
  if (g_.okrho && g_.okhomo && g_.oklumo) {
    // The density coloured by the dual descriptor, once the grid report has written the atoms.
    vmd_names dd = m.filesyntype;
    dd[3] = m.filexyz;
    vmd_rho_dd(dd, g_.filevmd, screen_);
  }
  if (g_.okrho && g_.sokcp == "y") {
    // The density base: the molecule: base + "_rho", or the stem of the density cube.
    m.filesyntype[0] = qtaim_script_base(g_);
    m.filesyntype[1] = g_.filecube;
    m.filesyntype[2] = m.filecpvmd;
  }
  if (g_.okmo && g_.okvmd) {
    const std::string b = basin_stem(m.filebas);
    m.filesyntype[0] = b;
    m.filesyntype[1] = lobe_cube_name(b, 1);
    m.filesyntype[2] = lobe_cube_name(b, 2);
    // The two lobes of the orbital grid as cubes.
    writecube_bas_vmd(g_, m, rs_.qct, m.filesyntype[1], 1);
    writecube_bas_vmd(g_, m, rs_.qct, m.filesyntype[2], 2);
    f5_vmd(m.filesyntype, g_.filevmd, screen_);
  }
  if (g_.oknci) {
    const std::string scale = " USED LAMBDA SCALE : [" + fmt_f(g_.nci_min, 6, 3) + "," + fmt_f(g_.nci_max, 6, 3) + "]\n";
    screen_.always(scale);
    report_ << scale;
    say_and_report(rule_line(45));
  }
}

// D. Critical points.
void run_road::critical_point_stage() {
  mgrid_record& m = rs_.mgrid;
  oendcp0_ = omp_get_wtime();
  if (ds_.cp_choice == '1' || ds_.cp_choice == '3') {
    say(rule_line(67) + " \033[91m CRITICAL POINTS SECTION\033[0m\n" + rule_line(67));
    report_ << rule_line(67) + section_title("CRITICAL POINTS SECTION", 67) + rule_line(67);
    say_and_report(" Threshold for critical points search: " + fmt_f(g_.thresh, 20, 8) + "\n");
      if (g_.okrho)
      search_cp_rho(g_, rs_.wfn, m, rs_.cube, rs_.qct, report_, screen_, m.filecp);
    else
      search_cp(g_, rs_.wfn, m, rs_.cube, rs_.qct, report_, screen_, m.filecp);
  }
  oendcp_ = omp_get_wtime();
  progress(3);
}

// E. Basins.
void run_road::basin_stage() {
  mgrid_record& m = rs_.mgrid;
  if (g_.okbas) {
    say(rule_line(67));
    if (g_.okvoronoi) {
      say(" \033[91m VORONOI ANALYSIS SECTION\033[0m\n" + rule_line(67));
      report_ << rule_line(67) + section_title("VORONOI ANALYSIS SECTION", 69) + rule_line(67);
    } else {
      say(" \033[91m BASIN ANALYSIS SECTION\033[0m\n" + rule_line(67));
      report_ << rule_line(67) + section_title("BASIN ANALYSIS SECTION", 67) + rule_line(67);
      say_and_report(" Threshold for basin analysis: " + fmt_f(g_.thresh_assign, 30, 14) + "\n");
    }
    // The density and the Fukui functions take the nuclei as attractors; every other field
    // its critical points.
    if (!g_.okrho && !g_.okfp && !g_.okfm && !file_exists(m.filecp)) fail(" ERROR. CRITICAL POINTS FILE: " + m.filecp + " NOT FOUND.\n");
    if (g_.algo == "offgrid") say(" == OFFGRID ASSIGNMENT ===\n");
    if (g_.algo == "ongrid") say(" == ONGRID ASSIGNMENT ====\n");
    if (g_.algo == "neargrid") say(" == NEARGRID ASSIGNMENT ==\n");
    // The basin stage and the phases after it, once the sorted list's length and the basins are
    // known, before the list is allocated.
    assign_grid(g_, rs_.wfn, m, rs_.qct, rs_.cube, report_, screen_, [this](std::int64_t sorted) {
      plan_inputs in = plan_of_run();
      in.sorted = sorted;
      in.basins = rs_.mgrid.nbas;
      check_run_plan(rs_, plan_stage::basins, in, {});
    });
  }
  // Point and plot evaluations have no basins (their basin assignment is off as well). Every
  // basin whose population is integrated gets its core radius.
  const bool grouped = (g_.okrho || g_.okelf) && !g_.okval && !g_.okplot;
  if (grouped) {
    if (!g_.okbas) read_back_basins();
    domain_symmetry(g_, rs_.qct, report_, screen_, m.nbas);
  }
  if (grouped || (g_.okbas && g_.okpop)) find_beta_cube(g_, m, rs_.qct, report_, screen_);
}

// Basins of an earlier run, read back only from a basin file of this run's grid: a missing
// file or one of another grid is skipped with a notice (its codes would not fit the nodes).
void run_road::read_back_basins() {
  const mgrid_record& m = rs_.mgrid;
  const std::string& name = m.filebas;
  std::array<std::int32_t, 3> n{};
  std::string notice;
  if (!file_exists(name)) {
    notice = " Basin file " + name + " not found: no basins are read back.\n";
  } else if (!read_sbf_grid(name, n)) {
    notice = " Basin file " + name + " is not readable: no basins are read back.\n";
  } else if (n[0] != m.npx || n[1] != m.npy || n[2] != m.npz) {
    notice = " Basin file " + name + " holds a grid of " + std::to_string(n[0]) + " x " + std::to_string(n[1]) + " x " +
             std::to_string(n[2]) + " nodes, this run " + std::to_string(m.npx) + " x " + std::to_string(m.npy) +
             " x " + std::to_string(m.npz) + ": no basins are read back.\n";
  }
  if (!notice.empty()) {
    say_and_report(notice);
    return;
  }
  readsbf_ebas(g_, rs_.mgrid, rs_.qct, report_, screen_, name);
}

// F. Integrated properties.
void run_road::population_stage() {
  wfn_record& w = rs_.wfn;
  mgrid_record& m = rs_.mgrid;
  qct_record& q = rs_.qct;
  g_.oendpop0 = omp_get_wtime();
  progress(4);

  if (g_.okreadldm) cov_wfn(g_, w, m, q, screen_, report_);
  population_services pop_services;
  pop_services.assign_grid_contrib = [this] { assign_grid_contrib(g_, rs_.mgrid, rs_.qct, report_); };
  pop_services.correction_synaptic_order = [this] {
    correction_synaptic_order(g_, rs_.mgrid, rs_.qct, report_, screen_);
  };
  if (g_.okpop) {
    g_.ok_atom_contrib = false;
    if (g_.okrho || g_.okrho2) {
      // The populations, with the orbital overlaps and covariance matrices of pop:cov and IQA,
      // once the number of basins is known, before their arrays are allocated.
      plan_inputs in = plan_of_run();
      in.basins = std::min(m.nbas, static_cast<int>(q.bas.size()) - 1);
      if (in.basins < 1) in.basins = -1;  // basins read back inside the stage: the estimate
      check_run_plan(rs_, plan_stage::populations, in, {});
    }
    population_error(g_, w, m, rs_.cube, q, screen_, report_);
    if (g_.okrho || g_.okrho2) {
      say(rule_line(67) + " \033[91m POPULATION ANALYSIS SECTION\033[0m\n" + rule_line(67));
      report_ << rule_line(67) + section_title("POPULATION ANALYSIS SECTION", 67) + rule_line(67);
      if (g_.okrho2 && g_.okcontrib == "y") g_.ok_atom_contrib = true;

      // Sub-voxel step of the analytical integration (bohr).
      if (w.acc_int == "low")
        w.step_int = 0.01;
      else if (w.acc_int == "med")
        w.step_int = 0.005;
      else if (w.acc_int == "hgh")
        w.step_int = 0.001;
      else if (w.acc_int == "vgh")
        w.step_int = 0.0001;
      else
        w.step_int = 0.005;

      if (g_.okint && g_.natoms > 24) {
        g_.oknum = true;
        say_and_report(" Automatic Switch to Numerical Integration.\n");
      }

      if (g_.okwfn) {
        if (g_.oknum) {
          quadrature_pop(g_, w, m, rs_.cube, q, screen_, report_, pop_services);
          if (g_.okpol) moments_quadrature_pop(g_, w, m, rs_.cube, q, rs_.iqa_qct, screen_, report_);
          if (g_.okcov) cov_quadrature(g_, w, m, rs_.cube, q, screen_, report_);
        } else {
          pop_grid_wfn(g_, w, m, rs_.cube, q, rs_.iqa_qct, screen_, report_, pop_services);
        }
        population_section(0);
        if (g_.okpol) population_section(1);
        if (g_.okorb) population_section(5);
        if (g_.okcov) population_section(4);
        if (g_.okiqa) iqa(g_, w, m, rs_.cube, q, rs_.iqa_qct, report_, screen_);
        q.atom_contrib = {};
        q.bond_polarity = {};
        w.orbital_contrib = {};
      } else {
        low_pop(g_, w, m, rs_.cube, q, rs_.iqa_qct, screen_, report_, pop_services);
      }
    } else {
      say(" \033[93m ===========================================   \033[0m\n"
          " \033[93m Electron density cube file is missing.  \033[0m\n");
    }
  }
  if (!g_.okpop) {
    say("\n \033[93m =========================================== \033[0m\n"
        " \033[93m ==== Population Section is skipped.\033[0m\n"
        " \033[93m =========================================== \033[0m\n\n");
  }
}

// One section of the report's populations (0 populations, 1 moments, 5 orbital contributions,
// 4 covariances and delocalisation), written once the basins hold integrated populations.
void run_road::population_section(int code) {
  if (rs_.mgrid.nbas < 1 || rs_.qct.bas.size() <= static_cast<std::size_t>(rs_.mgrid.nbas)) return;
  print_pop(g_, rs_.wfn, rs_.mgrid, rs_.qct, report_, code);
}

// G. After the analysis.
void run_road::after_analysis() {
  progress(6);
  g_.oendpop = omp_get_wtime();
  release_axis_tables(rs_.wfn, memory_);
}

// H. Timers, report end, output list, summaries, manifest, release of the grid arrays.
void run_road::end_of_run() {
  const double run_end = omp_get_wtime();

  // Results that are not numbers never end as a normal run.
  check_key_results();
  const data_summaries summaries =
      make_data_summaries(g_, rs_.wfn, rs_.mgrid, rs_.qct, rs_.supermolecule, services_, g_.sokcp != "o");

  say(rule_line(61));
  screen_.always(" \033[93m ==== Results are written in the output file: \033[0m" + pad_field(g_.outfile) + "\n");
  say(rule_line(61));

  say_and_report(timer_line(" Grid OpenMP Walltime elapsed", g_.oendgrid - g_.oendgrid0, 18));
  progress(7);

  if (!g_.only_grid) {
    const double cp_time = oendcp_ - oendcp0_;
    if (g_.sokcp == "o" || g_.sokcp == "y") {
      // cp:o shows the search time in quiet runs too.
      const std::string line = timer_line(" Critical Points OpenMP Walltime elapsed", cp_time, 12);
      if (g_.sokcp == "o") screen_.always(line);
      else screen_.say(line);
    }
    if (g_.sokcp == "o" || g_.sokcp == "y")
      report_ << timer_line(" Critical Points OpenMP Walltime elapsed ", cp_time, 12);
    // The basin and population times only for stages that were entered (not after cp:o).
    const bool analysed = ds_.cp_choice == '1' || ds_.cp_choice == '2';
    if (g_.okbas && analysed)
      say_and_report(timer_line(" Basin Analysis OpenMP Walltime elapsed", g_.oendassign - g_.oendassign0, 12));
    if (g_.okpop && analysed)
      say_and_report(timer_line(" Integrated Properties OpenMP Walltime elapsed", g_.oendpop - g_.oendpop0, 12));
  }
  const std::string total = timer_line(" Total OpenMP Walltime elapsed", run_end - run_start_, 12);
  say(total);
  report_ << rule_line(37) + total + "\n";

  say("\n \033[92m =================== Output Files ============================ \033[0m\n"
      " \033[92m ============================================================= \033[0m\n");
  if (g_.okmathematica && file_exists(rs_.wfn.filenb))
    say(" \033[92m === Mathematica NoteBook: \033[0m" + pad_field(rs_.wfn.filenb) + "\n");

  mgrid_record& m = rs_.mgrid;
  if (g_.okrho && g_.sokcp == "y") vmd_qtaim(m.filesyntype, g_.filevmd, screen_);
  if (g_.okmep && ((g_.okwfn && g_.okvmd) || (g_.okcube && !is_blank(ds_.filerho))))
    vmd_mep(m.filesyntype, g_.filevmd, screen_);
  if (g_.oknci) vmd_nci(m.filesyntype, g_.filevmd, screen_);
  if (g_.okvmd && !g_.okval && file_exists(g_.filevmd))
    say(" \033[92m === VMD Visualization State Script: \033[0m" + pad_field(g_.filevmd) + "\n");
  if (g_.oknci) say(" \033[92m === NCI Gnuplot Script: \033[0m" + pad_field(g_.gnufile1d) + "\n");

  // data.sum ends with the manifest of the run's files (none in cvb runs).
  write_data_summaries(g_, summaries, screen_, g_.okcvb ? std::string() : manifest_lines());
  if (!g_.okcvb && !g_.okval) del_file();

  say(" \033[92m ============================================================= \033[0m\n");
  screen_.always(" Normal Termination.\n");

  release_grid_arrays();
  progress(8);
  free_storage(rs_.cube.fscoef);
  free_storage(rs_.cube.rfscoef);
  // The report says that the run ended normally once nothing is left to fail, the screen's last
  // lines included: a failure or a signal before (a full disk at data.sum, a closed screen pipe)
  // ends it with its message.
  screen_.flush();
  report_ << " Normal Termination.\n";
  report_.close();
}

// The manifest lines that end "data.sum": "OUTPUT: <name> <tag>", for the files of the run that
// exist (none of them is data.sum or a per-field summary: the naming step refuses such names).
std::string run_road::manifest_lines() const {
  const mgrid_record& m = rs_.mgrid;
  struct entry {
    std::string name;
    const char* tag;
    bool listed;
  };
  const entry entries[] = {
      {m.filecp, "CP_OUTPUT_FILE", g_.okelf || g_.sokcp == "y" || g_.sokcp == "o"},
      {g_.outfile, "MAIN_OUTPUT_FILE", true},
      {rs_.wfn.filenb, "MATHEMATICA_NOTEBOOK", g_.okmathematica},
      {g_.filevmd, "VMD_VISUALIZATION_FILE", g_.okvmd},
      {g_.gnufile1d, "NCI_GNUPLOT_FILE", g_.oknci},
      {g_.filecube, "GRID_CUBE_FILE", true},
      {g_.plotfile1d, "1D_PLOT_FILE", g_.okplot},
      {g_.plotfile2d, "2D_PLOT_FILE", g_.okplot},
  };
  std::string lines;
  for (const entry& e : entries) {
    const std::string name(rtrim(e.name));
    if (e.listed && !is_blank(name) && file_exists(name)) lines += "OUTPUT: " + name + ' ' + e.tag + '\n';
  }
  return lines;
}

// What the run goes through, for its memory plan.
plan_inputs run_road::plan_of_run() const {
  plan_inputs in;
  in.field_grid = ds_.docube;
  in.critical_points = ds_.cp_choice == '1' || ds_.cp_choice == '3';
  in.analysis = ds_.cp_choice == '1' || ds_.cp_choice == '2';
  return in;
}

// Release of the grid arrays, each logged in the memory log with its own element count.
void run_road::release_grid_arrays() {
  mgrid_record& m = rs_.mgrid;
  qct_record& q = rs_.qct;
  release_logged(memory_, m.ix, "ix", 4);
  release_logged(memory_, m.iy, "iy", 4);
  release_logged(memory_, m.iz, "iz", 4);
  release_node_lists(rs_.wfn, memory_);
  release_logged(memory_, m.grho, "grho", 4);
  release_logged(memory_, m.grf, "grf", 4);
  release_logged(memory_, m.grex, "grex", 8);
  release_logged(memory_, m.glambda, "glambda", 8);
  release_logged(memory_, m.gr, "gr", 8);
  if (!q.basin_distance.empty()) {
    std::int64_t n = 0;
    for (const auto& row : q.basin_distance) n += static_cast<std::int64_t>(row.size());
    free_storage(q.basin_distance);
    eh_allocate(memory_, "dbas", 0, -4, n);
  }
  release_logged(memory_, q.group, "group", 4);
  release_logged(memory_, q.symm, "symm", 4);
}

}  // namespace

std::string key_result_fault(const run_state& rs) {
  const general_record& g = rs.general;
  const mgrid_record& m = rs.mgrid;
  const supermolecule_record& sm = rs.supermolecule;
  std::vector<std::pair<std::string, double>> results = {
      {"the total energy", g.total_energy},
      {"the total population of the wavefunction", g.total_charge},
      {"the condensation of the grid field", g.cond * m.dv},
      {"the condensation of the electron density", g.condrho * m.dv},
  };
  // The molecular properties of the wavefunction block (all runs of a reporting load; the whole
  // result of the wavefunction-only modes).
  for (const double v : {g.dipolex, g.dipoley, g.dipolez, g.norm_dipole}) results.emplace_back("the dipole moment", v);
  for (const double v : {sm.dipoleax, sm.dipoleay, sm.dipoleaz, sm.normdipolea, sm.dipolebx, sm.dipoleby,
                         sm.dipolebz, sm.normdipoleb})
    results.emplace_back("a fragment dipole moment", v);
  for (const double v : {sm.chargema, sm.chargemb}) results.emplace_back("a fragment population", v);
  for (const auto& row : g.traceless_qua)
    for (const double v : row) results.emplace_back("the quadrupole moment", v);
  for (const auto& row : g.inertie)
    for (const double v : row) results.emplace_back("the inertia tensor", v);
  results.emplace_back("the kinetic energy", g.ken);
  results.emplace_back("the electron-nucleus energy", g.enu);
  results.emplace_back("the nucleus-nucleus energy", g.nunu);
  const std::size_t natoms = std::min(static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size());
  for (std::size_t a = 0; a < natoms; ++a) {
    const std::string which = " of atom " + fmt_i(static_cast<long long>(a) + 1, 0);
    results.emplace_back("the Mulliken charge" + which, g.atoms[a].q_mulliken);
    results.emplace_back("the Mulliken spin population" + which, g.atoms[a].qa_mulliken);
  }
  const std::vector<basin>& bas = rs.qct.bas;
  const std::size_t nbas = std::min(static_cast<std::size_t>(std::max(m.nbas, 0)) + 1, bas.size());
  double total = 0.0;
  for (std::size_t b = 1; b < nbas; ++b) {
    const basin& x = bas[b];
    const std::string which = " of basin " + fmt_i(static_cast<long long>(b), 0);
    results.emplace_back("the population" + which, x.pop);
    results.emplace_back("the spin population" + which, x.sd);
    for (const double e : {x.ked, x.vnn, x.ven, x.h, x.veeco, x.veexc, x.veex, x.veec, x.vee})
      results.emplace_back("an IQA energy" + which, e);
    total += x.pop;
  }
  results.emplace_back("the total population of the basins", total);
  for (const auto& [what, value] : results)
    if (!std::isfinite(value))
      return " ERROR: " + what + " is not a finite number (" + (std::isnan(value) ? "NaN" : "infinite") +
             "): the input holds values out of range, and the run has no results.\n";
  return {};
}

void main_program(run_state& rs, driver_settings& ds, std::ostream& out) {
  run_road road(rs, ds, out);
  road.run();
}

void main_program(run_state& rs, std::ostream& out) {
  driver_settings ds;
  main_program(rs, ds, out);
}

}  // namespace quorvin
