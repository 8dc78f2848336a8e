// Atom table, grid block and cube summary.
#include "report/grid_summary.hpp"
#include "report/output_names.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/xyz_writer.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Formats the atom table, the grid block and the cube summary, and derives the cell name and the
// field statistics from the grid. print_grid does most of the work and changes its records: it
// stores the cell name, the statistics, the scaled condensation and the coordinate file name in
// them. The box and lattice lines are built by functions of their own, because the report, the
// screen and "data.sum" all use them. Report and screen get separately built grid blocks, since
// their layouts differ slightly.
constexpr double degrees = 57.29577951308232;
const std::string rule61(61, '=');

double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
std::string_view sv(const std::string& s) { return s; }

// i is the printed number, counted from 1. A scale of 1.0 keeps the stored bohr coordinates and ao
// converts them to Angstrom.
std::string atom_line(int i, const atom& a, double scale, bool with_mass) {
  const std::string symbol = field_head(a.name, 2);
  if (with_mass)
    return format("(\"Center\",1x,i3,2x,a3,3f12.5,2x,\"Z=\",i2,2x,\"mass=\",f6.2)",
                  {static_cast<long long>(i), sv(symbol), a.xat * scale, a.yat * scale, a.zat * scale,
                   static_cast<long long>(a.z), a.mass});
  return format("(\"Center\",1x,i3,2x,a3,3f12.5,2x,\"Z=\",i2)",
                {static_cast<long long>(i), sv(symbol), a.xat * scale, a.yat * scale, a.zat * scale,
                 static_cast<long long>(a.z)});
}

}  // namespace

std::string grid_box_lines(const general_record& general, const mgrid_record& mgrid) {
  std::string s;
  s += format("(2x,'origin ',3f12.4)", {general.xorigin, general.yorigin, general.zorigin});
  s += format("(2x,'min    ',3f12.4)", {general.xmin, general.ymin, general.zmin});
  s += format("(2x,'max    ',3f12.4)", {general.xmax, general.ymax, general.zmax});
  s += format("(2x,'step   ',3f12.4)", {mgrid.dx, mgrid.dy, mgrid.dz});
  s += format("(2x,'grid points ',3i8)", {static_cast<long long>(mgrid.npx), static_cast<long long>(mgrid.npy),
                                           static_cast<long long>(mgrid.npz)});
  return s;
}

// The angles are held in radians and multiplied by 180/pi, so pi/2 prints as 90.00.
// grid_block_screen splits this text at its line ends.
std::string lattice_lines(const mgrid_record& mgrid) {
  std::string s;
  s += format("(a7,1x,f7.2,1x,a7)", {std::string_view("Alpha ="), mgrid.alfa * degrees, std::string_view("degrees")});
  s += format("(a7,1x,f7.2,1x,a7)", {std::string_view("Beta  ="), mgrid.beta * degrees, std::string_view("degrees")});
  s += format("(a7,1x,f7.2,1x,a7)", {std::string_view("Gamma ="), mgrid.gama * degrees, std::string_view("degrees")});
  s += format("(a2,1x,f5.2,1x,a4)", {std::string_view("a="), mgrid.a, std::string_view("Bohr")});
  s += format("(a2,1x,f5.2,1x,a4)", {std::string_view("b="), mgrid.b, std::string_view("Bohr")});
  s += format("(a2,1x,f5.2,1x,a4)", {std::string_view("c="), mgrid.c, std::string_view("Bohr")});
  return s;
}

std::string atom_coordinates_text(const general_record& general) {
  std::string t = free_line("Atoms Coordinates (Bohr).");
  // The layout object is built once and used for each atom. This table walks the whole atom list,
  // whereas print_atoms is also limited by natoms.
  const layout line("(a2,1x,3f20.8)");
  for (const atom& a : general.atoms)
    t += line.format({std::string_view(field_head(a.name, 2)), a.xat, a.yat, a.zat});
  return t + "\n";
}

