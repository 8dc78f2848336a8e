#pragma once
// The `supermolecule` record: fragments A and B of the two-fragment modes.

#include <complex>
#include <string>
#include <vector>

#include "state/wfn.hpp"

namespace quorvin {

struct supermolecule_record {
  // HOMO/LUMO window parameters of fragments A and B (single-precision 0.001).
  double deltaah = 0.0010000000474974513, deltabh = 0.0010000000474974513;
  double deltaal = 0.0010000000474974513, deltabl = 0.0010000000474974513;
  std::string filereact;               // input of the two-fragment modes
  double energya = 0.0, energyb = 0.0; // fragment energies (hartree)
  double viriala = 0.0, virialb = 0.0;
  int ma = 0, mb = 0;                  // fragment A is atoms 0..ma-1, B the rest
  int mao = 0, mbo = 0;                // lengths of the two orbital lists
  std::vector<int> liste_moa, liste_mob;  // 0-based orbital indices, occupied first
  int mahomo = -1, malumo = -1, mbhomo = -1, mblumo = -1;  // 0-based orbital indices
  double cdmax = 0.0, cdmay = 0.0, cdmaz = 0.0;  // centre of mass of A (bohr)
  double cdmbx = 0.0, cdmby = 0.0, cdmbz = 0.0;  // centre of mass of B (bohr)
  square_matrix<cplx> pmatrixa, pmatrixb;        // fragment density matrices

  // ---- fragment results read by the wavefunction summary and "data.sum" ----
  double chargema = 0.0, chargemb = 0.0;         // electrons of fragments A and B
  double dipoleax = 0.0, dipoleay = 0.0, dipoleaz = 0.0, normdipolea = 0.0;  // dipole of A (a.u.)
  double dipolebx = 0.0, dipoleby = 0.0, dipolebz = 0.0, normdipoleb = 0.0;  // dipole of B (a.u.)
  float mua = 0.0f, mub = 0.0f;                  // fragment chemical potentials
  float etaa = 0.0f, etab = 0.0f;                // fragment hardnesses
  float dn = 0.0f;                               // charge transfer from A to B

  // ---- the path modes react: and react_dd: ----
  double iep = 0.0;  // interaction energy potential of the structure last processed
};

}  // namespace quorvin
