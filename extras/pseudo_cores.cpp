// Built-in core densities of pseudopotential atoms.
#include "extras/pseudo_cores.hpp"

#include <string>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// No function of the table at this exponent (no coefficient of the tables is zero).
constexpr float absent = 0.0f;

// The five tables share one descending sequence of exponents (each about 1.958 times the next).
// Row: exponent, then the coefficient of the 2-, 10-, 28-, 46- and 60-electron tables.
constexpr float core_rows[30][6] = {
    {87324984.0f, absent, absent, absent, 125511.76f, 249971.45f},
    {44595664.0f, absent, absent, 2176.3582f, -82471.336f, 3553667.0f},
    {22774390.0f, absent, absent, 212859.4f, 1049564.6f, -4105307.8f},
    {11630566.0f, absent, absent, -389485.34f, -1725200.6f, 5401912.5f},
    {5939569.5f, absent, absent, 424165.88f, 1914557.5f, -3215377.8f},
    {3033256.0f, absent, 1021.38153f, -329496.8f, -1441066.6f, 3032120.5f},
    {1549041.9f, absent, 10649.3125f, 238583.98f, 1081784.4f, -1248703.5f},
    {791074.3f, 18.146181f, -21585.127f, -145390.52f, -629759.06f, 1355050.6f},
    {403990.72f, 51.63484f, 23921.572f, 98828.15f, 456809.8f, -309728.75f},
    {206312.48f, -17.991255f, -19003.176f, -43079.96f, -219213.47f, 597190.7f},
    {105360.93f, 38.98473f, 13717.83f, 27462.033f, 188279.11f, -8873.72f},
    {53806.37f, 13.128768f, -8493.796f, -9584.299f, -62274.574f, 297339.34f},
    {27478.17f, 23.76184f, 5740.171f, 17611.805f, 86784.99f, 90088.836f},
    {14032.723f, 28.108732f, -3009.762f, -2588.4028f, -5572.76f, 115127.56f},
    {7166.3174f, 30.567244f, 2453.0166f, 10241.33f, 45224.105f, 37584.305f},
    {3659.7393f, 42.395233f, -867.5955f, 4042.003f, 8371.45f, 41266.598f},
    {1868.9783f, 51.57467f, 1395.5682f, 6899.63f, 16352.426f, -5035.7744f},
    {954.46136f, 68.55107f, 110.2342f, 2852.9885f, -959.492f, 65.12473f},
    {487.43024f, 83.33901f, 913.66296f, 1662.8501f, 754.8619f, 7575.034f},
    {248.92389f, 94.74493f, 276.15808f, -295.11447f, 497.34033f, 3329.5918f},
    {127.121994f, 88.23646f, 252.3099f, -10.377331f, 2248.33f, -522.08f},
    {64.91944f, 59.21062f, -43.977417f, 622.42444f, -562.5258f, 1179.332f},
    {33.15346f, 21.226776f, 12.318357f, 21.973099f, 118.11111f, 67.19293f},
    {16.931015f, 2.544915f, 27.207512f, -22.325668f, 343.9702f, absent},
    {8.646436f, 0.03892261f, 21.575016f, 33.428368f, -106.3764f, 97.68613f},
    {4.415615f, 0.0005459712f, 1.9504013f, 18.742357f, 31.572277f, 25.658247f},
    {2.2549937f, absent, 0.052222148f, 1.2720138f, 6.492182f, 0.22339122f},
    {1.1515942f, absent, -0.0013036719f, 0.055417143f, 0.80213416f, absent},
    {0.58810323f, absent, 0.0001341606f, -0.0017746817f, -0.041833825f, absent},
    {0.30033618f, absent, absent, 0.00016626735f, 0.0041659055f, absent},
};

