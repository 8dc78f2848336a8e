// Gaussian cube writer of the VASP conversion.
#include "grid/cube_writer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <system_error>

#include "grid/grid_text.hpp"
#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"

namespace quorvin {

// Formats the whole cube text in memory, then puts it on disk through a temporary file and a
// rename. The value count is compared with npxyz before anything is formatted, so a mismatch
// touches no file. The extremes, the messages and the line in print_results come after the rename,
// so they describe a file that is already in place.
void write_cube(const std::string& namefile, const general_record& g, const mgrid_record& m,
                std::span<const double> f, std::ostream* report) {
  const std::string name = grid_text::trim(namefile);
  if (static_cast<std::int64_t>(f.size()) != m.npxyz) {
    fail(" ERROR: cube file " + name + ": " + grid_text::int_text(static_cast<long long>(f.size())) +
         " values for " + grid_text::int_text(m.npxyz) + " grid nodes\n");
  }
  // A name longer than 80 characters is kept whole rather than cut to the field width.
  const std::string title = name.size() > 80 ? name : grid_text::fixed_width(name, 80);
  std::string text = " " + title + "\n Grid\n";
  // The smaller count keeps the atom number in the header equal to the atom lines written below
  // and keeps the index inside g.atoms.
  const int natoms = std::min<int>(g.natoms, static_cast<int>(g.atoms.size()));
  text += fmt_i(natoms, 5) + fmt_f(g.xorigin, 12, 6) + fmt_f(g.yorigin, 12, 6) + fmt_f(g.zorigin, 12, 6) + "\n";
  const int counts[3] = {m.npx, m.npy, m.npz};
  const std::array<double, 3>* axes[3] = {&m.sx, &m.sy, &m.sz};
  for (int a = 0; a < 3; ++a) {
    text += fmt_i(counts[a], 5) + fmt_f((*axes[a])[0], 12, 6) + fmt_f((*axes[a])[1], 12, 6) +
            fmt_f((*axes[a])[2], 12, 6) + "\n";
  }
  for (int i = 0; i < natoms; ++i) {
    const atom& at = g.atoms[i];
    text += fmt_i(at.z, 5) + fmt_f(static_cast<double>(at.z), 12, 5) + fmt_f(at.xat, 12, 5) +
            fmt_f(at.yat, 12, 5) + fmt_f(at.zat, 12, 5) + "\n";
  }
  // Room for 13 characters per value and one line end per six: 7 values take 91 characters and 2
  // line ends, and 94 are reserved.
  text.reserve(text.size() + f.size() * 13 + f.size() / 6 + 2);
  for (std::size_t n = 0; n < f.size(); ++n) {
    text += fmt_e(f[n], 13, 5, 1);
    // The second condition closes a partly filled last line; 12 values still get only two line
    // ends, as both conditions meet at n = 11.
    if (n % 6 == 5 || n + 1 == f.size()) text += '\n';
  }

  // Complete file or none: write a temporary file next to the target, then rename it.
  const std::filesystem::path target(name);
  std::filesystem::path temp = target;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing first flushes the buffer, so the stream state tested next also covers late write
    // errors.
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      fail(" ERROR: the cube file " + name + " cannot be written\n");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    fail(" ERROR: the cube file " + name + " cannot be written\n");
  }

  // Starting from the first value lets all-negative data report its true maximum; empty data
  // report 0 for both.
  double maxv = f.empty() ? 0.0 : f[0], minv = maxv;
  for (double v : f) {
    if (v > maxv) maxv = v;
    if (v < minv) minv = v;
  }
  const std::string written = " Written cube file: " + title + "\n";
  if (report) {
    *report << written << " maxvalue: " << fmt_f(maxv, 35, 5) << " minvalue:" << fmt_f(minv, 15, 5) << "\n";
  }
  if (g.noquiet) std::cout << written;
  std::ofstream manifest("print_results", std::ios::app);
  if (manifest) manifest << "  3D- grid in the cube file: " << name << "\n";
}

}  // namespace quorvin
