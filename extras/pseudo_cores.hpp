#pragma once
// Built-in core densities of pseudopotential atoms (`pseudo:`).
//
// An atom described by an effective core potential lacks its core electrons in the
// wavefunction. For each such atom a fixed expansion of s-type Gaussians that models the
// density of the replaced core is added to the core-density set of the wavefunction
// (wfn.gto_edf, wfn.mo_edf, wfn.ngto_edf: the slots a ".wfx" core-density section fills), and
// general.ncore receives the number of core electrons so described, which is what switches the
// core terms of the point evaluators and of the grid kernels on.

#include <array>
#include <vector>

#include "grid/grid_build.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Core-electron counts of the built-in tables.
inline constexpr std::array<int, 5> core_table_counts = {2, 10, 28, 46, 60};

// One built-in spherical core density rho(r) = sum_k c_k exp(-alpha_k r^2) (r in bohr, alpha in
// bohr^-2, rho in electrons per bohr^3), largest exponent first; it integrates to `electrons`
// (sum_k c_k (pi / alpha_k)^(3/2)). The values are single-precision numbers held in double.
struct core_density_table {
  int electrons = 0;
  std::vector<double> exponents;
  std::vector<double> coefficients;
};

// The table of `electrons` core electrons (2, 10, 28, 46 or 60); nullptr for any other count.
const core_density_table* core_table(int electrons);

// Core count of an element whose core size is left open (count 0): atomic number 1..12 -> 2,
// 13..36 -> 10, 37..54 -> 28, 55..71 -> 46, any other -> 60.
int core_count_of_element(int z);

// Builds the core-density set of the pseudopotential atoms `list` (0-based atom indices into
// general.atoms). Does nothing when the wavefunction already carries core-density functions (a
// ".wfx" core section). Otherwise checks every entry first: a requested count must be 0 (the
// core of the element) or one of core_table_counts, and the table used must hold fewer
// electrons than the atom's atomic number, else the run ends with a message and nothing has
// changed. Then prints " Augmented core density detected." (screen, also in quiet runs, and
// report), appends the table functions atom by atom in list order (type s, largest exponent
// first), writes the count used back into list.pcore and sets general.ncore to the sum of the
// counts. An empty list gives an empty set and leaves ncore at 0.
void pseudo_parameters(general_record& general, wfn_record& wfn, pseudo_atoms& list, console& screen,
                       report_file& report);

}  // namespace quorvin
