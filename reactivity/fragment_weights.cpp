// Fukui weights per fragment.
#include "reactivity/fragment_weights.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "reactivity/frontier.hpp"

namespace quorvin {
namespace {

// Windowed weights of the listed orbitals around mu; weights below `cut` become 0.
void set_window_weights(wfn_record& wfn, const std::vector<int>& orbitals, double mu, double delta, double cut) {
  if (orbitals.empty()) return;
  std::vector<double> energies;
  energies.reserve(orbitals.size());
  for (const int j : orbitals) energies.push_back(wfn.mos[static_cast<std::size_t>(j)].energy);
  const std::vector<double> t = fukui_weights(energies, mu, delta);
  // A cut of 0 drops nothing, since no absolute value is below it; calc_weight passes 0 and weight
  // passes 1e-6.
  for (std::size_t q = 0; q < orbitals.size(); ++q)
    wfn.mos[static_cast<std::size_t>(orbitals[q])].w = std::fabs(t[q]) < cut ? 0.0 : t[q];
}

bool valid_orbital(const wfn_record& wfn, int j) { return j >= 0 && j < wfn.nmol; }

}  // namespace

// Sets the weights of one side of one fragment. The whole-number part of delt selects the mode:
// 100 switches the side off, 200 gives weight 1 to occupied orbitals chosen by energy, and other
// values are passed to fukui_weights as the window around react_mu. A delt of 100.7 therefore
// disables the side too.
void calc_weight(wfn_record& wfn, int fragment, double delt, double react_mu, int mofrontier,
                 const std::vector<int>& mo_code, int codef, console& screen, std::ostream& report) {
  const std::string label = std::string(codef == occupied_side ? "HOMO" : "LUMO") + (fragment == 1 ? "A" : "B");
  const int nmol = std::min(wfn.nmol, static_cast<int>(mo_code.size()));
  std::vector<int> side;
  // The frontier orbital itself is included on either side. react_weight passes the HOMO for the
  // occupied side and the LUMO for the virtual one, so its two lists do not overlap.
  for (int j = 0; j < nmol; ++j)
    if (mo_code[static_cast<std::size_t>(j)] == fragment && (codef == occupied_side ? j <= mofrontier : j >= mofrontier))
      side.push_back(j);

  const double mode = std::trunc(delt);
  if (mode == 100.0) {
    const std::string line = " " + label + " Disabled.\n";
    screen.always(line);
    report << line;
    for (const int j : side) wfn.mos[static_cast<std::size_t>(j)].w = 0.0;
    return;
  }
  if (mode == 200.0) {
    const std::string line = std::string(" ALL VALENCE OCCUPIED ") + (fragment == 1 ? "MA" : "MB") + " \n";
    report << line;
    screen.always(line);
    // This mode searches the whole fragment by occupation and energy instead of using side, and
    // orbitals it does not select keep their weight.
    for (int j = 0; j < nmol; ++j) {
      mo& m = wfn.mos[static_cast<std::size_t>(j)];
      if (mo_code[static_cast<std::size_t>(j)] == fragment && m.occ > 0.5f && m.energy > -2.0) m.w = 1.0;
    }
    return;
  }
  set_window_weights(wfn, side, react_mu, delt, 0.0);
}

void weight(wfn_record& wfn, supermolecule_record& sm) {
  struct fragment {
    const std::vector<int>& list;
    int homo, lumo;
    // mu and eta refer to fields of sm, so assigning them through a fragment updates the record
    // itself.
    float& mu;
    float& eta;
    double delta_occupied, delta_virtual;
    bool ok = false;
  };
  fragment f[2] = {{sm.liste_moa, sm.mahomo, sm.malumo, sm.mua, sm.etaa, sm.deltaah, sm.deltaal},
                   {sm.liste_mob, sm.mbhomo, sm.mblumo, sm.mub, sm.etab, sm.deltabh, sm.deltabl}};
  for (fragment& x : f) {
    // Reset before the check, so that a fragment without a valid frontier pair enters the hardness
    // and dn below as 0 and not with old values.
    x.mu = x.eta = 0.0f;
    x.ok = valid_orbital(wfn, x.homo) && valid_orbital(wfn, x.lumo);
    if (!x.ok) continue;
    const double eh = wfn.mos[static_cast<std::size_t>(x.homo)].energy;
    const double el = wfn.mos[static_cast<std::size_t>(x.lumo)].energy;
    // Orbital energies of -0.3 and 0.1 give mu = -0.1 and eta = 0.4.
    x.mu = static_cast<float>((eh + el) * 0.5);
    x.eta = static_cast<float>(el - eh);
  }
  const float hardness = sm.etaa + sm.etab;
  // Positive when mub lies above mua: mua = -0.2, mub = -0.1 and hardnesses 0.3 and 0.2 give 0.1 /
  // 0.5 = 0.2.
  sm.dn = hardness != 0.0f ? (sm.mub - sm.mua) / hardness : 0.0f;

  // Orbitals outside both fragment lists end with weight 0 because of this reset.
  for (mo& m : wfn.mos) m.w = 0.0;
  // Virtual sides of A and B, then occupied sides of A and B.
  for (const int side : {virtual_side, occupied_side})
    for (const fragment& x : f) {
      if (!x.ok) continue;
      std::vector<int> orbitals;
      for (const int j : x.list)
        if (valid_orbital(wfn, j) && (side == virtual_side ? j >= x.lumo : j <= x.homo)) orbitals.push_back(j);
      // Weights are assigned, not added, so for an orbital listed in both fragments the later pass
      // decides.
      set_window_weights(wfn, orbitals, static_cast<double>(x.mu),
                         side == virtual_side ? x.delta_virtual : x.delta_occupied, 1e-6);
    }
}

std::vector<reactant_frontier> reactant_frontiers(const wfn_record& wfn, const std::vector<int>& mo_code,
                                                  int nreactant) {
  std::vector<reactant_frontier> f(static_cast<std::size_t>(std::max(nreactant, 0)));
  const int nmol = std::min(wfn.nmol, static_cast<int>(mo_code.size()));
  for (int k = 1; k <= nreactant; ++k) {
    reactant_frontier& r = f[static_cast<std::size_t>(k - 1)];
    // The scan runs to the end, so the last matching orbital stays as the HOMO; this relies on the
    // orbitals being in ascending order of energy.
    for (int i = 0; i < nmol; ++i)
      if (mo_code[static_cast<std::size_t>(i)] == k && std::fabs(wfn.mos[static_cast<std::size_t>(i)].occ) > 0.9f)
        r.homo = i;
    // Without a HOMO or an orbital after it, lumo and mu keep their defaults. Otherwise the LUMO
    // is simply the next orbital in the list, whatever its fragment code.
    if (r.homo < 0 || r.homo + 1 >= nmol) continue;
    r.lumo = r.homo + 1;
    r.mu = (wfn.mos[static_cast<std::size_t>(r.homo)].energy + wfn.mos[static_cast<std::size_t>(r.lumo)].energy) * 0.5;
  }
  return f;
}

void react_weight(wfn_record& wfn, const std::vector<int>& mo_code, const std::vector<reactant_frontier>& frontiers,
                  const supermolecule_record& windows, double delta, console& screen, std::ostream& report) {
  for (std::size_t q = 0; q < frontiers.size(); ++q) {
    const int k = static_cast<int>(q) + 1;
    const reactant_frontier& r = frontiers[q];
    if (r.homo < 0 || r.lumo < 0) continue;
    // Reactant 1 takes the windows of A, and each other reactant those of B.
    calc_weight(wfn, k, k == 1 ? windows.deltaah : windows.deltabh, r.mu, r.homo, mo_code, occupied_side, screen,
                report);
    calc_weight(wfn, k, k == 1 ? windows.deltaal : windows.deltabl, r.mu, r.lumo, mo_code, virtual_side, screen,
                report);
  }
  // Comes after the loop because it overrides it: the weights of occupied orbitals of all
  // reactants are cleared, while those with an occupation of 0.01 or less keep theirs.
  if (std::trunc(delta) == 100.0) {
    screen.always(" HOMO-LUMO Disabled.\n");
    report << " HOMO-LUMO Disabled.\n";
    for (mo& m : wfn.mos)
      if (m.occ > 0.01f) m.w = 0.0;
  }
}

}  // namespace quorvin
