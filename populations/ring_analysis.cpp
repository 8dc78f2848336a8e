// Ring analysis of the localisation-delocalisation matrix (see ring_analysis.hpp).
#include "populations/ring_analysis.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using ring_matrix = std::array<std::array<double, 6>, 6>;

// Compares the 6 x 6 block of qct.ldm that belongs to six chosen atoms with reference rings and
// prints how far apart they are. ldm_wfn drives it: ring_atoms turns the user's list into sorted
// indices, distances and matrix entries are gathered in that order, compare_ring scores each
// reference, and homa works on the distances alone. No connectivity is read: partner_of sorts the
// pairs by distance, so the scores and HOMA both depend on its two limits.
constexpr double ortho_limit = 3.0;  // bohr
constexpr double para_limit = 5.0;   // bohr
constexpr double homa_alpha = 257.7;  // A^-2
constexpr double homa_ropt = 1.388;   // A
constexpr double bohr_to_angstrom = 0.52917706;

// Localisation indices of the six carbons of the benzene reference.
constexpr std::array<double, 6> benzene_lambda = {3.9609771, 3.9696879, 3.9696908, 3.9696887, 3.9609756, 3.9696908};
constexpr double benzene_electrons = 6.0393078;  // electrons per ring atom of the benzene reference

enum class partner { self, ortho, meta, para };

// A distance equal to either limit counts as meta. In benzene the carbon distances are roughly
// 2.6, 4.6 and 5.3 bohr, which gives ortho, meta and para.
partner partner_of(double d, bool same) {
  if (same) return partner::self;
  if (d < ortho_limit) return partner::ortho;
  return d > para_limit ? partner::para : partner::meta;
}

[[noreturn]] void bad_ring(const std::string& why) {
  fail(" ERROR: listldm: " + why + "\n");
}

}  // namespace

const std::vector<ring_reference>& ring_references() {
  static const std::vector<ring_reference> refs = {
      {"HEG", 7.0 / 12.0, 1.0 / 6.0, 1.0 / 12.0, false},
      {"Full Delocalized", 0.625, 7.0 / 60.0, 1.0 / 15.0, false},
      {"Dtilt", 0.6667, 1.0 / 6.0, 0.0, false},
      {"Benzene", 0.6965, 0.0518, 0.0378, true},
  };
  return refs;
}

std::vector<int> ring_atoms(const general_record& g) {
  std::vector<int> atoms;
  for (const std::string& item : g.param_cut) {
    const std::string_view t = trim(item);
    if (t.empty()) continue;
    const std::optional<long long> n = parse_int(t);
    if (!n) bad_ring("\"" + std::string(t) + "\" is not an atom number.");
    if (*n < 1 || *n > g.natoms) bad_ring("atom " + std::string(t) + " is not an atom of the molecule (1 to " + std::to_string(g.natoms) + ").");
    // The input counts atoms from 1, the result from 0.
    atoms.push_back(static_cast<int>(*n) - 1);
  }
  // Sorting puts equal indices side by side, which adjacent_find needs, and makes the result
  // independent of the order typed.
  std::sort(atoms.begin(), atoms.end());
  if (std::adjacent_find(atoms.begin(), atoms.end()) != atoms.end()) bad_ring("an atom is listed twice.");
  if (atoms.size() != 6) bad_ring("the ring analysis needs the six atoms of a six-membered ring (" + std::to_string(atoms.size()) + " given).");
  return atoms;
}

