// Two-electron step of the IQA stage (see two_electron.hpp).
#include "iqa/two_electron.hpp"

#include <algorithm>
#include <cmath>

#include "extras/progress.hpp"
#include "iqa/coulomb.hpp"
#include "iqa/exchange.hpp"
#include "iqa/intra_basin.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {

namespace {

using matrix = std::vector<std::vector<double>>;

// Basin codes run from 1 to nbas, so the matrix has nbas + 1 rows and columns and index 0 stays at
// zero. The zero start matters: pairs that are not computed later count as 0 in the sums.
matrix square(int nbas) {
  return matrix(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(nbas) + 1, 0.0));
}

// Sum of row i of m without its diagonal entry (j ascending).
double off_diagonal_sum(const matrix& m, int i, int nbas) {
  // Row and column 0 are skipped along with the diagonal, so the diagonal may hold an old value
  // when the sum is taken.
  double s = 0.0;
  for (int j = 1; j <= nbas; ++j)
    if (j != i) s += m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return s;
}

}  // namespace

// Needs nbas > 0 because of the division, and a current vee in each basin. It changes veeco and
// veexc but not vee, so the caller has to rebuild vee afterwards.
void scaled(const general_record& g, int nbas, qct_record& qct, iqa_qct_record& iqa, console& screen,
            report_file& report) {
  double totvnn = 0.0, toth = 0.0, totvee = 0.0;
  for (int i = 1; i <= nbas; ++i) {
    const basin& b = qct.bas[static_cast<std::size_t>(i)];
    totvnn += b.vnn;
    toth += b.h;
    totvee += b.vee;
  }
  // The missing energy is split over nbas basins and over two shares in each. With a total energy
  // of -76.0, a sum of -76.4 and two basins, factor is 0.4 * 0.5 / 2 = 0.1; each basin gains 0.2
  // and the two together gain the full 0.4.
  const double factor = (g.total_energy - ((toth + totvee) + totvnn)) * 0.5 / nbas;
  const std::string line = format("(a,g15.6)", {std::string_view(" BASIN ADDITIONAL TWO-ELECTRON ENERGY:"), factor});
  screen.always(line);
  report << line;
  for (int i = 1; i <= nbas; ++i) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    b.veeco += factor;
    b.veexc += factor;
  }
  // The pair energies are left alone, so the whole shift of a share ends up in its diagonal term.
  // This has to follow the loop that raises the shares.
  for (int i = 1; i <= nbas; ++i) {
    const auto u = static_cast<std::size_t>(i);
    iqa.eecl[u][u] = qct.bas[u].veeco - 0.5 * off_diagonal_sum(iqa.eecl, i, nbas);
    iqa.eexc[u][u] = qct.bas[u].veexc - 0.5 * off_diagonal_sum(iqa.eexc, i, nbas);
  }
}

