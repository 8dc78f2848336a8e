// Frontier-orbital analysis and conceptual-DFT descriptors.
#include "reactivity/frontier.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

// One blank and the text: a plain list line.
std::string plain(std::string_view text) { return " " + std::string(text) + "\n"; }

// "(a14,1x,i5,1x,a8,f10.4)" line of a frontier orbital (0-based index, printed 1-based);
// without the energy when the orbital does not exist.
std::string frontier_line(const char* label, const wfn_record& w, int index) {
  if (index >= 0 && index < w.nmol)
    return format("(a14,1x,i5,1x,a8,f10.4)",
                  {label, static_cast<long long>(index + 1), "Energy=",
                   w.mos[static_cast<std::size_t>(index)].energy});
  return format("(a14,1x,i5,1x,a8,f10.4)", {label, static_cast<long long>(index + 1)});
}

// The eight descriptor lines "(1x,"label",1x,f8.4)" from the HOMO and LUMO energies. At zero
// hardness (equal frontier energies, as in natural-orbital files whose energies are all 0) the
// softness 1/eta and the electrophilicity mu^2/(2 eta) with the two that add it have no value.
std::string descriptor_lines(double eh, double el, double cmu, double ceta, double cw) {
  struct row {
    const char* label;
    double value;
    bool over_hardness;
  };
  const row rows[] = {
      {"Chemical Potential :", cmu, false},
      {"Ionisation Potential (IP):", -eh, false},
      {"Electron Affinity (EA):", -el, false},
      {"Chemical hardness:", ceta, false},
      {"Chemical Softness:", 1.0 / (ceta + static_cast<double>(1e-6f)), true},
      {"Electrophilicity Index:", cw, true},
      {"Nucleofugality:", el + cw, true},
      {"Electrofugality:", cw - eh, true},
  };
  std::string t;
  for (const row& r : rows)
    t += " " + std::string(r.label) + " " + (r.over_hardness && ceta == 0.0 ? fmt_undefined(8) : fmt_f(r.value, 8, 4)) + "\n";
  return t;
}

// Complex coefficient c = cre + i cim of an orbital on primitive mu.
cplx coefficient(const mo& m, int mu) {
  const auto k = static_cast<std::size_t>(mu);
  return {m.cre[k], k < m.cim.size() ? m.cim[k] : 0.0};
}

// p += sum over the listed orbitals of f_i wm_mu wm_nu c_i(mu) conj(c_i(nu)); orbitals with
// factor 0 add nothing and are skipped.
void add_weighted(const wfn_record& w, const std::vector<int>& orbitals, const std::vector<double>& factor,
                  square_matrix<cplx>& p) {
  const int n = w.ngto;
  std::vector<cplx> v(static_cast<std::size_t>(n));
  for (std::size_t q = 0; q < orbitals.size(); ++q) {
    if (factor[q] == 0.0) continue;
    const mo& m = w.mos[static_cast<std::size_t>(orbitals[q])];
    for (int mu = 0; mu < n; ++mu)
      v[static_cast<std::size_t>(mu)] = static_cast<double>(w.gtos[static_cast<std::size_t>(mu)].wm) * coefficient(m, mu);
    // (c_mu conj(c_nu)) f in this order keeps p exactly Hermitian.
    for (int nu = 0; nu < n; ++nu) {
      const cplx cn = std::conj(v[static_cast<std::size_t>(nu)]);
      cplx* col = &p(0, nu);
      for (int mu = 0; mu < n; ++mu) col[mu] += (v[static_cast<std::size_t>(mu)] * cn) * factor[q];
    }
  }
}

// Table label of orbital i (0-based) around the frontier.
std::string orbital_label(int i, int homo, int lumo) {
  std::string label = "MO:    ";
  for (int k = 4; k >= 1; --k)
    if (i == homo - k) label = "HOMO-" + std::to_string(k) + ":";
  if (i == homo) label = "HOMO:  ";
  if (i == lumo) label = "LUMO:  ";
  for (int k = 1; k <= 4; ++k)
    if (i == lumo + k) label = "LUMO+" + std::to_string(k) + ":";
  return label;
}

}  // namespace

std::string orbital_number(int i) { return left_justify(fmt_i(i + 1, 4)); }