// Column t + 1 of core_rows belongs to entry t of core_table_counts, so the order of the counts
// and of the columns must change together.
std::vector<core_density_table> build_tables() {
  std::vector<core_density_table> tables;
  for (std::size_t t = 0; t < core_table_counts.size(); ++t) {
    core_density_table table;
    table.electrons = core_table_counts[t];
    for (const auto& row : core_rows) {
      // The exact comparison works because `absent` is the very constant stored in the rows.
      // Skipping the whole pair keeps exponents and coefficients parallel; the 2-electron table
      // ends up with 19 terms, from 791074.3 down to 4.415615.
      if (row[t + 1] == absent) continue;
      table.exponents.push_back(static_cast<double>(row[0]));
      table.coefficients.push_back(static_cast<double>(row[t + 1]));
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

// Also accepts an index outside the atom list, for which the name is left out. Indices count from
// 0 but are shown from 1, so index 2 reads "atom 3".
std::string atom_text(const general_record& g, int index) {
  const bool known = index >= 0 && index < static_cast<int>(g.atoms.size());
  return "atom " + fmt_i(index + 1, 0) + (known ? " (" + std::string(trim(g.atoms[index].name)) + ")" : "");
}

// The table count used for one entry, or the run ends.
int checked_count(const general_record& g, int requested, int index, int z) {
  int count = requested;
  if (count == 0) {
    // Each value this can return has a table, so only a count given by the user needs the lookup
    // below.
    count = core_count_of_element(z);
  } else if (core_table(count) == nullptr) {
    fail(" ERROR: pseudo: no built-in core density holds " + fmt_i(requested, 0) + " electrons (" +
         atom_text(g, index) + "): give 2, 10, 28, 46 or 60, or 0 for the core of the element\n");
  }
  // Equality is refused as well, so at least one electron must remain outside the core: sodium
  // (11) accepts 10, while helium (2) refuses 2. Hydrogen with count 0 gets 2 from the element
  // rule and is refused here.
  if (count >= z) {
    fail(" ERROR: pseudo: the " + fmt_i(count, 0) + "-electron core density does not fit " +
         atom_text(g, index) + ", atomic number " + fmt_i(z, 0) + "\n");
  }
  return count;
}

}  // namespace

const core_density_table* core_table(int electrons) {
  // Built once, on the first call, and const from then on, so the returned pointers stay valid and
  // callers may keep them.
  static const std::vector<core_density_table> tables = build_tables();
  for (const core_density_table& t : tables)
    if (t.electrons == electrons) return &t;
  return nullptr;
}

int core_count_of_element(int z) {
  if (z >= 1 && z <= 12) return 2;
  if (z >= 13 && z <= 36) return 10;
  if (z >= 37 && z <= 54) return 28;
  if (z >= 55 && z <= 71) return 46;
  // Also reached for z below 1; checked_count then refuses the entry, because 60 is not below z.
  return 60;
}

void pseudo_parameters(general_record& general, wfn_record& wfn, pseudo_atoms& list, console& screen,
                       report_file& report) {
  // Any one of the three marks an existing core density. After a run that added electrons, a
  // second call stops here too, so no core is counted twice.
  if (wfn.ngto_edf > 0 || !wfn.gto_edf.empty() || general.ncore != 0) return;

  // Every entry is checked before anything changes.
  const std::size_t n = list.size();
  // The resolved counts wait here instead of going straight into list.pcore; a bad later entry
  // then ends the run with the list still as given.
  std::vector<int> counts(n);
  for (std::size_t j = 0; j < n; ++j) {
    const int index = list.icore[j];
    // The index must be below both natoms and the real size of the vector, since either may be the
    // smaller.
    if (index < 0 || index >= general.natoms || index >= static_cast<int>(general.atoms.size()))
      fail(" ERROR: pseudo: atom " + fmt_i(index + 1, 0) + " is not in the molecule\n");
    counts[j] = checked_count(general, list.pcore[j], index, list.zcore[j]);
  }

  const std::string notice = " Augmented core density detected.\n";
  screen.always(notice);
  report.write(notice);

  std::vector<cgto> prims;
  std::vector<double> coefficients;
  int electrons = 0;
  for (std::size_t j = 0; j < n; ++j) {
    // The pointer cannot be null: checked_count let through only counts that have a table.
    const core_density_table& t = *core_table(counts[j]);
    for (std::size_t k = 0; k < t.exponents.size(); ++k) {
      cgto p;
      p.alfa = t.exponents[k];
      // Ties the function to its atom by the 0-based index, so its centre is looked up and not
      // copied here.
      p.icent = list.icore[j];
      p.itype = 1;
      prims.push_back(p);
      coefficients.push_back(t.coefficients[k]);
    }
    // Replaces a 0 by the count chosen for the element, so the list afterwards shows what was
    // used.
    list.pcore[j] = counts[j];
    electrons += counts[j];
  }
  // The size must be taken before the move on the next line empties prims.
  wfn.ngto_edf = static_cast<int>(prims.size());
  wfn.gto_edf = std::move(prims);
  // Coefficient i belongs to primitive i of gto_edf. The real, imaginary and complex arrays all
  // get this same length, and the expansion is real, so the imaginary parts are zero.
  wfn.mo_edf.cre = coefficients;
  wfn.mo_edf.cim.assign(coefficients.size(), 0.0);
  wfn.mo_edf.creim.assign(coefficients.size(), cplx{});
  for (std::size_t i = 0; i < coefficients.size(); ++i) wfn.mo_edf.creim[i] = cplx(coefficients[i], 0.0);
  // Sum over all listed atoms: one atom with 10 and one with 28 give 38.
  general.ncore = electrons;
}

}  // namespace quorvin