void print_atoms(const general_record& general, report_file& report, console& screen) {
  const int natoms = std::clamp(general.natoms, 0, static_cast<int>(general.atoms.size()));
  std::string r;
  r += free_line(rule61);
  r += format("(/,' Number of atoms: ',i9)", {static_cast<long long>(general.natoms)});
  r += format("(' Atoms Coordinates (bohr):')", {});
  for (int i = 0; i < natoms; ++i) r += atom_line(i + 1, general.atoms[static_cast<std::size_t>(i)], 1.0, true);
  r += format("(' Atoms Coordinates (Angstrom):')", {});
  // Kept apart from the report text because the screen shows the same rows in wavefunction runs.
  std::string angstrom;
  for (int i = 0; i < natoms; ++i) angstrom += atom_line(i + 1, general.atoms[static_cast<std::size_t>(i)], ao, false);
  r += angstrom;
  report.write(r);
  if (general.okwv || general.okfwv) {
    screen.say(format("(/,'Number of atoms: ',i9)", {static_cast<long long>(general.natoms)}) +
               format("('Atoms Coordinates (Angstrom):')", {}) + angstrom);
  }
}

// Names the cell from its angles, within 0.01 degree, and its edges, within 0.01 bohr. Right
// angles with a = b = 10 and c = 12 give BC = 2 and BA = 0, hence "quadratic". The conditions
// exclude one another, so their order does not matter. A cell that meets none of them gets an
// empty name, and the callers then leave out the cell line.
std::string cell_system(const mgrid_record& mgrid) {
  constexpr double t = 0.01;
  const double A = std::fabs(mgrid.alfa * degrees - 90.0);
  const double B = std::fabs(mgrid.beta * degrees - 90.0);
  const double G = std::fabs(mgrid.gama * degrees - 90.0);
  const double G120 = std::fabs(mgrid.gama * degrees - 120.0);
  const double BC = std::fabs(mgrid.b - mgrid.c);
  const double BA = std::fabs(mgrid.b - mgrid.a);
  std::string name;
  if (A < t && B < t && G < t && BC < t && BA < t) name = "cubic";
  if (A < t && B < t && G < t && BC > t && BA < t) name = "quadratic";
  if (A < t && B < t && G < t && BC > t && BA > t) name = "orthorombic";
  if (A < t && B > t && G < t && BC > t && BA > t) name = "monoclinic";
  if (A > t && B > t && G > t && BC < t && BA < t) name = "rhomboedric";
  if (A < t && B < t && G120 < t && BC > t && BA < t) name = "hexagonal";
  if (A > t && B > t && G > t && BC > t && BA > t) name = "triclinic";
  return name;
}