std::vector<double> fukui_weights(const std::vector<double>& energies, double cmu, double delta) {
  const std::size_t n = energies.size();
  std::vector<double> w(n, 0.0);
  if (n == 0) return w;
  // Plain form: t_i = exp(-|(cmu - e_i) / delta|), w_i = t_i / sum t.
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = std::exp(-std::fabs((cmu - energies[i]) / delta));
    sum += w[i];
  }
  if (std::isfinite(sum) && sum >= DBL_MIN) {
    for (double& x : w) x /= sum;
    return w;
  }
  // Every term underflowed (or delta is 0): shift the exponents by their minimum, so the
  // largest term is exp(0) = 1; with delta = 0 only the closest orbitals keep a weight.
  const double ad = std::fabs(delta);
  double dmin = std::fabs(cmu - energies[0]);
  for (const double e : energies) dmin = std::min(dmin, std::fabs(cmu - e));
  sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::fabs(cmu - energies[i]);
    if (ad > 0.0)
      w[i] = std::exp(-((d - dmin) / ad));
    else
      w[i] = d == dmin ? 1.0 : 0.0;
    sum += w[i];
  }
  for (double& x : w) x /= sum;
  return w;
}

void read_wfn_homolumo(const general_record& g, wfn_record& w, console& screen, std::ostream* report) {
  const auto put_report = [report](const std::string& t) {
    if (report) *report << t;
  };

  // 1. Refusal of the wavefunctions the analysis does not treat.
  const bool flag = !(w.okuhf || w.okso || w.oktd);
  const float last_occ = w.nmol > 0 ? w.mos[static_cast<std::size_t>(w.nmol - 1)].occ : 0.0f;
  if ((last_occ > 0.5f && last_occ < 1.5f) || !flag) fail(plain("Fukui arg not supported."));

  // 2. Headers.
  screen.always("\n");
  screen.say(plain("======== Conceptual DFT Section - GLOBAL DESCRIPTORS (a.u.) =================================="));
  put_report("\n");
  put_report(plain("======== Fukui Section (a.u.) =================================="));

  // 3. Storage.
  w.pmh.resize(w.ngto);
  w.pml.resize(w.ngto);

  // 4. A virtual orbital is needed by the windowed weights of either side (their chemical
  //    potential lies between the HOMO and the LUMO). Without a side (the orbital-weighted ELF
  //    alone, which weights the occupied orbitals only) none is needed.
  const bool has_lumo = w.lumo >= 0 && w.lumo < w.nmol;
  if (!has_lumo && (g.okhomo || g.oklumo))
    fail(plain("ERROR: NO LUMO ORBITAL DETECTED.") +
         plain("PLEASE ADD IN YOUR GAUSSIAN ROUTE CARD: IOP(99/18=N). N IS THE DESIRED NUMBER OF VIRTUAL ORBITALS."));

  // 5. Orbital summary.
  const std::string summary = format("(1x,a26,1x,i5)", {"Total MO detected, NMOL = ", static_cast<long long>(w.nmol)}) +
                              frontier_line("HOMO Orbital:", w, w.homo) + frontier_line("LUMO Orbital:", w, w.lumo);
  screen.say(summary);
  put_report(summary);

  // 6. Global descriptors. Without an occupied or a virtual orbital the frontier is empty: no
  //    descriptor and no windowed weight.
  const bool frontier = w.homo >= 0 && has_lumo;
  w.cmu = w.ceta = w.cw = 0.0;
  if (frontier) {
    const double eh = w.mos[static_cast<std::size_t>(w.homo)].energy;
    const double el = w.mos[static_cast<std::size_t>(w.lumo)].energy;
    w.cmu = (eh + el) * 0.5;
    w.ceta = el - eh;
    w.cw = w.cmu * w.cmu / (2.0 * w.ceta + 1e-8);
    screen.say(descriptor_lines(eh, el, w.cmu, w.ceta, w.cw) +
               plain("========================================================"));
  }

  // 7. Reset.
  for (mo& m : w.mos) m.w = 0.0;

  // 8. LUMO side (electrophilic, f+).
  if (g.oklumo) {
    screen.say(plain("Electrophilic."));
    put_report(plain("Electrophilic."));
    if (frontier) {
      std::vector<int> side;
      std::vector<double> energies;
      for (int i = w.lumo; i < w.nmol; ++i) {
        side.push_back(i);
        energies.push_back(w.mos[static_cast<std::size_t>(i)].energy);
      }
      const std::vector<double> t = fukui_weights(energies, w.cmu, g.deltal);
      const double occ_homo = w.mos[static_cast<std::size_t>(w.homo)].occ;
      std::vector<double> factor(side.size());
      for (std::size_t q = 0; q < side.size(); ++q) {
        mo& m = w.mos[static_cast<std::size_t>(side[q])];
        m.w = std::fabs(t[q]) < 1e-6 ? 0.0 : t[q];
        factor[q] = occ_homo * m.w * m.norm * m.norm;
      }
      add_weighted(w, side, factor, w.pml);
    }
  }

  // 9. HOMO side (nucleophilic, f-).
  if (g.okhomo) {
    screen.say(plain("Nucleophilic."));
    put_report(plain("Nucleophilic."));
    if (frontier) {
      std::vector<int> side;
      std::vector<double> energies;
      for (int i = 0; i <= w.homo; ++i) {
        side.push_back(i);
        energies.push_back(w.mos[static_cast<std::size_t>(i)].energy);
      }
      const std::vector<double> t = fukui_weights(energies, w.cmu, g.deltah);
      std::vector<double> factor(side.size());
      for (std::size_t q = 0; q < side.size(); ++q) {
        mo& m = w.mos[static_cast<std::size_t>(side[q])];
        if (std::fabs(t[q]) > 1e-6) m.w = t[q];
        if (g.okelfexc) m.w = 1.0;
        factor[q] = static_cast<double>(m.occ) * m.w * m.norm * m.norm;
      }
      add_weighted(w, side, factor, w.pmh);
    }
  }

  // The orbital-weighted ELF takes the whole occupied set with weight 1, whichever side (if
  // any) the condensed values ask for.
  if (g.okelfexc)
    for (int i = 0; i <= w.homo && i < w.nmol; ++i) w.mos[static_cast<std::size_t>(i)].w = 1.0;

  // 10. Table of the weighted orbitals.
  const std::string header = plain("                 Occ_i.             W-MO_i              Norm_i ");
  screen.say(header);
  put_report(header);
  const double listed = static_cast<double>(0.001f);
  for (int i = 0; i < w.nmol; ++i) {
    const mo& m = w.mos[static_cast<std::size_t>(i)];
    if (!(g.okprint || m.w > listed)) continue;
    const std::string label = orbital_label(i, w.homo, w.lumo);
    const std::string number = orbital_number(i);
    const std::string row = format("(1x,a7,2x,a4,3x,f5.2,7x,f15.6,4x,f15.4)",
                                   {std::string_view(label), std::string_view(number), static_cast<double>(m.occ), m.w,
                                    m.norm * m.norm});
    screen.say(row);
    put_report(row);
  }

  // 11. End.
  screen.say("\n");
  put_report("\n");
}

