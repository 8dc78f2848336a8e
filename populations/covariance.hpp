#pragma once
// Covariance of the basin populations, localisation and delocalisation indices, and the
// localisation-delocalisation file "<base name>_ldm.txt".
//
// From the basin overlaps of the orbitals S_kl(A) (qct.scov) the exchange pair matrix is
//   F(A, B) = | sum over the orbital pairs k, l of n_kl Re(S_kl(A) conj(S_kl(B))) |,
// n_kl = alfa_k alfa_l + beta_k beta_l the spin-pair weight (2 for two doubly occupied restricted
// orbitals, 1 for two orbitals of one spin, 0 for empty restricted orbitals and for opposite
// spins). For a single determinant F(A, B) is half the delocalisation index delta(A, B) and F(A, A)
// the basin's self term. Results of the analysis, all indexed by basin code (rows and columns
// 1..nbas, row and column 0 unused):
//   qct.cov(A, A) = var(A) = sum over B != A of F(A, B)       variance of the population of A
//   qct.cov(A, B) = -F(A, B) = -delta(A, B) / 2               covariance, A != B
//   qct.ldm(A, A) = lambda(A) = N(A) - sum over B != A of F(A, B)   localisation index
//   qct.ldm(A, B) = F(A, B) = delta(A, B) / 2                 half the delocalisation index
//   bas[A].var = var(A), bas[A].li = lambda(A)
// so every row of the LDM adds up to the basin population N(A) = bas[A].pop; a report prints
// delta(A, B) = 2 ldm(A, B) = -2 cov(A, B).
//
// Symmetry-equivalent basins and pairs (basin_groups.hpp): F is formed from the overlaps of each
// basin as integrated, then its entries are replaced by their means over the classes of
// equivalent pairs and its diagonal by the group means (the populations have their group means
// already); var(A) is the group mean of the row sums. The LDM file holds these means. The
// electron count sum over A of lambda(A) + sum over A != B of F(A, B) is that of the raw values.
//
// The LDM file: nbas basin lines, the 16-character name (blank-padded), the population and the
// atomic number as "(a,2f15.7)", then the rows of F with its diagonal, 20 values per line
// "(20f15.7)", every row beginning on a new line.

#include <string>
#include <vector>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

using basin_matrix_t = std::vector<std::vector<double>>;

// Spin-pair weights n_kl of the orbitals (nmol x nmol, 0-based): alfa_k alfa_l + beta_k beta_l
// formed in single precision and rounded to the nearest integer.
std::vector<int> spin_pair_weights(const wfn_record& w);

// F(A, B) for A, B = 1..nbas from the overlaps (a zero row and column for basins whose blocks
// are 0). nbas + 1 rows of nbas + 1 entries.
basin_matrix_t exchange_pair_matrix(const wfn_record& w, const orbital_overlaps& s, int nbas, int nthreads);

// Writes the LDM file `name` (complete or not at all) for the basins 1..nbas of `bas`.
void write_ldm_file(const std::string& name, const std::vector<basin>& bas, const basin_matrix_t& f, int nbas);

// Contents of an LDM file read back for the atoms of a run.
struct ldm_contents {
  std::vector<std::string> name;  // index 1..natoms
  std::vector<double> pop;
  std::vector<int> z;
  basin_matrix_t f;               // F with its diagonal, (natoms + 1) x (natoms + 1)
};

// Reads the LDM file `name` as one basin per atom of `g`: the file must exist, hold exactly the
// natoms basin lines and the natoms rows of natoms values that such a file has, non-negative
// numbers, and basin lines that belong to the atoms (the element symbol as name, the atomic
// number or 0). Anything else ends the run with a message naming the file and the line; a name
// that is not a regular file, or a file larger than such a file can be, is refused before it is
// read.
ldm_contents read_ldm_file(const std::string& name, const general_record& g);

// Variances, covariances, localisation indices and the LDM of basins 1..nbas from F and the
// populations: fills qct.cov, qct.ldm and bas[A].var, bas[A].li (bas[0] gets 0); the variances
// of equivalent kept basins are their group means.
void covariance_results(const basin_matrix_t& f, int nbas, qct_record& qct);

// The covariance analysis of a run: with general.okreadldm the LDM file is read back for one
// basin per atom (mgrid.nbas becomes natoms; names, populations and atomic numbers of the basin
// table come from the file), otherwise F is formed from qct.scov, averaged over equivalent
// pairs and basins, and the file is written; then
// the results above and, with general.okformal, the ring analysis (ring_analysis.hpp). Releases
// qct.scov. Runs once per run (a second call does nothing); a computing run without basins or
// overlaps is skipped with a notice. The orbitals and spin weights are those in memory, as the
// reader left them.
void cov_wfn(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, qct_record& qct, console& screen,
             report_file& report);

}  // namespace quorvin
