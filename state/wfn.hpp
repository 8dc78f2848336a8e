#pragma once
// The `wfn` record: the molecular wavefunction of a run (primitives, orbitals, density
// matrices, pair tables) and what later phases derive from it, with the settings of the
// wavefunction-based phases. Primitives, orbitals and atoms are 0-based in memory.

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvin {

using cplx = std::complex<double>;

// Square matrix over primitives or orbitals, stored column by column (row index fastest).
template <class T>
struct square_matrix {
  int n = 0;
  std::vector<T> v;
  void resize(int size) {
    n = size;
    v.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), T{});
  }
  void zero() { std::fill(v.begin(), v.end(), T{}); }
  bool empty() const { return v.empty(); }
  T& operator()(int i, int j) { return v[static_cast<std::size_t>(j) * n + i]; }
  const T& operator()(int i, int j) const { return v[static_cast<std::size_t>(j) * n + i]; }
};

// One Cartesian Gaussian primitive x^lx y^ly z^lz exp(-alfa r^2) centred on an atom.
struct cgto {
  double alfa = 0.0;   // exponent (bohr^-2)
  int icent = 0;       // centre: 0-based index into general.atoms
  int itype = 0;       // type number 1..56 as in the files (column of ptype)
  int wm = 1;          // multiplier of the coefficients where orbital norms are formed
  int mamb = 0;        // 1 when the primitive sits on an atom of fragment B
  double radius = 0.0; // screening radius (bohr)
};

// One molecular orbital.
struct mo {
  float occ = 0.0f;     // occupation number
  int spin = 0;         // 1 alpha, -1 beta, 0 both
  float alfa = 0.0f;    // alpha spin weight (0 or 1)
  float beta = 0.0f;    // beta spin weight (0 or 1)
  std::vector<double> cre;   // real parts of the coefficients over the primitives
  std::vector<double> cim;   // imaginary parts
  std::vector<cplx> creim;   // complex coefficients used by every evaluator
  double energy = 0.0;  // orbital energy (hartree)
  double w = 0.0;       // weight of the orbital-weighted Fukui functions
  double norm = 1.0;    // normalisation factor 1/sqrt(c S c)
};

// Binomial table: binom_table[k][n] = C(n, k) for k <= n <= 7, 0 otherwise.
constexpr std::array<std::array<double, 8>, 8> make_binom() {
  std::array<std::array<double, 8>, 8> b{};
  for (int n = 0; n < 8; ++n) {
    double c = 1.0;
    for (int k = 0; k <= n; ++k) {
      b[k][n] = c;
      c = c * (n - k) / (k + 1);
    }
  }
  return b;
}

// Table over ordered primitive pairs with one axis index: t(k, mu, nu), k = 0..2 fastest,
// then mu, then nu (all 0-based).
struct pair_table3 {
  int n = 0;
  std::vector<double> v;
  void resize(int size) {
    n = size;
    v.assign(3 * static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0.0);
  }
  bool empty() const { return v.empty(); }
  double& operator()(int k, int mu, int nu) {
    return v[(static_cast<std::size_t>(nu) * n + mu) * 3 + k];
  }
  const double& operator()(int k, int mu, int nu) const {
    return v[(static_cast<std::size_t>(nu) * n + mu) * 3 + k];
  }
};

// Binomial products: bin[i][j][l][k] = C(i, l) C(j, k) for l <= i, k <= j (0..7), else 0.
using bin_table = std::array<std::array<std::array<std::array<double, 8>, 8>, 8>, 8>;
constexpr bin_table make_bin() {
  const auto b = make_binom();
  bin_table t{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int l = 0; l <= i; ++l)
        for (int k = 0; k <= j; ++k) t[i][j][l][k] = b[l][i] * b[k][j];
  return t;
}

// Powers (lx, ly, lz) of the primitive types 1..56 in their default order
// (index 0 is type 1).
inline constexpr std::array<std::array<int, 3>, 56> default_ptype = {{
    {0, 0, 0},                                                            // s
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1},                                      // p
    {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},     // d
    {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1},     // f
    {1, 2, 0}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1},
    {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0},     // g
    {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2},
    {2, 1, 1}, {1, 2, 1}, {1, 1, 2},
    {0, 0, 5}, {0, 1, 4}, {0, 2, 3}, {0, 3, 2}, {0, 4, 1}, {0, 5, 0},     // h
    {1, 0, 4}, {1, 1, 3}, {1, 2, 2}, {1, 3, 1}, {1, 4, 0}, {2, 0, 3},
    {2, 1, 2}, {2, 2, 1}, {2, 3, 0}, {3, 0, 2}, {3, 1, 1}, {3, 2, 0},
    {4, 0, 1}, {4, 1, 0}, {5, 0, 0},
}};

