// Evaluation context and per-thread workspace of the point evaluators (see point_context.hpp).
#include "fields/point_context.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace quorvin {

namespace {

// Groups the primitives of `gtos` (count n) into shells of equal centre and exponent.
point_basis make_basis(const general_record& g, const wfn_record& w, const std::vector<cgto>& gtos,
                       int n) {
  // prims keeps the order of gtos, so index mu also addresses the coefficient of the same
  // primitive; shells are numbered by first appearance.
  point_basis b;
  b.prims.resize(static_cast<std::size_t>(n));
  std::map<std::tuple<int, double>, int> index;
  for (int mu = 0; mu < n; ++mu) {
    const cgto& p = gtos[static_cast<std::size_t>(mu)];
    // Exponents are compared exactly: two that differ in the last bit give two shells.
    const auto key = std::make_tuple(p.icent, p.alfa);
    auto it = index.find(key);
    if (it == index.end()) {
      point_shell s;
      // A centre index outside the atom list leaves the shell at the coordinates point_shell
      // starts with.
      if (p.icent >= 0 && static_cast<std::size_t>(p.icent) < g.atoms.size()) {
        const atom& a = g.atoms[static_cast<std::size_t>(p.icent)];
        s.x = a.xat;
        s.y = a.yat;
        s.z = a.zat;
      }
      s.alfa = p.alfa;
      it = index.emplace(key, static_cast<int>(b.shells.size())).first;
      b.shells.push_back(s);
    }
    point_primitive& q = b.prims[static_cast<std::size_t>(mu)];
    q.shell = it->second;
    // Types are 1-based and table rows 0-based; out-of-range types are clamped, so 0 reads row 0
    // and 60 reads row 55.
    const int t = std::clamp(p.itype, 1, 56) - 1;
    q.lx = w.ptype[static_cast<std::size_t>(t)][0];
    q.ly = w.ptype[static_cast<std::size_t>(t)][1];
    q.lz = w.ptype[static_cast<std::size_t>(t)][2];
    q.wm = static_cast<double>(p.wm);
    point_shell& s = b.shells[static_cast<std::size_t>(q.shell)];
    // This is the highest power along a single axis, not the sum: powers (1,1,0) call for 1, not
    // 2.
    s.lmax = std::max({s.lmax, q.lx, q.ly, q.lz});
  }
  int offset = 0;
  // Offsets wait until every primitive has been seen, because lmax can still grow before that.
  // Each shell takes lmax + 1 slots, one per power from 0: lmax values 0, 1, 2 give offsets 0, 1,
  // 3 and a table size of 6.
  for (point_shell& s : b.shells) {
    s.offset = offset;
    offset += s.lmax + 1;
  }
  b.table_size = offset;
  return b;
}

}  // namespace

