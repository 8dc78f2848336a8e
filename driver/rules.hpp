#pragma once
// Consistency rules and per-field defaults: after parsing and naming, the run driver
// settles the combination of settings before any computation starts. Phases that the
// chosen field or mode cannot use are switched off, contradictory combinations are
// refused, thresholds left at zero are taken from the per-field tables, the
// critical-point choice is fixed and the presets of the automatic mode are applied.

#include "driver/parser.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Per-field defaults of one field type.
struct field_defaults {
  double thresh;         // critical-point threshold
  double thresh_assign;  // basin threshold
  double cp_distance;    // smallest distance between critical points (bohr)
  double th_spurious;    // threshold of the spurious critical-point filter
};

// The defaults of field type `function_type` (1..14); ends the run with code 3 otherwise.
const field_defaults& default_thresholds(int function_type);

// Applies the rules in their fixed order (a later rule sees the changes of the earlier
// ones), then prints the notices of disabled stages on `screen` (not in quiet runs), and caps
// the thread count at `hardware_threads` (when 1 or more) with a notice.
// Refusals: code 430 (plot: with the NCI field), 465 (IQA without a wavefunction), 468
// (source with cp:o); a run without any input, val: with a fast wavefunction mode, and a
// cube given beside a wavefunction for the fields dld, lap, fp, fm and nci end with one
// line naming the conflicting options (exit status 1).
void apply_rules(general_record& general, wfn_record& wfn, qct_record& qct, driver_settings& ds, console& screen,
                 int hardware_threads);

}  // namespace quorvin
