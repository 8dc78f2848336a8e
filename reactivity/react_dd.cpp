// The condensed-site path mode (react_dd:).
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "extras/progress.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "reactivity/iep.hpp"
#include "reactivity/path_input.hpp"
#include "reactivity/two_fragment.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

// Largest condensed value of a site (dual-descriptor values are of order one): products of two
// of them over a distance stay finite.
constexpr double max_site_value = 1.0e6;

// One condensed site: position and value.
struct site {
  double x = 0.0, y = 0.0, z = 0.0, q = 0.0;
};

// The sites of one fragment in one structure, one group each: label (20 characters), x, y, z,
// q. `items` keeps each site's texts from the structure before, for the values a group leaves out.
void read_sites(path_reader& in, std::vector<std::vector<std::string>>& items, std::vector<site>& sites,
                const std::string& what) {
  // The size of sites, set by the caller, decides how many groups are read, and an empty list
  // reads nothing. Each site is stored only after all four of its numbers have passed.
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const std::string name = "site " + fmt_i(static_cast<long long>(i) + 1, 0) + " of " + what;
    in.items(5, items[i], "the label, x, y, z and value of " + name);
    double v[4];
    for (int k = 0; k < 4; ++k) {
      // Text 0 is the label, so number k stands at text k + 1: x, y and z at 1 to 3, the condensed
      // value at 4.
      const std::string& t = items[i][static_cast<std::size_t>(k) + 1];
      const auto r = parse_real(t);
      if (!r) in.refuse("the value \"" + t + "\" of " + name + " is not a number", t);
      // The test is negated so that a NaN, for which every comparison is false, is refused
      // together with values that are too large.
      if (!(std::fabs(*r) <= (k < 3 ? max_nuclear_coordinate : max_site_value)))
        in.refuse("the value " + t + " of " + name + " is out of range", t);
      v[k] = *r;
    }
    sites[i] = {v[0], v[1], v[2], v[3]};
  }
}

}  // namespace

// Reads the file strictly front to back: counts, atoms, coordinates, site counts, structures,
// energies. The output files are written only after the last group has been read, so an input
// refused on the way leaves none of them behind.
site_path reactdd_path(general_record& general, wfn_record& wfn, supermolecule_record& sm, console& screen) {
  const double start = omp_get_wtime();
  general.oendgrid0 = start;
  const std::string file = sm.filereact;
  const path_names names = path_output_names(file, general.outfile);
  check_path_outputs(names, {file});

  path_reader in(file, " ERROR: cannot open the condensed-site file " + file + "\n");
  path_header h = read_path_counts(in, false);
  check_path_memory(in, h.natoms, 0, 0, 1);
  wfn.nmol = h.nmol;
  wfn.ngto = wfn.ngto_max = h.ngto;
  screen.always(path_count_lines(h));
  // The report text needs only the counts, so it is built here and held until the writing step at
  // the end.
  const std::string report = path_count_report(h);

  read_path_atoms(in, h);
  fill_path_atoms(h, general);
  const auto a = static_cast<std::size_t>(h.natoms);
  std::vector<double> coordinate(a, 0.0);
  // The file lists coordinates by axis, all x first, then all y, then all z, so one buffer serves
  // three passes. general.atoms must already hold natoms entries, hence fill_path_atoms comes
  // before this loop.
  for (const char axis : {'x', 'y', 'z'}) {
    const std::string what = std::string("the ") + axis + " coordinates of the atoms";
    in.reals(a, coordinate, what, max_nuclear_coordinate);
    in.skip_line("the line after " + what);
    for (std::size_t i = 0; i < a; ++i) {
      atom& at = general.atoms[i];
      (axis == 'x' ? at.xat : axis == 'y' ? at.yat : at.zat) = coordinate[i];
    }
  }
  const std::vector<int> nbas = in.ints(2, "the numbers of sites of fragments A and B (two integers)");
  const auto nb = static_cast<std::size_t>(h.nbstructure);
  // Each structure: the line of its three values and one line per site; then the energies. The
  // sites are read (and their tables sized) only when there is a structure.
  const long long na = nb == 0 ? 0 : std::max(nbas[0], 0), nsb = nb == 0 ? 0 : std::max(nbas[1], 0);
  // The line count is checked before the site tables are sized from numbers the file itself
  // supplies, and is computed in double so that huge counts cannot overflow. For 10 structures
  // with 3 and 2 sites it is 10 * (1 + 5) + 1 = 61, the last one being for the energies.
  in.need_lines(static_cast<double>(nb) * (1.0 + static_cast<double>(na + nsb)) + 1.0, h.nbstructure, "its structures");
  std::vector<site> sa(static_cast<std::size_t>(na)), sb(static_cast<std::size_t>(nsb));
  // These texts live outside the structure loop because read_sites falls back on them for values
  // that a later structure omits.
  std::vector<std::vector<std::string>> items_a(sa.size()), items_b(sb.size());

  site_path path;
  path.iep.assign(nb, 0.0);
  std::vector<double> ignored;
  for (std::size_t s = 0; s < nb; ++s) {
    const std::string structure = "structure " + fmt_i(static_cast<long long>(s) + 1, 0);
    // The three values are read to move past them and are not used afterwards.
    in.reals(3, ignored, "the three values that open " + structure);
    read_sites(in, items_a, sa, "fragment A in " + structure);
    read_sites(in, items_b, sb, "fragment B in " + structure);
    // The sum restarts for each structure, so after the loop sm.iep holds the value of the last
    // one.
    sm.iep = 0.0;
    for (const site& p : sa)
      for (const site& q : sb) {
        const double r = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
        // The small addend keeps the term finite when two sites coincide: at the largest values
        // allowed it is 1e12 / 1e-10 = 1e22. In an ordinary case, values 0.5 and -0.2 at distance
        // 2 add -0.05.
        sm.iep += p.q * q.q / (r + 1e-10);
      }
    path.iep[s] = sm.iep;
    if (general.oktimer) showprog(static_cast<int>(s) + 1, h.nbstructure, screen.stream());
  }
  path.energy.assign(nb, 0.0);
  // The energies form one group behind all the structures, so they can be read only after the
  // loop.
  in.reals(nb, path.energy, "the total energies of the structures", max_energy);

  path.niep = normalised_path(path.iep);
  path.nenergy = normalised_path(path.energy);
  const layout minimum("(2f20.9)");
  // Written as s + 1 < nb because nb - 1 would wrap around for an unsigned nb of 0. The two end
  // structures have only one neighbour and are not tested. Both comparisons are strict, so a flat
  // bottom of equal values gives no minimum. For IEPs -0.1, -0.3, -0.2, index 1 is stored and
  // structure 2 is printed.
  for (std::size_t s = 1; s + 1 < nb; ++s)
    if (path.iep[s] < path.iep[s - 1] && path.iep[s] < path.iep[s + 1]) {
      path.minima.push_back(static_cast<int>(s));
      screen.always(minimum.format({static_cast<double>(s + 1), path.iep[s]}));
    }

  write_output_file(names.data, path_data_text(path.nenergy, path.niep), "file");
  write_output_file(names.report, report, "file");
  path_closing(names, start, screen);
  general.oendgrid = omp_get_wtime();
  return path;
}

