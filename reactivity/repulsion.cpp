// Element repulsion values of "repulsive.txt".
#include "reactivity/repulsion.hpp"

#include <filesystem>
#include <fstream>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"

namespace quorvin {

double repulsion_table::lje(int z) const {
  const auto it = value.find(z);
  return it == value.end() ? 0.0 : it->second;
}

repulsion_table read_repulsion_table(const std::string& name) {
  repulsion_table table;
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) return table;
  std::ifstream in(name);
  if (!in) fail_input(" ERROR: cannot read the file " + name + "\n", name);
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
    table.value[*z] = *e;
  }
  if (in.bad()) fail_input(" ERROR: cannot read the file " + name + "\n", name);
  return table;
}

double lj(const repulsion_table& table, double dist, int za, int zb) {
  const double ea = table.lje(za);
  const double eb = table.lje(zb);
  return ea * eb / (dist + 1e-10);
}

}  // namespace quorvin
