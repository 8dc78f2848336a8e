// The run driver of quorvin2.
#include "driver/run_driver.hpp"

#include <omp.h>

#include <filesystem>
#include <system_error>

#include "driver/error_table.hpp"
#include "extras/progress.hpp"

namespace quorvin {

namespace {

// Deletes a fixed-name file of the working directory when it is there.
void delete_if_present(const char* name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

}  // namespace

void main_program(run_state& rs, driver_settings& ds, std::ostream& out) {
  general_record& g = rs.general;

  // Every word in command-line order; a later word overrides an earlier one.
  for (const std::string& word : g.arguments) read_arg(word, rs, ds, out);

  const double run_start = omp_get_wtime();
  (void)run_start;  // the phase timers measure from here
  if (!g.noquiet) showprog(0, 8, out);

  // Stale summary and output list of an earlier run.
  delete_if_present("data.sum");
  delete_if_present("print_results");

  if (!g.noquiet) g.oktimer = false;  // quiet runs print no phase-internal timings

  // Exclusive modes (reduced wavefunction, two-fragment modes) end the run here
  // once they exist.

  if (ds.function_type < 1) error_code(3);

  // Next: output names, report and memory log, consistency rules and per-field
  // defaults, then the grid, critical-point, basin, population and output stages.
}

void main_program(run_state& rs, std::ostream& out) {
  driver_settings ds;
  main_program(rs, ds, out);
}

}  // namespace quorvin