field_context::field_context(const general_record& g, const wfn_record& wf, const mgrid_record& m,
                             const cube_record& c)
    : general(g), wfn(wf), mgrid(m), cube(c) {
  ngto = std::max(0, std::min(wf.ngto, static_cast<int>(wf.gtos.size())));
  nmol = std::max(0, std::min(wf.nmol, static_cast<int>(wf.mos.size())));
  // An orbital whose coefficient vector is shorter than ngto would be read out of bounds.
  for (int q = 0; q < nmol; ++q)
    if (static_cast<int>(wf.mos[static_cast<std::size_t>(q)].creim.size()) < ngto) {
      // The first short orbital ends the list, and complete ones after it are dropped too, so the
      // kept indices run from 0 without gaps.
      nmol = q;
      break;
    }
  basis = make_basis(g, wf, wf.gtos, ngto);
  // The smallest of the three sizes bounds every read below; with no core functions it is 0 and
  // the core basis is empty.
  const int ncore_prims = std::max(
      0, std::min({wf.ngto_edf, static_cast<int>(wf.gto_edf.size()), static_cast<int>(wf.mo_edf.creim.size())}));
  core = make_basis(g, wf, wf.gto_edf, ncore_prims);
  core_coef.resize(static_cast<std::size_t>(ncore_prims));
  for (int mu = 0; mu < ncore_prims; ++mu) core_coef[mu] = wf.mo_edf.creim[mu].real();

  const auto nm = static_cast<std::size_t>(nmol);
  occ.resize(nm);
  alfa.resize(nm);
  beta.resize(nm);
  this->w.resize(nm);
  norm2.resize(nm);
  alfa_f.resize(nm);
  beta_f.resize(nm);
  spin_diff.resize(nm);
  real = true;
  for (std::size_t q = 0; q < nm; ++q) {
    const mo& o = wf.mos[q];
    occ[q] = static_cast<double>(o.occ);
    alfa[q] = static_cast<double>(o.alfa);
    beta[q] = static_cast<double>(o.beta);
    alfa_f[q] = o.alfa;
    beta_f[q] = o.beta;
    spin_diff[q] = static_cast<double>(o.alfa - o.beta);
    same_spin = same_spin && o.alfa == o.beta;
    this->w[q] = o.w;
    norm2[q] = o.norm * o.norm;
    // One nonzero imaginary part settles the question for the whole set, and the scan stops for
    // the remaining orbitals as well.
    for (int mu = 0; mu < ngto && real; ++mu)
      if (o.creim[static_cast<std::size_t>(mu)].imag() != 0.0) real = false;
  }
  if (real) {
    const auto ng = static_cast<std::size_t>(ngto);
    // The same coefficients in two layouts: cr runs over primitives within an orbital, ct over
    // orbitals within a primitive. With ng = 3 and nm = 2, orbital 1 and primitive 0 sit at cr[3]
    // and ct[1]. Both are left unfilled when a coefficient is complex.
    cr.resize(ng * nm);
    ct.resize(ng * nm);
    for (std::size_t q = 0; q < nm; ++q)
      for (std::size_t mu = 0; mu < ng; ++mu) {
        cr[q * ng + mu] = wf.mos[q].creim[mu].real();
        ct[mu * nm + q] = wf.mos[q].creim[mu].real();
      }
  }
}

const mep_table& field_context::mep() const {
  // The table is built at the first call; threads arriving meanwhile wait for it, and later calls
  // return the same object. If the build throws, the next call tries again.
  std::call_once(mep_once_, [this] { mep_ = std::make_unique<mep_table>(build_mep_table(general, wfn)); });
  return *mep_;
}

// All buffers take their sizes from ctx, so a workspace fits only the context it was made with.
point_workspace::point_workspace(const field_context& ctx) {
  const auto nt = static_cast<std::size_t>(ctx.basis.table_size);
  for (auto& order : fac)
    for (auto& axis : order) axis.assign(nt, 0.0);
  const auto nc = static_cast<std::size_t>(ctx.core.table_size);
  for (auto& order : core_fac)
    for (auto& axis : order) axis.assign(nc, 0.0);
  // Sized for the larger of the two primitive sets, so that either fits.
  const auto ng = static_cast<std::size_t>(std::max(ctx.ngto, static_cast<int>(ctx.core.prims.size())));
  for (auto& v : chi) v.assign(ng, 0.0);
  chie.assign(ng, 0.0);
  const auto nm = static_cast<std::size_t>(ctx.nmol);
  // Only the orbital buffers matching the kind of coefficients are sized; code using them must
  // test ctx.real first.
  if (ctx.real) {
    for (auto& v : ps) v.assign(nm, 0.0);
    pse.assign(nm, 0.0);
  } else {
    for (auto& v : pc) v.assign(nm, {});
    pce.assign(nm, {});
  }
  node_list.reserve(static_cast<std::size_t>(ctx.ngto));
  shell_stamp.assign(ctx.basis.shells.size(), 0u);
  // NaN compares unequal to every number, itself included, so no point can match a shell's stored
  // position before one has been written.
  const double never = std::numeric_limits<double>::quiet_NaN();
  shell_at.assign(ctx.basis.shells.size(), {never, never, never});
  shell_order.assign(ctx.basis.shells.size(), {-1, -1, -1});
}

}  // namespace quorvin
