// Element repulsion values of "repulsive.txt".
#include "reactivity/repulsion.hpp"

#include <cmath>
#include <sstream>
#include <vector>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Largest file read: one short line per element; a larger file is no table of element values.
constexpr std::uint64_t max_table_bytes = std::uint64_t{1} << 20;
// Largest value of an element: the values are square roots of hartree times bohr, a few units for
// real elements; below 1e6 the pair terms of any two atoms stay finite.
constexpr double max_element_value = 1.0e6;

}  // namespace

double repulsion_table::lje(int z) const {
  const auto it = value.find(z);
  return it == value.end() ? 0.0 : it->second;
}

repulsion_table read_repulsion_table(const std::string& name) {
  repulsion_table table;
  std::string text;
  switch (read_input_file(name, text, max_table_bytes)) {
    case read_status::ok: break;
    case read_status::missing: return table;
    case read_status::not_regular: fail_input(not_regular_file_text(name), name);
    case read_status::too_large:
      fail_input(" ERROR: " + name + " holds more than " + fmt_i(static_cast<long long>(max_table_bytes), 0) +
                     " bytes: it is no table of element values\n",
                 name);
    case read_status::unreadable: fail_input(" ERROR: cannot read the file " + name + "\n", name);
  }
  std::istringstream in(text);
  list_reader reader(in);
  std::vector<std::string> items;
  for (;;) {
    items.assign(2, std::string());
    const bool complete = reader.read_items(2, items);
    if (!complete && reader.at_end()) {
      if (items[0].empty()) break;
      fail_input(" ERROR: " + name + ", line " + fmt_i(reader.line_number(), 0) + ": the atomic number " +
                     items[0] + " has no value\n",
                 name, reader.line_number(), items[0]);
    }
    const auto z = parse_int(items[0]);
    const auto e = parse_real(items[1]);
    if (!z || !e) {
      const std::string& bad = !z ? items[0] : items[1];
      fail_input(" ERROR: " + name + ", line " + fmt_i(reader.line_number(), 0) +
                     ": an atomic number and a value were expected, not \"" + bad + "\"\n",
                 name, reader.line_number(), bad);
    }
    if (!(std::fabs(*e) <= max_element_value))
      fail_input(" ERROR: " + name + ", line " + fmt_i(reader.line_number(), 0) + ": the value " + items[1] +
                     " of atomic number " + items[0] + " lies beyond" + fmt_es(max_element_value, 10, 2) + "\n",
                 name, reader.line_number(), items[1]);
    table.value[*z] = *e;
  }
  return table;
}

double lj(const repulsion_table& table, double dist, int za, int zb) {
  const double ea = table.lje(za);
  const double eb = table.lje(zb);
  return ea * eb / (dist + 1e-10);
}

}  // namespace quorvin
