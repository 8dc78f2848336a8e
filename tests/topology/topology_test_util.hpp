#pragma once
// Helpers of the critical-point and basin tests: a density run of a molecule of tests/data set up
// in process as the run driver sets it up (wavefunction, the box of a small grid, the per-field
// thresholds), the counts of a list by signature, distances, and the basin and cube files that
// runs write.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"

#include "driver/rules.hpp"
#include "grid/grid_build.hpp"
#include "state/run_state.hpp"
#include "support/test_support.hpp"

namespace quorvin::topology_test {

// tests/data/<name>/<name>.wfn (or .wfx) loaded quietly, density switches, the box of the
// "vlow" grid and the density defaults (threshold, distance, spurious filter).
inline void density_run(run_state& s, const std::string& name, bool wfx = false, int threads = 4) {
  test::load_molecule(s, name, wfx);
  general_record& g = s.general;
  g.okrho = true;
  g.nbproc = threads;
  s.wfn.sizegrid = "vlow";
  test::call_io io(g);
  make_grid(g, s.wfn, s.mgrid, io.screen(), io.memory());
  const field_defaults& d = default_thresholds(field_rho);
  g.thresh = d.thresh;
  g.cp_distance = d.cp_distance;
  s.qct.th_spurious = d.th_spurious;
  s.mgrid.filecp = name + "_cp.xyz";
  s.mgrid.filecpvmd = name + "_cp_vmd.xyz";
}

// Points of cp[0..] by signature: (3,-3), (3,-1), (3,+1), (3,+3).
inline std::array<int, 4> signature_counts(const std::vector<critical_points>& cp) {
  std::array<int, 4> n{};
  for (const critical_points& c : cp)
    if (c.sign == -3 || c.sign == -1 || c.sign == 1 || c.sign == 3) ++n[static_cast<std::size_t>((c.sign + 3) / 2)];
  return n;
}

inline double distance(const critical_points& c, const atom& a) {
  return std::sqrt((c.x - a.xat) * (c.x - a.xat) + (c.y - a.yat) * (c.y - a.yat) + (c.z - a.zat) * (c.z - a.zat));
}

// A basin file: the grid, the basin records (name, volume, attractor) and one code per node.
struct basin_file {
  std::array<std::int32_t, 3> n{};
  std::array<double, 3> lo{}, hi{};
  std::vector<std::string> names;  // index = code - 1
  std::vector<double> volumes;
  std::vector<std::array<double, 3>> attractors;
  std::vector<std::int16_t> codes;
  // Position of node p (bohr): the grid runs from the box minimum in steps of (max - min) / count.
  std::array<double, 3> position(std::size_t p) const {
    const std::size_t plane = static_cast<std::size_t>(n[1]) * static_cast<std::size_t>(n[2]);
    const std::size_t idx[3] = {p / plane, (p % plane) / static_cast<std::size_t>(n[2]), p % static_cast<std::size_t>(n[2])};
    std::array<double, 3> x{};
    for (int a = 0; a < 3; ++a) x[a] = lo[a] + static_cast<double>(idx[a]) * (hi[a] - lo[a]) / n[a];
    return x;
  }
};

inline basin_file read_basin_file(const std::string& name) {
  const std::string bytes = test::read_file(name);
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    records.push_back(bytes.substr(at + 4, static_cast<std::size_t>(n)));
    at += 8 + static_cast<std::size_t>(n);
  }
  basin_file f;
  if (records.size() < 4) return f;
  std::memcpy(f.n.data(), records[0].data(), 12);
  double box[6];
  std::memcpy(box, records[1].data(), 48);
  f.lo = {box[0], box[2], box[4]};
  f.hi = {box[1], box[3], box[5]};
  std::int32_t natoms = 0, nbas = 0;
  std::memcpy(&natoms, records[2].data(), 4);
  std::memcpy(&nbas, records[2].data() + 4, 4);
  for (int b = 0; b < nbas; ++b) {
    const std::string& r = records[static_cast<std::size_t>(3 + natoms + b)];
    f.names.push_back(std::string(trim(r.substr(4, 16))));
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    std::memcpy(v, r.data() + 20, 32);
    f.volumes.push_back(v[0]);
    f.attractors.push_back({v[1], v[2], v[3]});
  }
  const std::string& c = records.back();
  f.codes.resize(c.size() / 2);
  std::memcpy(f.codes.data(), c.data(), c.size());
  return f;
}

// A cube file: node positions from the header, atoms and values.
struct cube_file {
  std::array<double, 3> origin{};
  std::array<int, 3> n{};
  std::array<double, 3> step{};  // diagonal steps (the runs use orthogonal grids)
  std::vector<std::array<double, 3>> atoms;
  std::vector<double> values;
  double dv() const { return step[0] * step[1] * step[2]; }
  std::array<double, 3> position(std::size_t p) const {
    const std::size_t plane = static_cast<std::size_t>(n[1]) * n[2];
    const double i = static_cast<double>(p / plane), j = static_cast<double>((p % plane) / n[2]),
                 k = static_cast<double>(p % n[2]);
    return {origin[0] + i * step[0], origin[1] + j * step[1], origin[2] + k * step[2]};
  }
};

inline cube_file read_cube(const std::string& name) {
  const std::string text = test::read_file(name);
  cube_file c;
  std::size_t at = 0;
  auto next_line = [&] {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::vector<double> v;
    for (const std::string& item : list_items(std::string_view(text).substr(at, end - at)))
      v.push_back(parse_real(item).value_or(0.0));
    at = end + 1;
    return v;
  };
  next_line();
  next_line();
  const auto head = next_line();
  const int natoms = head.empty() ? 0 : static_cast<int>(head[0]);
  if (head.size() >= 4) c.origin = {head[1], head[2], head[3]};
  for (int a = 0; a < 3; ++a) {
    const auto axis = next_line();
    if (axis.size() < 4) return c;
    c.n[a] = static_cast<int>(axis[0]);
    c.step[a] = axis[static_cast<std::size_t>(1 + a)];
  }
  for (int a = 0; a < natoms; ++a) {
    const auto atom_line = next_line();
    if (atom_line.size() >= 5) c.atoms.push_back({atom_line[2], atom_line[3], atom_line[4]});
  }
  // The values: blank-separated tokens to the end of the file.
  const char* p = text.data() + std::min(at, text.size());
  const char* end = text.data() + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    const char* first = p;
    while (p < end && !(*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    double v = 0.0;
    if (first < p) c.values.push_back(parse_real_chars(first, p, v) ? v : 0.0);
  }
  return c;
}

}  // namespace quorvin::topology_test