namespace {

// The grid block of the report: box, lattice, cell system, periodicity, volume and node count.
std::string grid_block_report(const general_record& general, const mgrid_record& mgrid, const std::string& box,
                              const std::string& periodic, const std::string& volume) {
  std::string r;
  r += free_line(rule61);
  r += free_line("=========== Grid Parameters (bohr) ==========================");
  r += box;
  r += "\n";
  r += free_line("===== Lattice parameters:");
  r += lattice_lines(mgrid);
  r += free_line(rule61);
  if (!mgrid.systeme.empty()) r += format("(2x,a11,1x,a14)", {sv(mgrid.systeme), std::string_view("cell detected.")});
  if (general.periodicity == "y") r += periodic;
  r += free_line(rule61);
  r += volume;
  return r;
}

// The same block as the screen shows it (atom count first, lattice lines shifted by one blank).
std::string grid_block_screen(const general_record& general, const mgrid_record& mgrid, const std::string& box,
                              const std::string& periodic, const std::string& volume) {
  std::string c;
  c += free_line(rule61);
  c += format("(/,2x,'number of atoms: ',i9)", {static_cast<long long>(general.natoms)});
  c += box;
  c += "\n";
  c += free_line("===== Lattice parameters:");
  const std::string lattice = lattice_lines(mgrid);
  // Puts a blank before each lattice line. The end index includes the newline, and a last piece
  // without one is taken whole, so the loop always advances.
  for (std::size_t at = 0; at < lattice.size();) {
    const std::size_t newline = lattice.find('\n', at);
    const std::size_t end = newline == std::string::npos ? lattice.size() : newline + 1;
    c += " " + lattice.substr(at, end - at);
    at = end;
  }
  c += "\n";
  if (!mgrid.systeme.empty())
    c += format("(2x,a11,1x,a14)", {sv(field_head(mgrid.systeme, 11)), std::string_view(" cell detected")});
  if (general.periodicity == "y") c += periodic;
  c += "\n";
  c += volume;
  return c;
}

// Field statistics over the nodes: extremes from the first node on (a NaN there stays, later NaNs
// are passed over), mean and population standard deviation (divisor N taken in single precision).
// Fixed blocks combined serially in order keep the result independent of the thread count.
void field_statistics(const general_record& general, mgrid_record& mgrid) {
  // Limited to the values really stored, so the loops cannot read past the end of the field.
  const std::int64_t count = std::min<std::int64_t>(mgrid.npxyz, static_cast<std::int64_t>(mgrid.grf.size()));
  const std::vector<float>& grf = mgrid.grf;
  const float first = grf.empty() ? 0.0f : grf[0];
  // Single precision holds whole numbers exactly only up to 16777216, so 16777217 nodes are
  // divided by 16777216.
  const double divisor = static_cast<double>(static_cast<float>(mgrid.npxyz));
  constexpr std::int64_t block = 65536;
  // Rounded up so that the last, shorter block is counted: 100000 nodes give two blocks, of 65536
  // and 34464.
  const std::int64_t nblocks = (count + block - 1) / block;
  struct block_sum {
    double sum = 0.0;
    float max = 0.0f, min = 0.0f;
  };
  std::vector<block_sum> partial(static_cast<std::size_t>(nblocks), block_sum{0.0, first, first});
  const int nthreads = std::max(1, general.nbproc);
  auto block_sums = [&](auto term, bool extremes) {
#pragma omp parallel for num_threads(nthreads) schedule(dynamic)
    // Each pass of the loop writes only its own element of partial, so the threads need no lock,
    // and the dynamic schedule changes who computes a block but not its sum.
    for (std::int64_t b = 0; b < nblocks; ++b) {
      double s = 0.0;
      float fmax = first, fmin = first;
      const std::int64_t end = std::min(count, (b + 1) * block);
      for (std::int64_t n = b * block; n < end; ++n) {
        const float v = grf[static_cast<std::size_t>(n)];
        s += term(static_cast<double>(v));
        if (extremes) {
          // std::max and std::min return their first argument when the comparison is false. A NaN
          // in v therefore leaves the extreme alone, and a NaN that came from the first node is
          // never replaced.
          fmax = std::max(fmax, v);
          fmin = std::min(fmin, v);
        }
      }
      block_sum& p = partial[static_cast<std::size_t>(b)];
      p.sum = s;
      if (extremes) p.max = fmax, p.min = fmin;
    }
    double total = 0.0;
    // Added in block order by one thread: floating-point sums depend on the order, and this keeps
    // it fixed.
    for (const block_sum& p : partial) total += p.sum;
    return total;
  };
  // The first pass fills the extremes as well as the sum, and the loop below reads them from
  // partial.
  mgrid.average = block_sums([](double v) { return v; }, true) / divisor;
  float fmax = first, fmin = first;
  for (const block_sum& p : partial) {
    fmax = std::max(fmax, p.max);
    fmin = std::min(fmin, p.min);
  }
  mgrid.maxf = fmax;
  mgrid.minf = fmin;
  const double mean = mgrid.average;
  // The second pass needs the finished mean, and it leaves the extremes alone. Values 1 and 3 have
  // mean 2 and deviation sqrt((1 + 1) / 2) = 1.
  mgrid.deviation = std::sqrt(block_sums([mean](double v) { return (v - mean) * (v - mean); }, false) / divisor);
}

}  // namespace

