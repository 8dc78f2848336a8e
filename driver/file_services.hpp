#pragma once
// Fixed-name side files of the working directory and their direct file operations.
// Each deletion does nothing when the file is absent and reports nothing; a file that
// cannot be deleted stays.

namespace quorvin {

inline constexpr const char* data_sum_file = "data.sum";          // summary and manifest
inline constexpr const char* data_rho_sum_file = "data_rho.sum";  // per-field summary
inline constexpr const char* print_results_file = "print_results";  // files written by the run

// Deletes "print_results".
void del_file();
// Deletes "data.sum".
void del_file4();

}  // namespace quorvin
