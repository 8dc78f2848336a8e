#pragma once
// Multipole estimates of basin-pair interactions and the pair-list window of the slab tables. No
// stage of a run calls them; the IQA stage computes every term by quadrature.
//
// Moments are those of a charge distribution about its centre (the basin's attractor): charge q,
// dipole d = integral of rho (r - C), second moments Q_ab = integral of rho (r - C)_a (r - C)_b
// (not traceless; order xx, yy, zz, xy, xz, yz). The population stage's orbital-pair tables
// (iqa.popie, mxie, myie, mzie) hold such moments of the electrons, with their negative charge.

#include <array>
#include <span>

#include "state/iqa_qct.hpp"
#include "state/qct.hpp"

namespace quorvin {

struct multipole {
  double centre[3] = {0.0, 0.0, 0.0};
  double q = 0.0;
  double d[3] = {0.0, 0.0, 0.0};
  double Q[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// Interaction energy of two distributions from their moments, with r = A - B and R = |r| + 1e-10:
// charge-charge, charge-dipole, dipole-dipole, charge-quadrupole and dipole-quadrupole terms
// (hartree for charges in e and lengths in bohr).
double inter_multipole(const multipole& a, const multipole& b);

// The charge-charge, charge-dipole and dipole-dipole estimate for every orbital pair i <= j from
// the orbital-pair tables of basins a and b (codes): out[i * nmol + j]; the entries with j < i are
// 0. Tables that do not cover the basins or the pairs give 0.
void inter_multipole_pairs(const iqa_qct_record& iqa, const qct_record& qct, int a, int b, int nmol,
                           std::span<double> out);

// Fills indx with begin, begin + 1, ... up to begin + dkeep_number_n - 1 or keep_number_n, whichever
// comes first, at most indx.size() entries, the rest 0; returns the number filled.
int dimsizet(std::span<int> indx, int begin, int dkeep_number_n, int keep_number_n);

}  // namespace quorvin