void print_grid(general_record& general, mgrid_record& mgrid, report_file& report, console& screen) {
  const std::string box = grid_box_lines(general, mgrid);
  // Has to come before the two grid blocks are built, since both read the name.
  mgrid.systeme = cell_system(mgrid);
  const std::string periodic = free_line(rule61) + format("(a35)", {std::string_view("periodic basin analysis enabled.")}) +
                               free_line(rule61);
  const std::string volume = format("(2x,'Box Volume  ',6x,f12.2,a8)", {mgrid.vcell, std::string_view(" Bohr**3")}) +
                             format("(/,2x,'total number of grid points: ',i9,/)", {static_cast<long long>(mgrid.npxyz)});
  report.write(grid_block_report(general, mgrid, box, periodic, volume));
  if (screen.verbose()) screen.say(grid_block_screen(general, mgrid, box, periodic, volume));

  // Fills the minimum, maximum, average and deviation that the lines below print and the ELF check
  // tests.
  field_statistics(general, mgrid);
  const std::string minmax = format("(1x,'minvalue: ',f15.5,1x,\"maxvalue:\",f15.5)", {mgrid.minf, mgrid.maxf});
  const std::string stats =
      format("(1x,'average:  ',f15.5,1x,\"standard deviation:\",f15.5)", {mgrid.average, mgrid.deviation});
  report.write(free_line(rule61) + minmax);
  screen.say(minmax);
  report.write(stats);
  screen.say(stats);
  report.write(free_line(rule61));

  // The negated comparison also ends the run when the maximum is NaN, which a plain test for 1.5
  // or more would let through.
  if (general.okelf && !(mgrid.maxf < 1.5))
    fail(free_line(std::string(35, '=')) + free_line("ERROR: ELF value cannot exceed 1.0."));

  // Scaled in place, so calling print_grid twice on the same record would apply the factor twice.
  general.cond *= mgrid.dv;
  if (general.sokcp != "o") {
    const std::string line =
        format("(a30,1x,f15.3)", {std::string_view("Indicative Grid Condensation:"), general.cond});
    screen.say(line);
    report.write(line);
  }
  screen.say("\n");

  const std::string xyzname = atoms_xyz_name(general);
  writexyz(general, report, screen, xyzname, general.natoms);
  // The name is recorded for later use, and in okmep runs it also fills entry 3 of filesyntype.
  mgrid.filexyz = xyzname;
  if (general.okmep) mgrid.filesyntype[3] = xyzname;
}

void print_cube(const general_record& general, const mgrid_record& mgrid, report_file& report,
                const report_services& services) {
  const auto& cc = general.center_charge;
  const auto& cm = general.center_mass;
  std::string r;
  r += format("('                              ',4a15)",
              {std::string_view("X"), std::string_view("Y"), std::string_view("Z"), std::string_view("Norm")});
  r += format("(' Nuclear Center of Charges       ',4f15.4)", {cc[0], cc[1], cc[2], norm3(cc[0], cc[1], cc[2])});
  r += format("(' Nuclear Center of Mass          ',4f15.4)", {cm[0], cm[1], cm[2], norm3(cm[0], cm[1], cm[2])});
  r += "\n";
  r += format("(\"Total Nucleus-Nucleus Energy (hartree) : \",f18.6)", {call_service(services.nn, "nn")});
  r += "\n\n";
  if (general.okrho) {
    // The line end is taken off so that the number lands on the same line as its text.
    r += no_advance(format("(\"Total population from integrated density: \")", {}));
    // The accumulated density times the volume element gives the integral: 80 with dv = 0.125
    // gives 10.
    r += format("(f15.4)", {general.condrho * mgrid.dv});
    r += "\n";
    if (general.okprint)
      r += format("(' Molecular Dipole(Debye)         ',4f15.4)",
                  {general.dipolex * debye, general.dipoley * debye, general.dipolez * debye,
                   general.norm_dipole * debye});
    r += "\n";
  }
  report.write(r);
}

}  // namespace quorvin