void two_electron(const general_record& g, const wfn_record& w, const basin_symmetry& sym, const xc_model& model,
                  qct_record& qct, iqa_qct_record& iqa, console& screen, report_file& report) {
  const int nbas = sym.nbas;
  const auto un = static_cast<std::size_t>(nbas);
  const int nthreads = g.nbproc;
  const bool two = g.oktwoelectron;
  const bool bars = g.oktimer && screen.verbose();
  const auto progress = [&](int i, int n) {
    if (bars) showprog(i, n, screen.stream());
  };
  auto keep = [&](int b) { return qct.bas[static_cast<std::size_t>(b)].keep; };
  auto say = [&](const char* text) { screen.say(free_line(text)); };

  // Pairs are gathered in these local matrices first, because averaging and the selected-domain
  // step work on them before the diagonal terms are formed.
  matrix veec = square(nbas), veex = square(nbas);
  if (two) say("TWO-ELECTRON INTER-BASIN ENERGIES");

  // Inter-basin Coulomb and exchange, row by row, pairs i < j with a kept basin.
  const exchange_channels channels = make_exchange_channels(w, iqa.orbitals);
  // Exact exchange needs both the two-electron switch and ok_x_hf; without it a null channel
  // pointer is passed to the pair and intra-basin routines.
  const bool exact = two && iqa.ok_x_hf;
  if (two) {
    say("Coulomb.");
    if (exact) say("Hartree-Fock Exchange.");
    for (int i = 1; i <= nbas; ++i) {
      progress(i, nbas);
      // A row holds the partners j > i where at least one of the two basins is kept. With three
      // basins and only basin 1 kept, row 1 has (1,2) and (1,3), row 2 is empty, and the pair
      // (2,3) stays 0.
      std::vector<basin_pair> row;
      for (int j = i + 1; j <= nbas; ++j)
        if (keep(i) || keep(j)) row.push_back({i, j});
      const std::vector<pair_terms> t = inter_basin_terms(iqa, row, exact ? &channels : nullptr, nthreads);
      for (std::size_t k = 0; k < row.size(); ++k) {
        const auto a = static_cast<std::size_t>(row[k].a), b = static_cast<std::size_t>(row[k].b);
        // Both triangles are written, since off_diagonal_sum reads a full row and would otherwise
        // miss the partners with a lower code.
        veec[a][b] = veec[b][a] = t[k].coulomb;
        veex[a][b] = veex[b][a] = iqa.a0 * t[k].exchange;
      }
    }
  }

  // Symmetry-equivalent pairs share one value.
  if (sym.groups) {
    const std::vector<std::vector<int>> classes = pair_classes(qct, sym);
    average_pairs(classes, veec);
    average_pairs(classes, veex);
  }
  // This copy runs even when the two-electron switch is off, and then it overwrites the
  // off-diagonal entries of iqa with zeros. Both iqa matrices must already have at least nbas + 1
  // rows and columns.
  for (std::size_t i = 1; i <= un; ++i)
    for (std::size_t j = 1; j <= un; ++j)
      if (i != j) {
        iqa.eecl[i][j] = veec[i][j];
        iqa.eexc[i][j] = veex[i][j];
      }

  // Intra-basin shares: computed for every kept basin, the group means given to every member.
  std::vector<double> c_intra(un + 1, 0.0), xc_intra(un + 1, 0.0);
  std::vector<std::uint8_t> kept(un + 1, 0);
  for (int i = 1; i <= nbas; ++i) kept[static_cast<std::size_t>(i)] = keep(i);
  if (exact)
    say("TWO-ELECTRON INTRA-BASIN Coulomb and Hartree-Fock Exchange Energies.");
  else
    say("TWO-ELECTRON INTRA-BASIN Coulomb Energies.");
  if (two) {
    intralebedev_hf(g, w, sym, qct, iqa, exact ? &channels : nullptr, nthreads, progress, c_intra, xc_intra);
    // The means go into copies. xc_intra itself stays unaveraged, because the functional step
    // below builds on the value of each basin and averages only afterwards.
    std::vector<double> c_mean = c_intra, x_mean = xc_intra;
    group_mean(sym, kept, c_mean);
    group_mean(sym, kept, x_mean);
    for (int i = 1; i <= nbas; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      b.veeco = c_mean[static_cast<std::size_t>(i)];
      b.veex = x_mean[static_cast<std::size_t>(i)];
      b.veexc = b.veex + b.veec;
      b.vee = b.veeco + b.veexc;
    }
  }

  // The functional: a0 times the exact exchange plus the functional's energy of the basin.
  if (g.param_xc_iqa != "HF") {
    say("DFT Exchange-Correlation Energies.");
    for (int i = 1; i <= nbas; ++i) {
      progress(i, nbas);
      if (!keep(i) || g.periodicity == "y") continue;
      const auto u = static_cast<std::size_t>(i);
      // With a0 = 0.2, an exact-exchange share of -8.0 and a functional energy of -7.0 the basin
      // gets -1.6 - 7.0 = -8.6. If the two-electron switch is off, the first term is 0.
      xc_intra[u] = iqa.a0 * xc_intra[u] + xc_basin_energy(model, iqa.points[u], nthreads);
    }
    group_mean(sym, kept, xc_intra);
    for (int i = 1; i <= nbas; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      b.veex = xc_intra[static_cast<std::size_t>(i)];
      b.veexc = b.veex + b.veec;
      b.vee = b.veeco + b.veexc;
    }
  }

  // Selected domains: the basins left out keep no share and no row of pair energies.
  if (g.okselect_domain)
    for (int i = 1; i <= nbas; ++i) {
      if (keep(i)) continue;
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      b.veeco = b.veexc = b.veex = b.vee = 0.0;
      // Only the local row is cleared, not the column, so a kept basin still subtracts half of its
      // pair energy with a basin left out. The diagonal term of the cleared basin becomes 0 - 0 =
      // 0.
      std::fill(veec[static_cast<std::size_t>(i)].begin(), veec[static_cast<std::size_t>(i)].end(), 0.0);
      std::fill(veex[static_cast<std::size_t>(i)].begin(), veex[static_cast<std::size_t>(i)].end(), 0.0);
    }

  // Intra-basin terms: the basin's share minus half of its pair energies.
  for (int i = 1; i <= nbas; ++i) {
    const auto u = static_cast<std::size_t>(i);
    // A share counts half of each pair the basin takes part in. A share of 5.0 with pair energies
    // 0.6 and 0.4 leaves 5.0 - 0.5 * 1.0 = 4.5 inside the basin.
    iqa.eecl[u][u] = qct.bas[u].veeco - 0.5 * off_diagonal_sum(veec, i, nbas);
    iqa.eexc[u][u] = qct.bas[u].veexc - 0.5 * off_diagonal_sum(veex, i, nbas);
  }

  if (g.okiqascaled && !g.okselect_domain && nbas > 0) {
    // A total energy of exactly zero stands for an unknown one; scaling to it would push the whole
    // molecular energy into the shares.
    if (std::fabs(g.total_energy) > 0.0) {
      scaled(g, nbas, qct, iqa, screen, report);
    } else {
      const std::string notice =
          " NOTE: no total energy is known (wavefunction file or energy: option): the IQA terms are not scaled.\n";
      screen.always(notice);
      report << notice;
    }
  }
  // Repeated here because scaled() raises veeco and veexc without touching vee.
  for (int i = 1; i <= nbas; ++i) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    b.vee = b.veeco + b.veexc;
  }
}

}  // namespace quorvin
