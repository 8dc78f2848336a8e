// PLACEHOLDERS, to be filled by the one-electron-integrals work: each routine below leaves its
// outputs unchanged, except the plain overlap (all shifts 0, code 0), which uses the analytic
// primitive overlap of the wavefunction subsystem.
#include "integrals/one_electron.hpp"

#include "wavefunction/primitive_overlap.hpp"

namespace quorvin {

void overlap(const general_record& general, wfn_record& wfn, int ix, int jx, int iy, int jy, int iz,
             int jz, int code) {
  if (ix == 0 && jx == 0 && iy == 0 && jy == 0 && iz == 0 && jz == 0 && code == 0)
    primitive_overlap_matrix(general, wfn);
}

void mo_overlap(wfn_record&) {}

void inertia_axis(general_record&) {}

void dipole(run_state&, double&, double&, double&, double&) {}

void cartesian_quadrupole(run_state&, double&, double&, double&, double&, double&, double&,
                          double&) {}

void mulliken(run_state&, std::ostream*) {}

void atomic_dipole(run_state&) {}

}  // namespace quorvin
