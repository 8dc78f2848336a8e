#pragma once
// Exchange-correlation functionals of the IQA decomposition, evaluated through Libxc.
//
// The `xc:` names map to Libxc functionals initialised spin-polarised (exchange and correlation
// parts are summed per point):
//   HF      no functional (exact exchange only)
//   LDA     1 (Slater exchange) + 7 (VWN5)
//   PBE     321 + 322 (PBE with Gaussian's parameters) with Libxc 6 or later; 101 + 130 before
//   revPBE  102 + 322 with Libxc 6 or later; 102 + 130 before
//   PW91    109 + 134        BLYP   106 + 131
//   B3LYP   402 (hybrid)     PBE0   406 (hybrid)     M062X  450 (hybrid) + 236 (meta-GGA)
// Names are compared as written (case-sensitive). Hybrids carry Libxc's exact-exchange fraction;
// exact exchange is computed for HF and the three hybrids.
//
// Per-point inputs are those of one basin quadrature point: spin densities, contracted gradients
// (aa, ab, bb) and spin kinetic-energy densities. Before Libxc sees them, rho_a, rho_b, sigma_aa,
// sigma_bb, tau_a and tau_b are raised to at least 1e-30; sigma_ab (negative in many open-shell
// points) is passed as it is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <xc.h>

#include "state/iqa_qct.hpp"

namespace quorvin {

// The names `xc:` accepts, in the order of the table above, and their list as one text
// ("HF/LDA/.../M062X") for messages.
const std::vector<std::string_view>& xc_names();
std::string xc_names_text();
bool known_xc_name(std::string_view name);
// True for the names whose energy includes exact exchange: HF, B3LYP, PBE0, M062X.
bool exact_exchange_name(std::string_view name);

// One Libxc functional, initialised spin-polarised and released with its owner.
class xc_functional {
 public:
  // Ends the run with a message when the installed Libxc does not know `id`.
  explicit xc_functional(int id);
  ~xc_functional();
  xc_functional(xc_functional&& other) noexcept;
  xc_functional& operator=(xc_functional&&) = delete;
  xc_functional(const xc_functional&) = delete;
  xc_functional& operator=(const xc_functional&) = delete;

  int id() const { return id_; }
  int family() const;
  std::string name() const;        // Libxc's short name, e.g. "hyb_gga_xc_b3lyp"
  double exact_exchange() const;   // Libxc's exact-exchange fraction (0 for non-hybrids)
  const xc_func_type* get() const { return &func_; }

 private:
  xc_func_type func_{};
  int id_ = 0;
  bool live_ = false;
};

// Libxc entry a functional set is evaluated through.
enum class xc_entry { none, lda, gga, mgga };

// The functionals of one `xc:` name.
struct xc_model {
  std::string name;
  xc_entry entry = xc_entry::none;
  std::vector<xc_functional> parts;  // summed per point
  double a0 = 1.0;                   // exact-exchange fraction of a hybrid, 1 otherwise
  std::string fallback;              // notice when PBE-type entries use the standard identifiers
};

// The functionals of `name`; an unknown name or HF gives a model without parts (energy 0).
xc_model make_xc_model(std::string_view name);

// One point of the Libxc input (atomic units).
struct xc_point {
  double rhoa = 0.0, rhob = 0.0;
  double sigmaaa = 0.0, sigmabb = 0.0, sigmaab = 0.0;
  double taua = 0.0, taub = 0.0;
  double lapla = 0.0, laplb = 0.0;
};

// Energy per particle (hartree per electron) of the model at one point.
double xc_libxc(const xc_model& model, const xc_point& p);

// Energy per particle at the points first .. first + n - 1 of a basin into eps[0 .. n). `work`
// is scratch of the caller (resized once to the largest n used).
void xc_energy_density(const xc_model& model, const basin_points& pts, std::size_t first, std::size_t n,
                       double* eps, std::vector<double>& work);

// Exchange-correlation energy of the functional over one basin: 4 pi sum_k w_k eps_k rho_k, on
// nthreads threads, in blocks of points summed in a fixed order (the same value on any thread
// count).
double xc_basin_energy(const xc_model& model, const basin_points& pts, int nthreads);

}  // namespace quorvin