void reactdd(general_record& general, wfn_record& wfn, supermolecule_record& sm, console& screen) {
  // The returned path is dropped, since its files are already written when the run stops here.
  reactdd_path(general, wfn, sm, screen);
  stop_run();
}

std::array<std::array<double, 4>, 4> transformation(double ax, double ay, double az, double tx, double ty, double tz) {
  using matrix = std::array<std::array<double, 4>, 4>;
  const auto identity = [] {
    matrix m{};
    for (int i = 0; i < 4; ++i) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1.0;
    return m;
  };
  const auto product = [](const matrix& p, const matrix& q) {
    matrix r{};
    // Plain row-by-column product. The order of the factors matters, as rotations about different
    // axes do not commute.
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t k = 0; k < 4; ++k) r[i][j] += p[i][k] * q[k][j];
    return r;
  };
  // Rotation about axis `a` (0, 1, 2) in the plane of the other two axes (0-based rows and
  // columns); the axis' own diagonal entry is (1 - c) + c.
  const auto rotation = [&](double angle, std::size_t first, std::size_t second, std::size_t own, bool transpose) {
    matrix m = identity();
    const double c = std::cos(angle), s = std::sin(angle);
    m[own][own] = (1.0 - c) + c;
    m[first][first] = c;
    m[second][second] = c;
    // The pair (0, 2) used for the y axis runs against the cyclic order x, y, z, so its sine signs
    // are swapped to make all three rotations turn in the same sense.
    m[first][second] = transpose ? -s : s;
    m[second][first] = transpose ? s : -s;
    return m;
  };
  const matrix rx = rotation(ax, 1, 2, 0, false);  // (2,3) = s, (3,2) = -s
  const matrix ry = rotation(ay, 0, 2, 1, true);   // (1,3) = -s, (3,1) = s
  const matrix rz = rotation(az, 0, 1, 2, false);  // (1,2) = s, (2,1) = -s
  matrix t = identity();
  t[3][0] = tx;
  t[3][1] = ty;
  t[3][2] = tz;
  // As t stands on the left, the last row of the result is (tx, ty, tz) multiplied by the rotation
  // part, and equals the plain translation only when the rotation is the identity.
  return product(t, product(rx, product(ry, rz)));
}

void rotate_points(int len_nb, const std::vector<double>& xo, const std::vector<double>& yo,
                   const std::vector<double>& zo, std::vector<double>& xf, std::vector<double>& yf,
                   std::vector<double>& zf, double ax, double ay, double az) {
  if (len_nb <= 0) return;
  const auto m = transformation(ax, ay, az, 0.0, 0.0, 0.0);
  // The shortest input limits the count, so no coordinate is read past its end. The outputs are
  // only enlarged, and entries beyond n keep their values.
  const auto n = std::min({static_cast<std::size_t>(len_nb), xo.size(), yo.size(), zo.size()});
  if (xf.size() < n) xf.resize(n);
  if (yf.size() < n) yf.resize(n);
  if (zf.size() < n) zf.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The point is copied before anything is stored, so an output vector may be the same object as
    // an input one.
    const double p[3] = {xo[i], yo[i], zo[i]};
    double* out[3] = {&xf[i], &yf[i], &zf[i]};
    // The term m[r][3] is zero for these three rows. With az of 90 degrees the point (1, 0, 0)
    // goes to (0, -1, 0).
    for (std::size_t r = 0; r < 3; ++r) *out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
  }
}

}  // namespace quorvin