// Powers of types 11..35 at the `td` level (index 0 is type 11); the others are unchanged.
inline constexpr std::array<std::array<int, 3>, 25> td_ptype_11_35 = {{
    {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2},
    {0, 1, 2}, {0, 2, 1}, {1, 1, 1},
    {4, 0, 0}, {0, 1, 3}, {0, 2, 2}, {0, 3, 1}, {0, 4, 0}, {1, 0, 3}, {1, 1, 2},
    {1, 2, 1}, {1, 3, 0}, {2, 0, 2}, {2, 1, 1}, {2, 2, 0}, {3, 0, 1}, {3, 1, 0},
    {0, 0, 4},
}};

// Allocator whose value-less construction leaves the element uninitialised: a vector resized
// with it is not cleared first (for large arrays that are filled at once, in parallel).
template <class T>
struct uninitialised_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Values of one primitive factor (or of one of its derivatives) at the nodes of one grid axis:
// t(a, mu) for the axis node a and the primitive mu (both 0-based). The primitives of one axis
// node are contiguous, so a node kernel reads the entries of all its primitives in one sweep.
struct axis_table {
  int nnode = 0;  // nodes along the axis
  int nprim = 0;  // primitives
  std::vector<double> v;
  bool empty() const { return v.empty(); }
  double& operator()(int a, int mu) { return v[static_cast<std::size_t>(a) * nprim + mu]; }
  const double& operator()(int a, int mu) const { return v[static_cast<std::size_t>(a) * nprim + mu]; }
  const double* row(int a) const { return v.data() + static_cast<std::size_t>(a) * nprim; }
};

struct wfn_record {
  // ---- settings stored by the keyword parser and the run driver ----
  std::string filewfn;             // the wavefunction file ("wfn:" or "wfx:")
  std::string filenb;              // name of the notebook written
  std::string logfile;             // Gaussian log ("gaussian:")
  std::string sizegrid = "medium";
  std::string sizebox = "medium";
  double limitbox = 6.0;           // margin around the atoms (bohr)
  std::string acc_int = "low";     // integration accuracy: "low", "med", "hgh" or "vgh"
  double step_int = 0.0;
  std::string acciqa;
  std::string accsource = "fast";
  int proots = 0;
  double thresh_radius = 8.0;
  bool if_rotate = false;
  std::vector<std::string> param_rotate = std::vector<std::string>(80);
  double tx = 0.0, ty = 0.0, tz = 0.0, tetax = 0.0, tetay = 0.0, tetaz = 0.0;
  std::string order;

  // ---- level switches ----
  bool okrhf = true;
  bool okuhf = false;
  bool okrohf = false;
  bool okso = false;
  bool oktd = false;
  bool oknat = false;

  // ---- the wavefunction as read ----
  int ngto = 0;
  std::vector<cgto> gtos;          // 0-based
  int nmol = 0;
  std::vector<mo> mos;             // 0-based
  int nmola = 0, nmolb = 0;
  std::vector<double> energy_mo;
  int ngto_max = 0;
  int ngto_edf = 0;                // core-density primitives (0: none)
  std::vector<cgto> gto_edf;
  mo mo_edf;

  // ---- filled by the load driver ----
  // ptype[t-1] = powers of type t (1..56).
  std::array<std::array<int, 3>, 56> ptype = default_ptype;
  int homo = -1, lumo = -1;        // 0-based orbital indices, -1 when none
  square_matrix<cplx> pmatrix;     // density matrix: sum occ c(mu) conj(c(nu))
  square_matrix<cplx> pmat;        // the same without occupation weights
  square_matrix<cplx> pmatrixs;    // spin density matrix (weights alfa - beta)

  // ---- primitive-pair tables ----
  static constexpr std::array<std::array<double, 8>, 8> binom = make_binom();
  int pprimi = 0;                  // largest Cartesian power
  int dkeep_number_n = 500;        // batch length of the pair list walks

  // ---- one-electron matrices over primitive pairs ----
  square_matrix<double> smunu;     // overlap
  square_matrix<double> ke_smunu;  // kinetic
  square_matrix<double> msmunu;    // multipole
  square_matrix<double> csmunu;    // potential integrals at one point
  square_matrix<double> smo;       // orbital overlaps (nmol by nmol)

  // ---- frontier orbitals and conceptual DFT ----
  square_matrix<cplx> pmh, pml;    // weighted HOMO and LUMO density matrices
  double cmu = 0.0, ceta = 0.0, cw = 0.0;

