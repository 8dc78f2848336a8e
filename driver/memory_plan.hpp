#pragma once
// The memory plan of a run: the largest amount of memory the run will hold at once, phase by
// phase, from the grid arrays to the last matrix of the populations, checked (check_memory_plan
// of grid/memory_log.hpp) before the arrays are allocated.
//
// The run is checked three times, each time against the memory the process can still take then:
//   - before the grid arrays (make_grid, or the cube reader): every phase still to come, with the
//     counts that are not known yet estimated (the nodes of the sorted list of the basin stage:
//     the nodes within 3 bohr of a nucleus; the basins of a field whose attractors are not the
//     nuclei: two per atom);
//   - before the sorted list of the basin stage, whose node count is known then: the basin stage
//     and the phases after it;
//   - before the populations, the number of basins known: the populations (with the orbital
//     overlaps and covariance matrices of pop:cov), IQA.
// Each phase counts what it holds at its peak on top of what the earlier phases keep: the grid
// arrays (node indices, codes, field and density grids), the per-node primitive lists, the
// per-axis primitive tables, the spline coefficients of cube input, the kernels and per-thread
// scratch of the grid fill and the cube text buffers; the sorted list and its sort buffer, the
// sweep cells, gradient blocks, link array of the near-grid walks, step table and growth state of
// the full refinement and boundary edges of the basin stage, and the basin-file buffer; the node
// classes, runs and primitive blocks of the populations, the orbital overlaps (with their
// per-thread products) and the four covariance matrices of pop:cov, the block rows of the
// numerical integration; the quadrature points and orbital values of IQA. Arrays of a few kilobytes are left out; what the run holds already when a check is made
// (the wavefunction, its pair data) is in use already and not counted again. Under an
// address-space or data limit the stacks of the run's threads that are not running at the check
// are counted beside the plan (check_memory_plan with the run's thread count); the allocator's
// arenas are limited under an address-space limit (numerics/thread_team.hpp) and taken when the
// threads are first started, so that they are mapped already at every check.

#include <cstdint>
#include <string>
#include <vector>

#include "state/run_state.hpp"

namespace quorvin {

// The point of the run at which the plan is checked.
enum class plan_stage { grid, basins, populations };

// What the run goes through, and the counts known at the check (negative: not known yet).
struct plan_inputs {
  bool field_grid = true;       // a wavefunction run fills the field grid (not for cp:o)
  bool critical_points = true;  // the critical-point search runs
  bool analysis = true;         // the basin and population stages run
  std::int64_t sorted = -1;     // nodes of the sorted list of the basin stage
  int basins = -1;              // basins of the populations
};

// One phase: what it is in a refusal ("the basin stage", "the covariance of 1500 orbitals in 3
// basins"; empty for the grid, which the caller names), the bytes it holds at its peak beyond
// what the earlier phases keep, and the bytes it keeps for the phases after it.
struct plan_phase {
  std::string name;
  double peak = 0.0;
  double kept = 0.0;
};

// The phases of the run from `from` on, in their order (phases that do not run are left out).
std::vector<plan_phase> run_memory_phases(const run_state& rs, plan_stage from, const plan_inputs& in);

// The plan from `from` on: the largest over the phases of the kept bytes of the phases before
// it plus its peak, and the largest part of it: the phase where it is reached, or an earlier
// phase whose kept bytes are more than that phase's own peak (the grid's arrays, empty name).
struct memory_plan {
  double bytes = 0.0;
  std::string phase;
};
memory_plan run_memory_plan(const run_state& rs, plan_stage from, const plan_inputs& in);

// Ends the run (check_memory_plan) when the plan from `from` on exceeds the memory the process
// can still take. The refusal names the largest part of the plan: `grid` ("the grid of <n>
// nodes") for the grid's arrays, else its phase ("the basin stage of <n> sorted nodes", "the
// covariance of <m> orbitals in <b> basins"), at the check before the grid arrays as at the later
// ones.
void check_run_plan(const run_state& rs, plan_stage from, const plan_inputs& in, const std::string& grid);

}  // namespace quorvin