void cdft(wfn_record& w, console& screen, std::ostream* report) {
  w.cmu = w.cw = w.ceta = 0.0;
  if (w.nmol < 1 || !(w.mos[static_cast<std::size_t>(w.nmol - 1)].occ < 1.0f)) return;
  // HOMO and LUMO by occupation: the first orbital below 1 and the one before it. When the
  // first orbital is already empty there is no HOMO, and no block.
  int lumo = 0;
  while (!(w.mos[static_cast<std::size_t>(lumo)].occ < 1.0f)) ++lumo;
  if (lumo == 0) return;
  const double eh = w.mos[static_cast<std::size_t>(lumo - 1)].energy;
  const double el = w.mos[static_cast<std::size_t>(lumo)].energy;
  w.ceta = el - eh;
  w.cmu = (eh + el) * 0.5;
  w.cw = w.cmu * w.cmu / (2.0 * w.ceta + 1e-8);
  const std::string rule = plain(std::string(61, '='));
  if (report)
    *report << rule << format("(a50)", {"Conceptual DFT Section - GLOBAL DESCRIPTORS (a.u.)"})
            << descriptor_lines(eh, el, w.cmu, w.ceta, w.cw);
  screen.say(rule + "\n");
  if (report) *report << rule << "\n";
}

}  // namespace quorvin