  // ---- primitive-pair tables over ordered pairs (mu, nu), 0-based, built by
  //      gto_product_parameters (wavefunction/pair_tables.hpp) ----
  square_matrix<double> ap;        // a + b + 1e-10
  square_matrix<double> au;        // a b / ap + 1e-10
  square_matrix<double> eab;       // kau(0) kau(1) kau(2)
  pair_table3 ab;                  // A_k - B_k
  pair_table3 kau;                 // exp(-min(au (A_k - B_k)^2, 100)) + 1e-10
  pair_table3 xxp;                 // product centre P_k
  pair_table3 pa;                  // P_k - A_k + 1e-10
  pair_table3 pb;                  // P_k - B_k + 1e-10
  static constexpr bin_table bin = make_bin();
  // Every unordered pair once (mu <= nu, mu outer): keep_number_n = ngto (ngto + 1) / 2 entries.
  std::vector<int> keepmu, keepnu;
  int keep_number_n = 0;
  // Pairs of the same walk with |Re pmatrix| > 1e-7 and eab > 1e-4 (potential integrals).
  std::vector<int> keepmuc, keepnuc;
  int keep_number_nc = 0;

  // ---- reader state kept for the run ----
  bool wfn_flag_level = false;     // .wfn reader met a fractional occupation (switched to uhf)
  bool wfx_flag_level = false;     // .wfx reader met different alpha and beta counts

  // ---- per-node primitive lists of the grid (filled by the field-grid stage; read by the
  //      point evaluators) ----
  // Node n's list (0-based node n): mu_keep_ngto[begin_keep_ngto[n] .. end_keep_ngto[n]], both
  // positions included, each entry a 0-based primitive index in ascending order; the list is
  // empty exactly when end < begin (one primitive: end == begin). With general.okkeepngto false
  // only entry 0 exists and holds every primitive.
  std::vector<std::int64_t> begin_keep_ngto, end_keep_ngto;
  std::vector<std::int32_t> mu_keep_ngto;

  // ---- grid stage (fieldgrid/): per-axis primitive tables and per-node primitive lists ----
  // Factor values and first and second derivatives of every primitive at the node coordinates
  // of each axis (fieldgrid/axis_tables.hpp), and the core-density factor values.
  axis_table gpmux, gpmuy, gpmuz;
  axis_table gdpmux, gdpmuy, gdpmuz;
  axis_table gd2pmux, gd2pmuy, gd2pmuz;
  axis_table gpmu_edf_x, gpmu_edf_y, gpmu_edf_z;
  // The grid stage stores its per-node lists compactly (fieldgrid/screening.hpp; the flat lists
  // begin_keep_ngto, end_keep_ngto, mu_keep_ngto above stay empty, so their readers apply the
  // membership rule node by node). keep_order holds the primitives in screening order: grouped
  // by centre, the larger screening radius first, cut into blocks of at most 255 primitives of
  // one centre; block b covers positions keep_block_begin[b] .. keep_block_begin[b+1]-1 and sits
  // on atom keep_block_atom[b]. Node n's list is, for every block b, the first
  // keep_count[n*keep_nblock + b] primitives of the block (one byte per node and block;
  // fieldgrid/screening.hpp keep_list gives it as primitive indices). keep_count is empty when
  // the lists are off (general.okkeepngto false): every reader then takes the single list.
  std::vector<int> keep_order;
  std::vector<double> keep_bound;       // by screening position: smallest squared distance out of reach
  std::vector<int> keep_block_begin;
  std::vector<int> keep_block_atom;
  std::vector<std::uint8_t, uninitialised_allocator<std::uint8_t>> keep_count;
  int keep_nblock = 0;
  std::int64_t keep_memory_budget = 0;  // bytes allowed for keep_count (0: a quarter of the RAM)

  // ---- results of the population stage ----
  // Electrons of each orbital in each basin: orbital_contrib[basin code 0..nbas][orbital].
  std::vector<std::vector<double>> orbital_contrib;
  // Source function at the retained points, one row per point (their count is sonum.size(),
  // kept apart from the critical-point count): ldm_source[row][atom] in percent of the row's
  // total (electrons/bohr^3 while the total is not positive), the point's index in its
  // candidate list (0-based), the density there, the total source, the error in percent and
  // the basin label (ELF runs).
  std::vector<std::vector<double>> ldm_source;
  std::vector<int> sonum;
  std::vector<double> source_rho, sourcer, source_error;
  std::vector<std::string> name_source;
};

}  // namespace quorvin
