// Report sections 1 and 2: distributed electrostatic moments of the basins.
#include "report/moments_section.hpp"

#include <array>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "report/report_file.hpp"
#include "report/section_rows.hpp"

namespace quorvin {

namespace {

// Rows "(i3,1x,a16,n(f10.3))" of the kept basins with `count` moments from index `first` and
// the norm, and the "sum" line of those moments.
template <class Norm>
std::string moment_rows(int nbas, const qct_record& q, int first, int count, const char* row_layout,
                        const char* sum_layout, Norm&& norm) {
  // The row callback adds to these sums while the table is being formatted, so the rows have to be
  // built before the sum line is. Nine slots suit the calls with three and six moments; a `count`
  // above nine would write past the array.
  std::array<double, 9> sums{};
  std::string out = kept_basin_rows(q, nbas, layout(row_layout), [&](int i, std::vector<fmt_value>& items) {
    const basin& b = q.bas[static_cast<std::size_t>(i)];
    for (int k = 0; k < count; ++k) {
      // With `first` 1 and `count` 3 this reads m[1] to m[3]; with 4 and 6 it reads m[4] to m[9].
      // The order of the items must match both the column headings and the row layout.
      items.emplace_back(b.m[static_cast<std::size_t>(first + k)]);
      sums[static_cast<std::size_t>(k)] += b.m[static_cast<std::size_t>(first + k)];
    }
    // The norm goes last, under its own heading, and is not added to `sums`.
    items.emplace_back(norm(b));
  });
  std::vector<fmt_value> total;
  // The total therefore has one value fewer than a row has numbers: 3(f10.3) in the sum layout
  // against 4(f10.3) in the row layout for the first moments.
  for (int k = 0; k < count; ++k) total.emplace_back(sums[static_cast<std::size_t>(k)]);
  return out + format(sum_layout, total) + "\n";
}

}  // namespace

std::string first_moments_section(const general_record& g, int nbas, const qct_record& q) {
  std::string out = "\n" + free_line("========================== Distributed Electrostatic Moments ========================");
  out += format("(t3,a25)", {std::string_view("First Moments (au).      ")});
  out += format("(//,t4,'basin',t20,4(a10))",
                {std::string_view("X."), std::string_view("Y."), std::string_view("Z."), std::string_view(" |M1|")});
  out += moment_rows(nbas, q, 1, 3, "(i3,1x,a16,4(f10.3))", "(//,t4,'sum',t21,3(f10.3))",
                     [](const basin& b) { return b.m1_norm; });
  if (!g.okselect_domain && !g.okelfx) {
    out += free_line("Dipole moment (Debye).");
    out += format("(//,3x,'Comp.',13x,'µx.',6x,'µy.',7x,'µz.')", {});
    // The stored components are scaled by `debye` just for printing. The heading above is made of
    // literals alone, hence its empty item list.
    out += format("(14x,f10.4,1x,f9.4,1x,f9.3)", {g.dipolex * debye, g.dipoley * debye, g.dipolez * debye});
    out += format("(//,'Molecular Dipole Moment',f12.3,' D',/)", {g.norm_dipole * debye});
  }
  return out;
}

std::string second_moments_section(int nbas, const qct_record& q) {
  std::string out = format("(t3,a25)", {std::string_view("Second Moments (au).      ")});
  out += format("(//,t4,'basin',t20,7(a10))",
                {std::string_view("XX."), std::string_view("YY."), std::string_view("ZZ."), std::string_view("XY."),
                 std::string_view("XZ."), std::string_view("YZ."), std::string_view(" |M2|")});
  // Indices 4 to 9 must hold the components in the order of the headings, XX, YY, ZZ, XY, XZ, YZ.
  return out + moment_rows(nbas, q, 4, 6, "(i3,1x,a16,7(f10.3))", "(//,t4,'sum',t21,6(f10.3))",
                           [](const basin& b) { return b.m2_norm; });
}

}  // namespace quorvin
