// Attractor list of the basin assignment: the critical-point list read back, chemical labels and
// synaptic codes from the nuclei, and the optional ".syn" codes.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <utility>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/sorting.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "topology/assignment.hpp"

namespace quorvin {

namespace {

constexpr double angstrom_to_bohr = 1.8897266635103194;  // 1 / 0.52917706
constexpr double valence_distance2 = 0.8464000307083133;  // 0.92 bohr squared, single precision
constexpr double core_distance2 = 0.06250000000000001;    // 0.25 bohr squared
constexpr double label_tie = 1e-6;                         // bohr
constexpr const char* syn_file = ".syn";

// Largest critical-point list and ".syn" file read: a few lines per attractor of at most 32767
// basins take far less; a larger file is refused before it is loaded.
constexpr std::uint64_t max_list_bytes = std::uint64_t{64} << 20;

std::string atom_tag(const atom& a, int index) { return std::string(trim(a.name)) + std::to_string(index + 1); }

// Synaptic codes of a ".syn" file (its text) replace those of attractors 1..count; count
// becomes nbas.
void read_syn(const std::string& text, mgrid_record& m, qct_record& q, report_file& report, console& screen) {
  std::istringstream in(text);
  list_reader r(in);
  std::vector<long long> v;
  const std::string bad = " .syn file does not correctly formatted.\n";
  if (!r.read_ints(1, v)) fail_input(bad, syn_file, r.line_number(), r.bad_item());
  const long long count = v[0];
  if (count < 0) fail_input(bad, syn_file, r.line_number(), std::to_string(count));
  if (count > m.nbas)
    fail_input(" ERROR: the file .syn gives synaptic codes for " + std::to_string(count) + " basins, but only " +
                   std::to_string(m.nbas) + " attractors were kept from " + m.filecp + "\n",
               syn_file, r.line_number());
  if (count > 0 && !r.read_ints(static_cast<std::size_t>(count), v)) {
    if (r.at_end())
      fail_input(" ERROR: the file .syn ends before its " + std::to_string(count) + " synaptic codes.\n", syn_file,
                 r.line_number());
    fail_input(bad, syn_file, r.line_number(), r.bad_item());
  }
  m.nbas = static_cast<int>(count);
  for (int b = 1; b <= m.nbas; ++b) q.attractor[static_cast<std::size_t>(b)].synaptic = static_cast<int>(v[static_cast<std::size_t>(b - 1)]);
  say_and_report(screen, report, " Synaptic codes of " + std::to_string(count) + " basins read from file .syn\n");
}

}  // namespace

attractor_label label_attractor(const general_record& g, const std::array<double, 3>& p) {
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  attractor_label out{"V", 3};
  if (natoms < 1) return out;
  std::vector<double> dist(static_cast<std::size_t>(natoms));
  std::vector<int> order(static_cast<std::size_t>(natoms));
  auto d2 = [&](const atom& a) {
    const double dx = p[0] - a.xat, dy = p[1] - a.yat, dz = p[2] - a.zat;
    return dx * dx + dy * dy + dz * dz;
  };
  for (int a = 0; a < natoms; ++a) {
    dist[static_cast<std::size_t>(a)] = std::sqrt(d2(g.atoms[static_cast<std::size_t>(a)]));
    order[static_cast<std::size_t>(a)] = a;
  }
  onedmergesort(dist, order, 0, natoms);
  // A point halfway between two nuclei (a symmetric bond, within what the list file's digits
  // hold) names the lower-numbered nucleus first, whatever the rounding of its position.
  if (natoms > 1 && dist[1] - dist[0] <= label_tie && order[1] < order[0]) std::swap(order[0], order[1]);
  const int n1 = order[0];
  const atom& a1 = g.atoms[static_cast<std::size_t>(n1)];
  if (natoms == 1) {
    // One nucleus: a one-atom valence basin (hydrogen keeps its own code).
    out = {"V(" + atom_tag(a1, n1) + ")", a1.z == 1 ? 2 : 1};
  } else {
    const int n2 = order[1];
    const atom& a2 = g.atoms[static_cast<std::size_t>(n2)];
    out = {"V(" + atom_tag(a1, n1) + "," + atom_tag(a2, n2) + ")", 3};
    if (a1.z == 1) {
      out.synaptic = 2;
    } else {
      // The weighted point lies nearer to the lighter nucleus.
      const double zs = static_cast<double>(a1.z + a2.z);
      const double w1 = zs != 0.0 ? a2.z / zs : 0.5, w2 = zs != 0.0 ? a1.z / zs : 0.5;
      const double px = w1 * a1.xat + w2 * a2.xat - p[0], py = w1 * a1.yat + w2 * a2.yat - p[1],
                   pz = w1 * a1.zat + w2 * a2.zat - p[2];
      if (px * px + py * py + pz * pz > valence_distance2) out = {"V(" + atom_tag(a1, n1) + ")", 1};
    }
  }
  for (int j = 0; j < natoms; ++j) {
    const atom& aj = g.atoms[static_cast<std::size_t>(j)];
    if (d2(aj) <= core_distance2 && aj.z != 1)
      out = {"C(" + std::string(trim(aj.name)) + std::to_string(n1 + 1) + ")", 5};
  }
  if (out.name.size() > 16) out.name.resize(16);
  return out;
}

void read_attractor(const general_record& g, bool oktd, mgrid_record& m, qct_record& q, report_file& report,
                    console& screen) {
  const std::string& name = m.filecp;
  std::string text;
  switch (read_input_file(name, text, max_list_bytes)) {
    case read_status::ok: break;
    case read_status::not_regular: fail_input(not_regular_file_text(name), name);
    case read_status::too_large: fail_input(" ERROR BAD FORMAT IN FILE:" + pad_field(name) + "\n", name);
    default: fail_input(" ERROR. CRITICAL POINTS FILE: " + name + " NOT FOUND.\n", name);
  }
  std::istringstream in(text);
  list_reader r(in);
  auto bad = [&](const std::string& token) {
    fail_input(" ERROR BAD FORMAT IN FILE:" + pad_field(name) + "\n", name, r.line_number(), token);
  };
  std::vector<long long> count;
  if (!r.read_ints(1, count)) bad(r.bad_item());
  if (count[0] < 0) bad(std::to_string(count[0]));
  std::vector<std::string> items;
  if (count[0] > 0 && !r.read_items(0, items)) bad("");

  const basin_grid grid(g, m);
  const double t = oktd ? -1.0 : q.th_spurious;
  std::vector<critical_points> kept;
  for (long long e = 0; e < count[0]; ++e) {
    items.assign(6, std::string());
    if (!r.read_items(6, items)) bad("");
    critical_points c;
    const auto x = parse_real(items[1]), y = parse_real(items[2]), z = parse_real(items[3]);
    const auto sym = parse_int(items[4]);
    const auto f = parse_real(items[5]);
    if (!x) bad(items[1]);
    if (!y) bad(items[2]);
    if (!z) bad(items[3]);
    if (!sym || *sym < -1000000 || *sym > 1000000) bad(items[4]);
    if (!f) bad(items[5]);
    if (!g.if_pseudo && std::fabs(*f) <= t) continue;
    if (trim(items[0]) == "GH") continue;
    c.name = std::string(trim(items[0].substr(0, 12)));
    c.x = *x * angstrom_to_bohr;
    c.y = *y * angstrom_to_bohr;
    c.z = *z * angstrom_to_bohr;
    c.sym = static_cast<int>(*sym);
    c.f = *f;
    // An attractor must map to a node of the grid (a periodic cell wraps it).
    const auto fr = grid.fractional({c.x, c.y, c.z});
    const bool inside = grid.periodic || (fr[0] > -0.5 && fr[0] < grid.npx - 0.5 && fr[1] > -0.5 &&
                                          fr[1] < grid.npy - 0.5 && fr[2] > -0.5 && fr[2] < grid.npz - 0.5);
    if (!inside)
      fail_input(" ERROR: attractor " + std::to_string(kept.size() + 1) + " of " + name +
                     " lies outside the grid box.\n",
                 name, r.line_number());
    kept.push_back(c);
  }
  const std::string line = format("(\" CP coordinates read from file: \",1x,a90)", {pad_field(name)});
  report << line << "\n";
  screen.say(line);

  m.nbas = static_cast<int>(kept.size());
  if (q.attractor.size() < kept.size() + 1) q.attractor.resize(kept.size() + 1);
  q.attractor[0].synaptic = 0;
  for (std::size_t b = 0; b < kept.size(); ++b) {
    critical_points& a = q.attractor[b + 1];
    a.name = kept[b].name;
    a.x = kept[b].x;
    a.y = kept[b].y;
    a.z = kept[b].z;
    a.sym = kept[b].sym;
    a.f = kept[b].f;
    const attractor_label l = label_attractor(g, {a.x, a.y, a.z});
    a.name = l.name;
    a.synaptic = l.synaptic;
  }
  // The ".syn" file is optional; present, it must be a regular file holding the codes.
  switch (read_input_file(syn_file, text, max_list_bytes)) {
    case read_status::ok: read_syn(text, m, q, report, screen); break;
    case read_status::missing: break;
    case read_status::not_regular: fail_input(not_regular_file_text(syn_file), syn_file);
    case read_status::too_large: fail_input(" .syn file does not correctly formatted.\n", syn_file);
    case read_status::unreadable: fail_input(" ERROR: cannot read the file .syn\n", syn_file);
  }
  screen.say("\n ****************************\n" + fmt_i(m.nbas, 4) + "  basins found.\n ****************************\n");
}

}  // namespace quorvin
