#pragma once
// xyz files of the atoms, of the critical points or attractors, and of the saddle, ring
// and cage points for VMD. Coordinates are written in Angstrom (0.52917706 per bohr).

#include <string>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Atoms 1..nb of the molecule; reports the file and lists it in "print_results".
void writexyz(const general_record& general, report_file& report, console& screen, const std::string& namefile,
              int nb);

// Density runs (`okrho`): critical points 1..nb (0-based cp[0..nb-1]) with their signature.
// Other fields: the attractors 1..nb (attractor[1..nb]) with `sym` and the field value.
// Unless the wavefunction is spin-orbit or pseudopotential atoms are used, the attractors
// whose |f| is below `th_spurious` are removed from the list (the others keep their order
// and move up), and `nb` becomes the number kept. MEP runs with `okprint` add the extrema
// of the potential on the 0.001 density surface to the report and console.
void writexyzatt(const general_record& general, bool okso, qct_record& qct, report_file& report, console& screen,
                 const std::string& namefile, int& nb);

// Bond, ring and cage points among cp[0..nb-1] into `filecpvmd`, labelled bcp-i, ring-i,
// cage-i (i counted from 1); line 1 holds the number of points listed.
void writexyz_vmd(const mgrid_record& mgrid, const qct_record& qct, int nb);

}  // namespace quorvin
