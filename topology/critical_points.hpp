#pragma once
// Critical-point search of the analysed field.
//
// NOT BUILT YET: the bodies in critical_points.cpp are placeholders that do nothing and
// print nothing; the critical-point subsystem fills them in. Until then no list is
// written, so runs that need the list stop at the basin stage with the missing-file
// message.

#include <string>

#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Searches the critical points of the selected field on its grid (threshold
// general.thresh, spurious filter qct.th_spurious, distance general.cp_distance), classifies
// and filters them and writes the attractor list to `namefile` (mgrid.filecp). `filerho` is
// not used. `report` is the run's report.
void search_cp(run_state& rs, report_file& report, const std::string& namefile, const std::string& filerho);

// Searches the critical points of the electron density (analytically from the wavefunction,
// or on the spline of the cube) and writes the list to `namefile` and its VMD copy
// (mgrid.filecpvmd). `filerho` is not used.
void search_cp_rho(run_state& rs, report_file& report, const std::string& namefile, const std::string& filerho);

}  // namespace quorvin
