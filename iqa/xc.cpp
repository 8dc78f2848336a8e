// Exchange-correlation functionals through Libxc (see xc.hpp).
#include "iqa/xc.hpp"

#include <xc_version.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "populations/block_sums.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

constexpr double four_pi = 12.566370614359172;
// Lower bound that put() applies to densities, like-spin gradient terms and kinetic-energy
// densities, so that empty regions do not hand Libxc exact zeros or small negative values.
constexpr double input_floor = 1e-30;
// Also fixes how a basin is cut into partial sums, so another value can change the last digits of
// the energy.
constexpr std::size_t xc_block = 256;  // points per Libxc call

struct xc_row {
  std::string_view name;
  xc_entry entry;
  std::vector<int> ids;
  // Set by hand for each row, apart from the fraction Libxc reports: HF has no functional to ask,
  // yet its energy includes exact exchange.
  bool exact;  // exact exchange is part of the energy
};

// PBE with Gaussian's parameters exists from Libxc 6 on; earlier versions use the standard
// PBE exchange and correlation.
#if XC_MAJOR_VERSION >= 6
constexpr int pbe_x = 321, pbe_c = 322;
constexpr bool pbe_fallback = false;
#else
constexpr int pbe_x = 101, pbe_c = 130;
constexpr bool pbe_fallback = true;
#endif

const std::vector<xc_row>& xc_table() {
  // Built once and never changed, so the row pointers from find_row and the name views in xc_names
  // stay valid for the whole run.
  static const std::vector<xc_row> rows = {
      {"HF", xc_entry::none, {}, true},
      {"LDA", xc_entry::lda, {1, 7}, false},
      {"PBE", xc_entry::gga, {pbe_x, pbe_c}, false},
      {"revPBE", xc_entry::gga, {102, pbe_c}, false},
      {"PW91", xc_entry::gga, {109, 134}, false},
      {"BLYP", xc_entry::gga, {106, 131}, false},
      {"B3LYP", xc_entry::gga, {402}, true},
      {"PBE0", xc_entry::gga, {406}, true},
      {"M062X", xc_entry::mgga, {450, 236}, true},
  };
  return rows;
}

// The comparison is exact: "PBE" is found, while "pbe" gives a null pointer, which the callers
// have to test.
const xc_row* find_row(std::string_view name) {
  for (const xc_row& r : xc_table())
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace

const std::vector<std::string_view>& xc_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const xc_row& r : xc_table()) v.push_back(r.name);
    return v;
  }();
  return names;
}

std::string xc_names_text() {
  std::string t;
  for (std::string_view n : xc_names()) {
    if (!t.empty()) t += '/';
    t += n;
  }
  return t;
}

bool known_xc_name(std::string_view name) { return find_row(name) != nullptr; }

bool exact_exchange_name(std::string_view name) {
  const xc_row* r = find_row(name);
  return r && r->exact;
}

xc_functional::xc_functional(int id) : id_(id) {
  if (xc_func_init(&func_, id, XC_POLARIZED) != 0)
    fail(" ERROR: Libxc " + std::string(XC_VERSION) + " does not provide the functional number " +
         std::to_string(id) + "\n");
  // Set only after a successful initialisation, so the destructor releases nothing that Libxc did
  // not set up.
  live_ = true;
}

xc_functional::~xc_functional() {
  if (live_) xc_func_end(&func_);
}

// The vector in xc_model moves its elements when it grows. The struct is copied member by member,
// so both objects briefly point to the same Libxc data; clearing live_ in the source makes sure
// that data is released only once.
xc_functional::xc_functional(xc_functional&& other) noexcept : func_(other.func_), id_(other.id_), live_(other.live_) {
  other.live_ = false;
  // After this the source has a null info pointer, so family() must not be called on it.
  other.func_ = xc_func_type{};
}

int xc_functional::family() const { return xc_func_info_get_family(func_.info); }

std::string xc_functional::name() const {
  // Libxc hands out a copy of the name that the caller frees.
  const std::unique_ptr<char, decltype(&std::free)> n(xc_functional_get_name(id_), &std::free);
  return n ? std::string(n.get()) : std::string();
}

double xc_functional::exact_exchange() const {
#if XC_MAJOR_VERSION >= 6
  return xc_hyb_exx_coef(&func_);
#else
  // Libxc 5 answers only for the hybrid families.
  const int f = family();
  const bool hybrid = f == XC_FAMILY_HYB_GGA || f == XC_FAMILY_HYB_MGGA || f == XC_FAMILY_HYB_LDA;
  return hybrid ? xc_hyb_exx_coef(&func_) : 0.0;
#endif
}

xc_model make_xc_model(std::string_view name) {
  xc_model m;
  m.name = std::string(name);
  const xc_row* r = find_row(name);
  // An unknown name returns with entry none, no parts and a0 = 1; the energy routines then give 0
  // instead of failing.
  if (!r) return m;
  m.entry = r->entry;
  for (const int id : r->ids) m.parts.emplace_back(id);
  for (const xc_functional& f : m.parts) {
    const double c = f.exact_exchange();
    // Only a positive fraction replaces the default. For M062X the hybrid part 450 sets a0, and
    // part 236 with fraction 0 does not reset it; a set without a hybrid keeps 1.
    if (c > 0.0) m.a0 = c;
  }
  if (pbe_fallback && (name == "PBE" || name == "revPBE"))
    m.fallback = " NOTE: Libxc " + std::string(XC_VERSION) + " has no PBE with Gaussian's parameters (321/322): " +
                 m.name + " uses the standard Libxc functionals " + std::to_string(r->ids[0]) + " and " +
                 std::to_string(r->ids[1]) + ".\n";
  return m;
}

