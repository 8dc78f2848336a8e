// Report section 6: the IQA energy decomposition (see iqa_section.hpp).
#include "iqa/iqa_section.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "iqa/basin_symmetry.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/block_matrix.hpp"
#include "report/report_file.hpp"

namespace quorvin {

namespace {

// A running total with three slots: everything listed, fragment A (or cross pairs), fragment B.
using slots = std::array<double, 3>;

// Returns a view and copies nothing, so the string must outlive the format call. That is why
// callers keep each label in a local variable first.
std::string_view sv(const std::string& s) { return s; }

}  // namespace

std::string iqa_section(const general_record& g, int nbas, const qct_record& qct, const iqa_qct_record& iqa) {
  // The basin tables have an unused element 0, hence size - 1. The shortest table sets the limit:
  // with nbas = 6 and an eexc of 5 rows, only basins 1 to 4 are printed.
  nbas = std::min({nbas, static_cast<int>(qct.bas.size()) - 1, static_cast<int>(iqa.vnn.size()) - 1,
                   static_cast<int>(iqa.eecl.size()) - 1, static_cast<int>(iqa.eexc.size()) - 1,
                   static_cast<int>(iqa.ven.size()) - 1});
  // An empty table gives -1 above. Clamped to 0, the section still prints its headings, with zero
  // sums.
  nbas = std::max(nbas, 0);
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  // Two different maps: `own` is negative for a basin with no nucleus at its attractor and serves
  // the VEN terms, while `near` serves only the fragment assignment.
  const std::vector<int> own = basin_nuclei(g, qct, nbas, g.atom_distance);
  const std::vector<int> near = nearest_nuclei(g, qct, nbas);
  auto B = [&](int i) -> const basin& { return qct.bas[static_cast<std::size_t>(i)]; };
  auto M = [](const std::vector<std::vector<double>>& m, int i, int j) {
    return m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  };
  // Attraction between the electrons of basin i and the nucleus of basin j (0 without one).
  auto ven = [&](int i, int j) {
    // The second argument is a basin code, translated here to the 0-based nucleus column of
    // iqa.ven. The result is not symmetric: ven(i, j) and ven(j, i) pair different electrons with
    // different nuclei.
    const int k = own[static_cast<std::size_t>(j)];
    return k < 0 ? 0.0 : iqa.ven[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
  };
  auto in_a = [&](int i) {
    const int k = near[static_cast<std::size_t>(i)];
    // A basin without a nearest nucleus answers false and is therefore counted in fragment B.
    return k >= 0 && g.atoms[static_cast<std::size_t>(k)].ma;
  };
  auto label = [&](int i) { return std::string(rtrim(B(i).name)); };

  std::string out;
  out += free_line("----------------------------------------------------");
  out += format(g.okrho ? "(t3,'INTERACTING QUANTUM ATOMS ANALYSIS (A.U.)')"
                        : "(t3,'INTERACTING QUANTUM DOMAINS ANALYSIS (A.U.)')",
                {});
  out += free_line("====================================================");

  // The molecule from the basin shares.
  double svnn = 0.0, sked = 0.0, sven = 0.0, sh = 0.0, sveeco = 0.0, sveexc = 0.0, svee = 0.0;
  // These sums take every basin, whereas the intra-basin table below leaves out those not kept, so
  // the two sets of totals need not cover the same basins.
  for (int i = 1; i <= nbas; ++i) {
    svnn += B(i).vnn;
    sked += B(i).ked;
    sven += B(i).ven;
    sh += B(i).h;
    sveeco += B(i).veeco;
    sveexc += B(i).veexc;
    svee += B(i).vee;
  }
  out += "\n";
  out += format("(' ENERGY DECOMPOSITION ')", {});
  out += format("('======================================')", {});
  out += format("('  Nuclear-Nuclear  VNN ',f20.8)", {svnn});
  out += format("('  Nuclear-Electron VEN ',f20.8)", {sven});
  out += format("('  Kinetic Energy   KE  ',f20.8)", {sked});
  out += format("('  Tot.One-Electron h   ',f20.8)", {sh});
  out += "\n";
  out += free_line("Note: The exchange-correlation functional is computed using " + std::string(rtrim(g.param_xc_iqa)));
  if (!g.oktwoelectron) out += free_line("WARNING. Two-electron integrals are disabled.");
  out += format("('  EE-Coulomb(J)        ',f20.8)", {sveeco});
  out += format("('  EE-XC                ',f20.8)", {sveexc});
  out += format("('  EE Tot.Two-Electron  ',f20.8)", {svee});
  out += "\n";
  // Each share already includes the basin's part of its interactions with the others, so a plain
  // sum over basins gives the molecule, to be compared with the file's total energy printed next.
  out += format("('  Tot.h + EE Tot.Two-Electron + VNN = ',f20.8)", {(sh + svee) + svnn});
  out += "\n";
  out += format("(' TOTAL ENERGY FROM WFN/WFX FILE   ',f20.8)", {g.total_energy});
  out += format("(' VIRIAL       FROM WFN/WFX FILE   ',f20.8)", {g.virial});
  out += format("('======================================')", {});
  out += "\n";

  // Intra-basin table.
  out += free_line("======= INTRA-BASIN ENERGIES =======================================");
  out += free_line("h  (total One-Electron) = KE + VEN");
  out += free_line("EE (total Two-Electron) = EECO(classical coulomb J) + E-XC (exchange-correlation)");
  out += free_line("IntraBasins = h + EE");
  out += "\n";
  out += format("('   Basin',2x,'    pop.         q.           KE         VEN          h    |     EECO       EE-XC                IntraBasins (Self)')", {});
  out += format("('        ',2x,' Population    Charge      Kinetic E.   Nucl.E  Tot.One-E. |Classical J    Exch.Corr     EE             ')", {});
  out += format("('-------------------------------------------------------------------------------------------------------------')", {});
  std::array<slots, 9> intra{};
  for (int i = 1; i <= nbas; ++i) {
    if (!B(i).keep) continue;
    // Here v is the attraction to the basin's own nucleus alone, so h is rebuilt as v + ke instead
    // of taken from the stored B(i).h. The charge is nuclear charge minus population: z = 8 and
    // pop = 9.1 give q = -1.1.
    const double pop = B(i).pop, q = static_cast<double>(B(i).z) - pop, ke = B(i).ked, v = ven(i, i), h = v + ke;
    const double eeco = M(iqa.eecl, i, i), eexc = M(iqa.eexc, i, i), ee = eeco + eexc, self = ee + h;
    // The order is fixed by the column headings and by the totals at the end, which read VEN as
    // intra[3], EECO as intra[5], EE-XC as intra[6] and the self energy as intra[8]. A new column
    // must go in all these places.
    const double row[9] = {pop, q, ke, v, h, eeco, eexc, ee, self};
    const std::string name = label(i);
    if (g.okrho)
      out += format("(i3,4x,a,9f12.5)", {static_cast<long long>(i), sv(name), row[0], row[1], row[2], row[3], row[4],
                                          row[5], row[6], row[7], row[8]});
    else
      out += format("(a,t9,9f12.5,i6)", {sv(name), row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7],
                                         row[8], static_cast<long long>(i)});
    // Slot 0 collects every kept basin and slots 1 and 2 split the same rows between MA and MB.
    // With fragments on, the two fragment lines therefore add up to SumIntra.
    const std::size_t frag = in_a(i) ? 1 : 2;
    for (std::size_t c = 0; c < 9; ++c) {
      intra[c][0] += row[c];
      if (g.okma) intra[c][frag] += row[c];
    }
  }
  // Picks one slot out of all nine columns, giving the values of one summary line in the order of
  // the table.
  auto nine = [&](const std::array<slots, 9>& t, std::size_t s) {
    std::vector<fmt_value> v;
    for (const slots& x : t) v.push_back(x[s]);
    return v;
  };
  out += "\n";
  {
    std::vector<fmt_value> v = {std::string_view("SumIntra")};
    for (const fmt_value& x : nine(intra, 0)) v.push_back(x);
    out += format("(a,t9,9f12.5)", v);
  }
  out += "\n";
  if (g.okma) {
    std::vector<fmt_value> a = {std::string_view("   MA.")}, b = {std::string_view("   MB.")};
    for (const fmt_value& x : nine(intra, 1)) a.push_back(x);
    for (const fmt_value& x : nine(intra, 2)) b.push_back(x);
    out += format("(a6,2x,9f12.5)", a);
    out += format("(a6,2x,9f12.5)", b);
  }
  out += free_line("====================================================================");

  // Inter-basin table.
  out += "\n";
  out += free_line("======= INTER-BASIN ENERGIES ========================================");
  out += free_line("EE (total Two-Electron) = EECO(classical coulomb J) + EE-X (exchange)");
  out += free_line("Tot.Coul (total coulomb contributions) = VNN + VEN + VEN + EECO");
  out += free_line("InterBasins =  Tot.Coul + EE-X");
  out += "\n";
  out += format(g.okrho ? "('   Basins A-B',2x,'      VNN         VEN        VNE        EECO      Tot.Coul       EE-X       EE         InterBasins')"
                        : "('   Basins A-B',2x,'            VNN         VEN        VNE        EECO      Tot.Coul       EE-X       EE         InterBasins')",
                {});
  // Slots: VNN, VEN, VNE, EECO, EE-X, EE, InterBasins.
  std::array<slots, 7> inter{};
  // Starting j at i + 1 takes each unordered pair once: three basins give 1-2, 1-3 and 2-3. Only
  // the upper triangle of vnn, eecl and eexc is read, and no factor 1/2 is applied.
  for (int i = 1; i <= nbas; ++i)
    for (int j = i + 1; j <= nbas; ++j) {
      // One kept basin is enough for the pair to be listed; it is dropped only when neither is
      // kept.
      if (!B(i).keep && !B(j).keep) continue;
      // v is the electrons of i with the nucleus of j, vne the electrons of j with the nucleus of
      // i. Both belong to the pair, and either is 0 when the basin in question has no nucleus.
      const double vnn = M(iqa.vnn, i, j), v = ven(i, j), vne = ven(j, i), eeco = M(iqa.eecl, i, j);
      // With vnn = 4, v = vne = -5, eeco = 5 and eex = -0.3, coul is -1, ee is 4.7 and the pair
      // energy is -1.3. EECO sits in both coul and ee, so adding those two would count it twice.
      const double coul = (vnn + v) + (eeco + vne), eex = M(iqa.eexc, i, j), ee = eeco + eex, all = coul + eex;
      if (g.okrho) {
        const std::string name = label(i) + "-" + label(j);
        out += format("(2i3,4x,a,8f12.5)", {static_cast<long long>(i), static_cast<long long>(j), sv(name), vnn, v, vne,
                                            eeco, coul, eex, ee, all});
      } else {
        std::string name = label(i) + "-" + pad_field(B(j).name, 16);
        // Fills or cuts the pair label to exactly 20 characters, so the numbers start in column
        // 21; a long label loses its tail.
        name.resize(20, ' ');
        out += format("(a20,8f12.5)", {sv(name), vnn, v, vne, eeco, coul, eex, ee, all});
      }
      // Tot.Coul is left out of the stored columns, so indices from 4 on are one lower than in the
      // printed row: EE-X is 4, EE is 5 and InterBasins is 6.
      const double row[7] = {vnn, v, vne, eeco, eex, ee, all};
      // Only pairs with one basin in each fragment count as cross pairs; they go to slot 1, and
      // slot 2 stays 0 in this table.
      const bool cross = g.okma && (in_a(i) != in_a(j));
      for (std::size_t c = 0; c < 7; ++c) {
        inter[c][0] += row[c];
        if (cross) inter[c][1] += row[c];
      }
    }
  // Puts Tot.Coul back in fifth place by adding the VNN, VEN, VNE and EECO totals, so a summary
  // line has the same eight columns as the pair rows.
  auto eight = [&](std::size_t s) {
    return std::vector<fmt_value>{inter[0][s], inter[1][s], inter[2][s], inter[3][s],
                                  (inter[0][s] + inter[1][s]) + (inter[2][s] + inter[3][s]),
                                  inter[4][s], inter[5][s], inter[6][s]};
  };
  out += "\n";
  {
    std::vector<fmt_value> v = {std::string_view("SumInter")};
    for (const fmt_value& x : eight(0)) v.push_back(x);
    // The tab stop of 21 matches the 20-character label of the rows written without okrho.
    out += format(g.okrho ? "(a,t14,9f12.5)" : "(a,t21,9f12.5)", v);
  }

  // Totals.
  out += "\n";
  // The own-nucleus attraction comes from the intra table; the cross attraction needs both VEN and
  // VNE, because each pair was visited in one order only.
  out += format("(a,f12.5)", {std::string_view("Total E-nuclei Energy VEN = SumIntra(VEN) + SumInter(VEN) + SumInter(VNE) = "),
                              (inter[1][0] + intra[3][0]) + inter[2][0]});
  if (g.okma) {
    std::vector<fmt_value> v = {std::string_view("MA-MB ")};
    for (const fmt_value& x : eight(1)) v.push_back(x);
    out += format("(8x,a5,9f12.5)", v);
  }
  // A plain sum is right because the diagonal holds a basin's self term and each pair was added
  // once: self terms 10 and 12 with a pair term of 3 give 25.
  out += format("(a,f12.5)", {std::string_view("Total Energy VEE Coulomb  = SumIntra(VEECO) + SumInter(VEECO) = "),
                              intra[5][0] + inter[3][0]});
  out += format("(a,f12.5)", {std::string_view("Total Energy VEE Exchange-Correlation = SumIntra(VEEXC) + SumInter(VEEX) = "),
                              intra[6][0] + inter[4][0]});
  out += format("(a,f12.5)", {std::string_view("Total Energy VEE Total    = SumIntra(VEE)  + SumInter(VEE)  = "),
                              (inter[3][0] + inter[4][0]) + (intra[5][0] + intra[6][0])});
  // VNN and kinetic energy are included here, through the pair energies and the self energies
  // respectively.
  out += format("(a,f12.5)", {std::string_view("Total Energy  Intra + Inter = "), intra[8][0] + inter[6][0]});
  out += "\n";

  if (g.okprint) {
    // Per-basin tables: every basin, kept or not.
    out += "\n\n\n";
    out += free_line("BASIN ONE-ELECTRON : Energies of basin A With Itself and other basins of the molecule.");
    out += format("(t3,'----------------------------------------------------------------------')", {});
    out += format("('   basin',2x,'    pop.         VNN          KE         VEN          h  ')", {});
    out += format("('        ',2x,' Population  Internuclear  Kinetic E.   Nucl.E  Total One-electron ')", {});
    out += format("('----------------------------------------------------------------------------')", {});
    // These rows print the shares stored in the basin, covering its interactions with the whole
    // molecule, so VEN and h differ from the own-nucleus values of the intra-basin table.
    for (int i = 1; i <= nbas; ++i) {
      const basin& b = B(i);
      const std::string name = label(i);
      out += format("(a,t9,5f12.5,i6)", {sv(name), b.pop, b.vnn, b.ked, b.ven, b.h, static_cast<long long>(i)});
    }
    out += "\n";
    out += free_line("BASIN TWO-ELECTRON : Energies of basin A With Itself and other basins of the molecule.");
    out += format("(t3,'-------------------------------------------------------------------')", {});
    out += format("('   basin',2x,'    VEECO      VEEXC  =     VEEX        VEECO   |  VEE = VEEC + VEEXC')", {});
    out += format("('        ',2x,'   Coulomb    Exch-Corr     Exch.       Corr.      Total Interaction ')", {});
    out += format("('-------------------------------------------------------------------')", {});
    for (int i = 1; i <= nbas; ++i) {
      const basin& b = B(i);
      const std::string name = label(i);
      out += format("(a,t9,5f12.5,i6)", {sv(name), b.veeco, b.veexc, b.veex, b.veec, b.vee, static_cast<long long>(i)});
    }
    out += "\n\n";
    out += free_line("TOTAL COULOMB : Vnn + VnE + VEEC of basin A With Itself and other basins of the molecule.");
    out += free_line("Etot = TOTAL COULOMB + KE + VEEXC");
    out += format("(//,t3,'------------------------------------------------------')", {});
    out += format("('   basin',2x,'Tot. Coulomb      KE        VEEXC       Etot')", {});
    out += format("('------------------------------------------------------')", {});
    for (int i = 1; i <= nbas; ++i) {
      const basin& b = B(i);
      const std::string name = label(i);
      // The last column is the sum of the three before it. For instance -80 Coulomb, 40 kinetic
      // and -5 exchange-correlation give -45.
      out += format("(a,t9,4f12.5,i6)", {sv(name), (b.vnn + b.ven) + b.veeco, b.ked, b.veexc,
                                         ((b.vnn + b.ven) + (b.veeco + b.ked)) + b.veexc, static_cast<long long>(i)});
    }
    out += "\n\n";

    // Interaction matrices: basins as rows; the nucleus matrix has the nuclei as columns.
    std::vector<std::string> basins(static_cast<std::size_t>(nbas) + 1), nuclei(static_cast<std::size_t>(natoms) + 1);
    // Labels are indexed from 1 like the matrices, leaving element 0 blank.
    for (int i = 1; i <= nbas; ++i) basins[static_cast<std::size_t>(i)] = B(i).name;
    // The running number keeps equal elements apart: a third atom named C becomes C3.
    for (int k = 1; k <= natoms; ++k)
      nuclei[static_cast<std::size_t>(k)] = std::string(trim(g.atoms[static_cast<std::size_t>(k - 1)].name)) + std::to_string(k);
    // `entry` is called with 1-based row and column. `equals` is only the length of the underline,
    // and `cols` must match the labels passed, since the nucleus matrix is not square.
    auto matrix = [&](const char* title, int equals, int cols, const std::vector<std::string>& col_labels,
                      const std::function<double(int, int)>& entry) {
      basin_matrix m(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(cols) + 1, 0.0));
      for (int i = 1; i <= nbas; ++i)
        for (int j = 1; j <= cols; ++j) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = entry(i, j);
      block_layout l;
      l.form = "1f14.5";
      l.usern1 = nbas;
      l.usern2 = cols;
      l.inncol = 5;
      l.formindex = "i8,1x,a,5x";
      out += format(title, {});
      out += free_line(std::string(static_cast<std::size_t>(equals), '='));
      out += free_line("");
      out += showmatgau(m, l, basins, col_labels);
    };
    // The diagonal is forced to 0 instead of being read, as a nucleus has no repulsion with
    // itself.
    matrix("(//,t3,'Nuclear-Nuclear - Coulomb Contributions (VNN(A,B) = ZA ZB / RAB)\"')", 59, nbas, basins,
           [&](int i, int j) { return i == j ? 0.0 : M(iqa.vnn, i, j); });
    // Columns count nuclei from 1 while iqa.ven stores them from 0, hence k - 1. This reads the
    // nuclei directly, without `own`, so a nucleus that no basin owns still has its column.
    matrix("(//,t3,'Nuclear-Electron - Coulomb Contributions (VEN(A, B) = -ZA \\int_B \\rho(r)/|RA-r| dr) ')", 59, natoms,
           nuclei, [&](int i, int k) { return iqa.ven[static_cast<std::size_t>(i)][static_cast<std::size_t>(k - 1)]; });
    matrix("(//,t3,'Total Two-Electron = VEE Coulomb + VEE XC = \\int_A drA \\int_B \\rho(rA) \\rho(rB) /(rA-rB| drB')", 101,
           nbas, basins, [&](int i, int j) { return M(iqa.eecl, i, j) + M(iqa.eexc, i, j); });
    // Only ven(i, j) enters, so the matrix is not symmetric in general, and an off-diagonal entry
    // is not the Tot.Coul of the pair table, which adds ven(j, i) as well.
    matrix("(//,t3,'Total Coulomb (One VNN + VEN + Two-electron VEEC)')", 59, nbas, basins,
           [&](int i, int j) { return ((i == j ? 0.0 : M(iqa.vnn, i, j)) + ven(i, j)) + M(iqa.eecl, i, j); });
    matrix("(//,t3,'Two-Electron - Coulomb Contributions ')", 59, nbas, basins,
           [&](int i, int j) { return M(iqa.eecl, i, j); });
    matrix("(//,t3,'Two-Electron - Exchange-Correlation Contributions ')", 59, nbas, basins,
           [&](int i, int j) { return M(iqa.eexc, i, j); });
  }
  out += "\n\n";
  return out;
}

}  // namespace quorvin