ring_similarity compare_ring(const ring_matrix& p, const ring_matrix& d, const ring_reference& ref) {
  ring_matrix q{};
  ring_similarity r;
  const double e = ref.benzene ? benzene_electrons : 6.0;
  for (int i = 0; i < 6; ++i) {
    r.electrons += e;
    for (int j = 0; j < 6; ++j) {
      switch (partner_of(d[i][j], i == j)) {
        // Outside the benzene case the diagonal takes what two ortho, two meta and one para
        // partner leave of e: for HEG 6 - 7/6 - 1/3 - 1/12 = 4.4167. The benzene values go by
        // position in the sorted ring.
        case partner::self: q[i][j] = ref.benzene ? benzene_lambda[static_cast<std::size_t>(i)] : e - 2.0 * ref.eo - 2.0 * ref.em - ref.ep; break;
        case partner::ortho: q[i][j] = ref.eo; break;
        case partner::meta: q[i][j] = ref.em; break;
        case partner::para: q[i][j] = ref.ep; break;
      }
    }
  }
  // Depends on the reference only, not on p: 6 * 6 - 36 = 0 for the model rings, 6 * 6.0393078 -
  // 36 = 0.2358468 for benzene.
  r.electrons -= 36.0;
  // The tiny start values keep an all-zero matrix from causing a division by zero. The totals must
  // be complete before the second pass normalises with them.
  double tp = 1e-10, tq = 1e-10, tm = 1e-10, fro = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      fro += (p[i][j] - q[i][j]) * (p[i][j] - q[i][j]);
      tp += p[i][j];
      tq += q[i][j];
      tm += 0.5 * (p[i][j] + q[i][j]);
    }
  r.frobenius = std::sqrt(fro);
  double js = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      // Adding 1e-10 keeps the logarithm finite where an entry is 0. Each matrix is divided by its
      // own total, so this measure compares shapes, while the Frobenius distance also sees a
      // difference in scale.
      const double pp = p[i][j] / tp + 1e-10, qq = q[i][j] / tq + 1e-10, mm = 0.5 * (p[i][j] + q[i][j]) / tm + 1e-10;
      js += 0.5 * pp * std::log(std::fabs(pp / mm)) + 0.5 * qq * std::log(std::fabs(qq / mm));
    }
  r.jensen = js;
  return r;
}

double homa(const ring_matrix& d) {
  double s = 0.0;
  int bonds = 0;
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j) {
      if (partner_of(d[i][j], false) != partner::ortho) continue;
      const double r = d[i][j] * bohr_to_angstrom - homa_ropt;
      s += r * r;
      ++bonds;
    }
  // The mean runs over the pairs found, not over a fixed six. Six bonds of 1.400 A give 1 - 257.7
  // * 0.012^2 = 0.963; without any pair below the ortho limit the result is 1.
  return bonds == 0 ? 1.0 : 1.0 - homa_alpha / bonds * s;
}

void ldm_wfn(const general_record& g, const qct_record& qct, int nbas, console& screen, report_file& report) {
  if (!g.okformal) return;
  const std::vector<int> ring = ring_atoms(g);
  // Basin codes start at 1, so the matrix needs nbas + 1 rows for the lookups below, where atom
  // index 0 reads row 1.
  if (nbas != g.natoms || static_cast<int>(qct.ldm.size()) <= nbas) {
    say_and_report(screen, report,
                   " Ring analysis (formal) skipped: it takes basin i as atom i and needs one basin per atom (" +
                       std::to_string(nbas) + " basins, " + std::to_string(g.natoms) + " atoms).\n");
    return;
  }
  ring_matrix p{}, d{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const atom& a = g.atoms[static_cast<std::size_t>(ring[static_cast<std::size_t>(i)])];
      const atom& b = g.atoms[static_cast<std::size_t>(ring[static_cast<std::size_t>(j)])];
      d[i][j] = std::sqrt((a.xat - b.xat) * (a.xat - b.xat) + (a.yat - b.yat) * (a.yat - b.yat) + (a.zat - b.zat) * (a.zat - b.zat));
      p[i][j] = qct.ldm[static_cast<std::size_t>(ring[static_cast<std::size_t>(i)]) + 1][static_cast<std::size_t>(ring[static_cast<std::size_t>(j)]) + 1];
    }
  std::string text = " \n ======================\n SIMILIRATIES DISTANCES\n ======================\n ====== Formal Sum NA=36 ===\n";
  for (const ring_reference& ref : ring_references()) {
    if (ref.benzene) text += " ====== Benzene DFT as reference=====\n";
    const ring_similarity r = compare_ring(p, d, ref);
    std::string name = ref.name;
    // Pads the names to one column width; a name longer than 16 characters would be cut.
    name.resize(16, ' ');
    text += name + " ; Dfrobenius = " + fmt_f(r.frobenius, 10, 5) + " ; Djensen = " + fmt_f(r.jensen, 10, 5) +
            " Formal Sum NA - 36=" + fmt_f(r.electrons, 10, 5) + "\n";
  }
  screen.always(text);
  if (screen.verbose()) {
    const std::string line = format("(//,t3,'HOMA',f12.5)", {homa(d)});
    screen.say(line);
    report << line;
  }
}

}  // namespace quorvin