namespace {

// Libxc input arrays of n points (rho 2n, sigma 3n, lapl 2n, tau 2n) and the results (zk n,
// sum n) laid out in one scratch vector.
struct xc_arrays {
  double *rho, *sigma, *lapl, *tau, *zk, *sum;
};
// The offsets follow from the widths 2 + 3 + 2 + 2 + 1 + 1 = 11 values per point. For n = 256,
// sigma starts at 512, lapl at 1280, tau at 1792, zk at 2304 and sum at 2560. Growing the vector
// can move its storage, so pointers from an earlier call must not be used after a new one.
xc_arrays carve(std::vector<double>& work, std::size_t n) {
  if (work.size() < 11 * n) work.resize(11 * n);
  double* w = work.data();
  return {w, w + 2 * n, w + 5 * n, w + 7 * n, w + 9 * n, w + 10 * n};
}

void evaluate(const xc_model& model, std::size_t n, const xc_arrays& a) {
  std::fill(a.sum, a.sum + n, 0.0);
  for (const xc_functional& f : model.parts) {
    // zk is shared by the parts in turn, so it is cleared before each one and then added to sum;
    // exchange and correlation end up as one energy per particle.
    std::fill(a.zk, a.zk + n, 0.0);
    switch (model.entry) {
      case xc_entry::lda: xc_lda_exc(f.get(), n, a.rho, a.zk); break;
      case xc_entry::gga: xc_gga_exc(f.get(), n, a.rho, a.sigma, a.zk); break;
      case xc_entry::mgga: xc_mgga_exc(f.get(), n, a.rho, a.sigma, a.lapl, a.tau, a.zk); break;
      case xc_entry::none: break;
    }
    for (std::size_t k = 0; k < n; ++k) a.sum[k] += a.zk[k];
  }
}

// Libxc wants the two spins of a point side by side and sigma in the order aa, ab, bb, whereas
// xc_point declares bb before ab. The mixed term can be negative, so a floor on it would change
// valid input.
void put(const xc_arrays& a, std::size_t k, const xc_point& p) {
  a.rho[2 * k] = std::max(p.rhoa, input_floor);
  a.rho[2 * k + 1] = std::max(p.rhob, input_floor);
  a.sigma[3 * k] = std::max(p.sigmaaa, input_floor);
  a.sigma[3 * k + 1] = p.sigmaab;
  a.sigma[3 * k + 2] = std::max(p.sigmabb, input_floor);
  a.lapl[2 * k] = p.lapla;
  a.lapl[2 * k + 1] = p.laplb;
  a.tau[2 * k] = std::max(p.taua, input_floor);
  a.tau[2 * k + 1] = std::max(p.taub, input_floor);
}

}  // namespace

double xc_libxc(const xc_model& model, const xc_point& p) {
  if (model.parts.empty()) return 0.0;
  std::vector<double> work;
  const xc_arrays a = carve(work, 1);
  put(a, 0, p);
  evaluate(model, 1, a);
  return a.sum[0];
}

void xc_energy_density(const xc_model& model, const basin_points& pts, std::size_t first, std::size_t n, double* eps,
                       std::vector<double>& work) {
  if (model.parts.empty()) {
    std::fill(eps, eps + n, 0.0);
    return;
  }
  const xc_arrays a = carve(work, n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t q = first + k;
    // The braces fill xc_point in declaration order, so sgrbasb goes to sigmabb and sgrbasc to
    // sigmaab. The two closing zeros are the Laplacians, which the basin points do not supply
    // here.
    put(a, k,
        {pts.srbasa[q], pts.srbasb[q], pts.sgrbasa[q], pts.sgrbasb[q], pts.sgrbasc[q], pts.staubasa[q], pts.staubasb[q],
         0.0, 0.0});
  }
  evaluate(model, n, a);
  std::copy(a.sum, a.sum + n, eps);
}

double xc_basin_energy(const xc_model& model, const basin_points& pts, int nthreads) {
  if (model.parts.empty() || pts.size() == 0) return 0.0;
  struct scratch {
    std::vector<double> work, eps;
  };
  // Rounds up so that a partly filled last block is counted: 600 points give (600 + 255) / 256 = 3
  // blocks with 256, 256 and 88 points.
  const std::size_t nblock = (pts.size() + xc_block - 1) / xc_block;
  const std::vector<double> s = ordered_block_sums(
      static_cast<std::int64_t>(nblock), 1, nthreads,
      [] { return scratch{std::vector<double>(11 * xc_block), std::vector<double>(xc_block)}; },
      [&](scratch& sc, std::int64_t blk, double* acc) {
        const std::size_t first = static_cast<std::size_t>(blk) * xc_block;
        const std::size_t count = std::min(xc_block, pts.size() - first);
        xc_energy_density(model, pts, first, count, sc.eps.data(), sc.work);
        double e = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
          const std::size_t q = first + k;
          // Libxc returns energy per particle, so it is multiplied by the total density. The
          // density used here is the original one, not the floored one, so a point of zero density
          // adds nothing.
          e += pts.sdbas[q] * sc.eps[k] * (pts.srbasa[q] + pts.srbasb[q]);
        }
        acc[0] += e;
      });
  // The factor 4 pi is applied once to the finished sum, so the point weights in sdbas must not
  // already contain it.
  return four_pi * s[0];
}

}  // namespace quorvin
