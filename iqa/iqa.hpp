#pragma once
// Interacting-quantum-atoms (IQA) energy decomposition of a wavefunction run over the basins of
// its grid partition: nucleus-nucleus, electron-nucleus and kinetic terms, inter- and intra-basin
// Coulomb and exchange(-correlation) energies, optional scaling to the total energy, and report
// section 6.
//
// Quadrature level (`iqa:` value, wfn.acciqa) -> radial x Lebedev points per basin:
//   low 99 x 110, medium 180 x 194, enhanced 230 x 230, high 300 x 302, vhigh 400 x 770, any
//   other text 230 x 230; a blank level becomes "medium" for the density and "enhanced" for ELF.

#include <string>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/cube.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

struct iqa_level {
  std::string acciqa;  // the level after the blank replacement
  int nradial = 230;
  int nangular = 230;
};
iqa_level quadrature_level(const std::string& acciqa, bool okrho, bool okelf);

// Ends the run with a message when IQA cannot be done on this run: a periodic cell, or (once the
// wavefunction is read, `w` not null) a two-component spin-orbit wavefunction.
void refuse_iqa(const general_record& g, const wfn_record* w);

// After the populations of a wavefunction run: the IQA terms of every basin with the quadrature
// settings and functional of the IQA options, printed in the report; the working storage is
// released before returning (the result matrices stay in `iqa`). Sets wfn.step_int and the
// level wfn.acciqa, and the energy h of every basin of `qct`; `cube` serves the point evaluators.
void iqa(const general_record& general, wfn_record& wfn, const mgrid_record& mgrid, const cube_record& cube,
         qct_record& qct, iqa_qct_record& iqa, report_file& report, console& screen);

}  // namespace quorvin
