#pragma once
// Real parts of the density matrices of a wavefunction over primitive pairs, for the routines that
// sum them against one-electron integrals pair by pair (integrals/pair_sums.hpp, the
// electron-nucleus energy): taken from the stored matrix when the load built it, formed from the
// orbitals otherwise (the wavefunction-only runs keep no ngto x ngto matrix). The orbital sums
// are the operations of the load's density matrices (wavefunction/load.hpp) in the same order,
// so both ways give the same numbers bit for bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

enum class pair_density : std::uint8_t {
  total,       // pmatrix: sum over the orbitals of occ c(mu) conj(c(nu))
  spin,        // pmatrixs: the same with the weights alfa - beta
  fragment_a,  // pmatrixa: occ c c* over the orbitals of fragment A (liste_moa)
  fragment_b,  // pmatrixb: the same over liste_mob
};

class density_source {
 public:
  // The density `which`: its matrix when it holds ngto x ngto entries, else the orbitals
  // (supermolecule may be null when no fragment density is asked for).
  density_source(const wfn_record& wfn, const supermolecule_record* supermolecule, pair_density which) {
    const int n = std::max(wfn.ngto, 0);
    const square_matrix<cplx>* m = nullptr;
    if (which == pair_density::total) m = &wfn.pmatrix;
    if (which == pair_density::spin) m = &wfn.pmatrixs;
    if (supermolecule && which == pair_density::fragment_a) m = &supermolecule->pmatrixa;
    if (supermolecule && which == pair_density::fragment_b) m = &supermolecule->pmatrixb;
    if (m && n > 0 && m->n == n && m->v.size() == static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) {
      matrix_ = m;
      return;
    }
    // The load's density matrices are summed in complex arithmetic when any orbital has an
    // imaginary part, in real arithmetic otherwise; the fragment matrices always in complex
    // arithmetic (their real parts agree with the real sums but for the sign of a zero).
    for (const mo& o : wfn.mos)
      for (const double c : o.cim) complex_ = complex_ || c != 0.0;
    if (which == pair_density::fragment_a || which == pair_density::fragment_b) complex_ = true;
    auto add = [&](int i, double weight) {
      if (i < 0 || i >= static_cast<int>(wfn.mos.size()) || weight == 0.0) return;
      const mo& o = wfn.mos[static_cast<std::size_t>(i)];
      if (static_cast<int>(o.cre.size()) < n || static_cast<int>(o.cim.size()) < n) return;
      orbitals_.push_back({o.cre.data(), o.cim.data(), weight});
    };
    const int nm = static_cast<int>(wfn.mos.size());
    if (which == pair_density::total)
      for (int i = 0; i < nm; ++i) add(i, wfn.mos[static_cast<std::size_t>(i)].occ);
    if (which == pair_density::spin)
      for (int i = 0; i < nm; ++i) {
        const mo& o = wfn.mos[static_cast<std::size_t>(i)];
        add(i, static_cast<float>(o.alfa - o.beta));
      }
    if (supermolecule && (which == pair_density::fragment_a || which == pair_density::fragment_b))
      for (const int i : which == pair_density::fragment_a ? supermolecule->liste_moa : supermolecule->liste_mob)
        if (i >= 0 && i < nm) add(i, wfn.mos[static_cast<std::size_t>(i)].occ);
  }

  bool from_matrix() const { return matrix_ != nullptr; }

  // Re D(mu, nu).
  double element(int mu, int nu) const {
    if (matrix_) return (*matrix_)(nu, mu).real();
    double s = 0.0;
    if (!complex_) {
      for (const weighted& o : orbitals_) s += o.w * (o.cr[mu] * o.cr[nu]);
    } else {
      for (const weighted& o : orbitals_) s += o.w * (o.cr[mu] * o.cr[nu] - o.ci[mu] * -o.ci[nu]);
    }
    return s;
  }

  // Re D(mu, nu) for nu = first .. last - 1 into out[0 .. last - first - 1].
  void row(int mu, int first, int last, double* out) const {
    const int len = last - first;
    if (len <= 0) return;
    if (matrix_) {
      // Column mu holds row mu conjugated: the same real parts, stored contiguously.
      const cplx* col = &(*matrix_)(0, mu);
      for (int k = 0; k < len; ++k) out[k] = col[first + k].real();
      return;
    }
    std::fill(out, out + len, 0.0);
    for (const weighted& o : orbitals_) {
      const double w = o.w, cm = o.cr[mu];
      const double* cr = o.cr + first;
      if (!complex_) {
#pragma omp simd
        for (int k = 0; k < len; ++k) out[k] += w * (cm * cr[k]);
      } else {
        const double im = o.ci[mu];
        const double* ci = o.ci + first;
#pragma omp simd
        for (int k = 0; k < len; ++k) out[k] += w * (cm * cr[k] - im * -ci[k]);
      }
    }
  }

  // Raises b(mu) to the square root of the largest |Re D(mu, nu)| of row mu of the stored
  // matrix (a Hermitian matrix: |D(mu, nu)| is at most the smaller, so at most the geometric mean,
  // of the two row maxima); nothing for a density formed from the orbitals.
  void raise_bound_from_matrix(std::vector<double>& b) const {
    if (!matrix_) return;
    const int n = static_cast<int>(b.size());
    for (int mu = 0; mu < n; ++mu) {
      const cplx* col = &(*matrix_)(0, mu);
      double s = 0.0;
      for (int nu = 0; nu < n; ++nu) s = std::max(s, std::fabs(col[nu].real()));
      b[static_cast<std::size_t>(mu)] = std::max(b[static_cast<std::size_t>(mu)], std::sqrt(s));
    }
  }

 private:
  struct weighted {
    const double* cr;
    const double* ci;
    double w;
  };
  const square_matrix<cplx>* matrix_ = nullptr;
  std::vector<weighted> orbitals_;
  bool complex_ = false;
};

}  // namespace quorvin
