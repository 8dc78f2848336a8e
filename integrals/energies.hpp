#pragma once
// Energy terms of the molecule (hartree): electronic kinetic energy, nucleus-nucleus
// repulsion and electron-nucleus attraction, all with the nuclear charges `charge` of the
// file (effective core charges included).

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// T = Re sum over mu, nu of P(mu, nu) <mu| -1/2 laplacian |nu>, summed pair by pair
// (integrals/pair_sums.hpp) on general.nbproc threads; the result does not depend on their number.
double ke(const general_record& general, wfn_record& wfn);

// sum over nuclei A < B of charge_A charge_B / (|R_A - R_B| + 1e-10).
double nn(const general_record& general);

// -sum over nuclei A of charge_A times the electronic potential sum at R_A (the Coulomb
// integrals of every primitive pair summed against Re P): negative for any molecule with
// electrons. Streams over the shell pairs (integrals/potential.hpp electron_nucleus_energy).
double pe(const general_record& general, const wfn_record& wfn);

// Energy terms that the system keeps without content: both return 0.
double peec();
double peex();

}  // namespace quorvin
