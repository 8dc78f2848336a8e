#pragma once
// Process entry of quorvin2: banner, argument count, help, argument list, run.

#include <ostream>
#include <string>
#include <vector>

#include "report/banner.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Drops every later copy of a word (whole words, case-sensitive), keeping the first
// copy and the order; n_args receives the new count.
void remove_duplicates(std::vector<std::string>& arguments, int& n_args);

// Stores the command line in `general`: word 0 in `sourcequorvin`, words 1.. in
// `arguments` (duplicates removed) and their count in `nbarg`.
void store_arguments(const std::vector<std::string>& words, general_record& general);

// The whole run of quorvin2 for the command line `words` (word 0 is the program
// name): prints the banner and the operating-system line, answers the help request,
// refuses bad argument counts, stores the arguments and runs the driver. Every end
// of the run is caught here: its text is printed on `out` and its exit status is
// returned (0 normal end and help, 1 errors, 2 unreadable input). A run stopped by a signal
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT ...) ends by that signal instead, once main() has installed the
// handlers of report/interruption.hpp.
int quorvin2_main(const std::vector<std::string>& words, std::ostream& out);

}  // namespace quorvin
