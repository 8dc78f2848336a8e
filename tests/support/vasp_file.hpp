#pragma once
// A small VASP 5 CHGCAR/ELFCAR written by the tests: every part of the layout can be changed to
// make skewed cells, other species, Cartesian positions or malformed files.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvin::test {

// A VASP 5 file: lattice vectors in Angstrom (times `scale`), species, counts, positions and the
// grid values v(i, j, k) written x fastest, `per_line` values per line.
struct vasp_file {
  std::string scale = "1.0";
  std::array<double, 3> l[3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  std::string species = "Na Cl";
  std::string counts = "1 1";
  std::string mode = "Direct";
  std::vector<std::array<double, 3>> positions = {{0, 0, 0}, {0.5, 0.5, 0.5}};
  int n[3] = {4, 5, 6};
  std::string grid_line;  // the grid-count line when it is not the one of n
  int per_line = 5;
  int drop_values = 0;
  std::string tail = "augmentation occupancies 1 2\n 0.1 0.2\n";
  static double value(int i, int j, int k) { return 1.0 + i + 10.0 * j + 100.0 * k - 50.0; }

  std::string text() const {
    char buf[200];
    std::string s = "test cell\n" + scale + "\n";
    for (const auto& v : l) {
      std::snprintf(buf, sizeof buf, "%14.8f%14.8f%14.8f\n", v[0], v[1], v[2]);
      s += buf;
    }
    s += "   " + species + "\n   " + counts + "\n" + mode + "\n";
    for (const auto& p : positions) {
      std::snprintf(buf, sizeof buf, "%10.6f%10.6f%10.6f\n", p[0], p[1], p[2]);
      s += buf;
    }
    std::snprintf(buf, sizeof buf, " \n%5d%5d%5d\n", n[0], n[1], n[2]);
    s += grid_line.empty() ? std::string(buf) : " \n" + grid_line + "\n";
    int count = 0;
    const int total = n[0] * n[1] * n[2] - drop_values;
    for (int k = 0; k < n[2]; ++k)
      for (int j = 0; j < n[1]; ++j)
        for (int i = 0; i < n[0]; ++i) {
          if (count == total) break;
          std::snprintf(buf, sizeof buf, " %.11E", value(i, j, k));
          s += buf;
          if (++count % per_line == 0) s += "\n";
        }
    return s + (count % per_line == 0 ? "" : "\n") + tail;
  }
};

}  // namespace quorvin::test
