#pragma once
// The run driver: the fixed sequence of the phases of a quorvin2 run.

#include <iostream>

#include "driver/parser.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Runs one analysis on the stored arguments of rs.general: parses every word into
// the records and the driver settings, cleans the working directory, and runs the
// phases. Returns at the normal end (the entry then ends the run with code 500);
// every error ends the run from inside. `ds` receives the driver settings.
void main_program(run_state& rs, driver_settings& ds, std::ostream& out = std::cout);
void main_program(run_state& rs, std::ostream& out = std::cout);

}  // namespace quorvin
