// Local descriptors at a point and their report table and summary lines.
#include "report/point_descriptors.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/centres.hpp"
#include "numerics/eigen_solver.hpp"
#include "state/errors.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"

namespace quorvin {

namespace {

constexpr double four_pi = 12.566370614359172;
// Turns a potential's Laplacian into a charge density through Poisson's equation, charge =
// -Laplacian / (4 pi); used for the electrostatic charge lines.
constexpr double one_over_four_pi = 0.07957747154594767;
constexpr double rdg_factor = 6.187335452560271;  // 2 (3 pi^2)^(1/3)
// Factor to kcal/mol for potential_lines. field_lines has its own, kcal_mep_block, so changing one
// leaves the figures of the other block as they are.
constexpr double kcal_density_table = 628.1100736416843;
constexpr double kcal_mep_block = 627.51;

double norm3(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double trace3(const mat3& m) { return m[0][0] + m[1][1] + m[2][2]; }

// Eigenvalues (ascending, `diasym`) and eigenvectors: v[i][k] is component i of vector k.
void symmetric_eigen3(const mat3& a, vec3& d, mat3& v) {
  // The solver works on flat arrays stored by columns, element (i, j) at i + 3 * j, so the matrix
  // is copied in and the results are copied out.
  double m[9], dd[9], vv[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i + 3 * j] = a[i][j];
  diasym(m, dd, vv, 3);
  for (int k = 0; k < 3; ++k) {
    // Eigenvalues stand on the diagonal of dd, at indices 0, 4 and 8; the loop below takes
    // eigenvector k from column k of vv.
    d[k] = dd[k + 3 * k];
    for (int i = 0; i < 3; ++i) v[i][k] = vv[i + 3 * k];
  }
}

// Eigenvalues as the density table lists them: ascending, then the two checks that
// keep the first two and the last two in order.
vec3 ordered_eigen(const mat3& h) {
  vec3 d;
  mat3 v;
  symmetric_eigen3(h, d, v);
  // These two swaps are not a full sort, since (3, 2, 1) would end as (2, 1, 3); the ascending
  // order rests on what diasym delivers.
  if (d[0] > d[1]) std::swap(d[0], d[1]);
  if (d[1] > d[2]) std::swap(d[1], d[2]);
  return d;
}

// Bare potential: sum over atoms of (rho - Z) / sqrt(|r - R|^2 + 1e-10).
double bare_potential(const general_record& general, double rho, double xp, double yp, double zp) {
  double s = 0.0;
  // The smaller of natoms and the stored atoms is used, with a negative natoms taken as 0, so the
  // loop stays inside the vector and an empty list gives a potential of 0.
  const std::size_t nat = std::min<std::size_t>(static_cast<std::size_t>(std::max(general.natoms, 0)),
                                                general.atoms.size());
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = general.atoms[i];
    const double r2 = (xp - a.xat) * (xp - a.xat) + (yp - a.yat) * (yp - a.yat) + (zp - a.zat) * (zp - a.zat);
    // The small term keeps the root at 1e-5 on a nucleus itself. The sum is then finite but huge,
    // which is why the printing code replaces it through potential_item.
    s += (rho - a.z) / std::sqrt(r2 + 1e-10);
  }
  return s;
}

// The item of a potential term, which has no value at a nucleus.
fmt_value potential_item(bool at_nucleus, double v) { return at_nucleus ? fmt_value(not_defined) : fmt_value(v); }

// Kinetic energy density of the ELF: |g|^2/(8 rho) + c_F rho^(5/3) sqrt(1/(ELF + 1e-10) - 1).
double elf_kinetic(double rho, double gra, double elf) {
  // This solves ELF = 1 / (1 + x^2) for x, the inverse of approximate_elf, and adds the von
  // Weizsacker term. At ELF = 0.5 the root is about 1, so the second term is the uniform-gas value
  // c_F rho^(5/3). The 1e-10 avoids a division by zero at ELF = 0.
  return gra / (8.0 * rho) + cf * std::pow(rho, 5.0 / 3.0) * std::sqrt(1.0 / (elf + 1e-10) - 1.0);
}

// Reduced density gradient |grad rho| / (2 (3 pi^2)^(1/3) rho^(4/3)).
double reduced_density_gradient(double grad_norm, double rho) {
  return grad_norm / (rdg_factor * std::pow(rho, 4.0 / 3.0));
}

// ELF approximated from the Pauli kinetic energy density tp: 1 / (1 + (tp / (c_F rho^(5/3)))^2).
double approximate_elf(double tp, double rho) {
  // A vanishing Pauli term gives 1, and one equal to the uniform-gas value gives x = 1 and so 0.5.
  // The density must be positive.
  const double x = tp / (cf * std::pow(rho, 5.0 / 3.0));
  return 1.0 / (1.0 + x * x);
}

// Second-order gradient expansion of G (Kirzhnits).
double kirzhnits(double rho, double gra, double lap) {
  // The decimal factors are 1/72 for the gradient term and 1/6 for the Laplacian term.
  return cf * std::pow(rho, 5.0 / 3.0) + gra * 0.013888888888888888 / rho + lap * 0.16666666666666666 + 1e-10;
}

// The ELF at a point is known in wavefunction runs and in runs whose field is the ELF.
bool elf_known(const general_record& g) { return g.okwfn || g.okelf; }

// The dual-descriptor, f- and f+ tests exclude one another, so at most one Fukui label is chosen.
// With both okhomo and oklumo but no okdd, none of them holds.
bool fukui_dd(const general_record& g) { return g.okdd && g.okhomo && g.oklumo; }
bool fukui_minus(const general_record& g) { return g.okhomo && !g.oklumo; }
bool fukui_plus(const general_record& g) { return g.oklumo && !g.okhomo; }

// A label padded to 29 columns followed by one f20.8 value.
std::string labelled(std::string_view label, double v) {
  // The label is padded to the width of the fixed labels used elsewhere in the table, which keeps
  // the value columns aligned.
  return fmt_a(pad_field(label, 29)) + fmt_f(v, 20, 8) + "\n";
}

}  // namespace

// Calls the evaluators for a point once and gathers the results, so that print_function_cube and
// print_function_sum can both work from the same samples. Which evaluators must be set depends on
// the switches: the samples of a branch not taken are left as constructed, and the printing
// functions test the same switches before they use them.
point_samples sample_point(const general_record& general, const mgrid_record& mgrid,
                           const point_evaluators& eval, double xp, double yp, double zp) {
  // Testing the evaluator first gives an error that names it, in place of a bare exception from
  // calling an empty function. The explicit reference return type avoids copying the function
  // object.
  auto need = [](const auto& f, const char* what) -> const auto& {
    if (!f) fail(std::string(" ERROR: internal: the point evaluator ") + what + " is not available\n");
    return f;
  };
  const double h = descriptor_step;
  const double x[3] = {xp, yp, zp};
  // Moves one coordinate by one step. The other two, and the starting value of the moved one, are
  // taken afresh from the point at each call, so shifts do not add up.
  auto shifted = [&](const std::function<double(double, double, double)>& f, int a, double sign) {
    double p[3] = {xp, yp, zp};
    p[a] = x[a] + sign * h;
    return f(p[0], p[1], p[2]);
  };
  point_samples s;
  if (general.okrho || general.okrho2) {
    vec3 g{};
    // Both calls take s.hess as their target, so with both switches set the okrho2 call comes
    // last. The gradient in g is not used further; s.grad is taken from gradient_rhov.
    if (general.okrho) need(eval.eval_hessian, "eval_hessian")(xp, yp, zp, s.hess, g);
    if (general.okrho2) need(eval.eval_hessian_rho, "eval_hessian_rho")(xp, yp, zp, s.hess, g);
    s.grad = need(eval.gradient_rhov, "gradient_rhov")(xp, yp, zp);
    s.rho = need(eval.rhov, "rhov")(xp, yp, zp);
    // The value is needed for the dual descriptor or when exactly one of okhomo and oklumo is set,
    // the cases in which a Fukui line can be printed.
    if (general.okfukui && (general.okdd || general.okhomo != general.oklumo)) s.fuk = need(eval.dd, "dd")(xp, yp, zp);
    if (general.okwfn) {
      // The kinetic energy density is taken at seven points: the centre, and one step each way
      // along the three axes for the central differences in local_compute_descriptors.
      const auto& fg = need(eval.fg, "fg");
      s.kinetic = fg(xp, yp, zp);
      for (int a = 0; a < 3; ++a) {
        s.kinetic_plus[a] = shifted(fg, a, 1.0);
        s.kinetic_minus[a] = shifted(fg, a, -1.0);
      }
      const auto m = need(eval.mesp, "mesp")(xp, yp, zp);
      // The order of the three parts matters: total, nuclear, electronic.
      s.mesp = m[0];
      s.mesp_n = m[1];
      s.mesp_e = m[2];
      // The shifted values come from fmep and the central one from mesp. The second differences
      // combine them, so both evaluators must describe the same potential in the same units.
      const auto& fmep = need(eval.fmep, "fmep");
      for (int a = 0; a < 3; ++a) {
        s.mep_plus[a] = shifted(fmep, a, 1.0);
        s.mep_minus[a] = shifted(fmep, a, -1.0);
      }
    }
    // ELF at the point wherever it is known (from the wavefunction, or the ELF grid of a cube
    // run): the density table's ELF line and the ELF kinetic energy.
    if (elf_known(general)) s.elf = need(eval.felfv, "felfv")(xp, yp, zp);
    // Serves as the divisor of the shape function, rho / N.
    s.n_electrons = numerical_charge(general, mgrid);
    // Zero lets the energy lines be printed; another value makes both the table and the summary
    // leave them out.
    s.near_atom = need(eval.search_atom, "search_atom")(xp, yp, zp);
  }
  if (general.okelf || general.okelfx || general.okmep) {
    // One field is sampled per point, with the ELF taking precedence over ELFx and ELFx over the
    // potential. Its gradient and Hessian come from eval_hessian, which the okrho branch above
    // uses as well, so the caller must supply one that fits the run.
    if (general.okelf) s.field = need(eval.felf, "felf")(xp, yp, zp);
    else if (general.okelfx) s.field = need(eval.felfx, "felfx")(xp, yp, zp);
    else s.field = need(eval.fmep, "fmep")(xp, yp, zp);
    need(eval.eval_hessian, "eval_hessian")(xp, yp, zp, s.field_hess, s.field_grad);
  }
  return s;
}

// Closer than one step to a nucleus, the shifted points of the central differences lie on both
// sides of the singularity or next to it, so the potential and its derivatives mean nothing there.
// The comparison is strict: a distance of exactly one step counts as outside.
bool nucleus_within_step(const general_record& general, double x, double y, double z) {
  const std::size_t nat = std::min<std::size_t>(static_cast<std::size_t>(std::max(general.natoms, 0)),
                                                general.atoms.size());
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = general.atoms[i];
    if (norm3({x - a.xat, y - a.yat, z - a.zat}) < descriptor_step) return true;
  }
  return false;
}

// Applies the same nucleus rule as the table to a single value, for callers that hold no
// point_descriptors; print_function_sum uses it for CHARGE_POT.
fmt_value potential_value(const general_record& general, double x, double y, double z, double v) {
  return potential_item(nucleus_within_step(general, x, y, z), v);
}

// Derives the table's values from the samples without calling an evaluator. The order of the steps
// matters: density, gradient and Laplacian come first, then G, then V and H, which build on it.
// The density must be positive, as several lines divide by it and one takes its logarithm.
point_descriptors local_compute_descriptors(const general_record& general, double xp, double yp,
                                            double zp, const point_samples& s) {
  point_descriptors p;
  p.at_nucleus = nucleus_within_step(general, xp, yp, zp);
  if (general.okfukui && (fukui_dd(general) || fukui_minus(general) || fukui_plus(general))) p.fuk = s.fuk;
  p.grad = s.grad;
  p.rh = s.rho;
  const double rho = p.rh;
  p.mpn = bare_potential(general, rho, xp, yp, zp);
  p.eigen = ordered_eigen(s.hess);
  // At a bond point the first two eigenvalues are negative: -0.6 and -0.5 give 1.2 - 1 = 0.2. The
  // small term guards against a second eigenvalue of zero.
  p.ellipticity = p.eigen[0] / (p.eigen[1] + 1e-10) - 1.0;
  // The offset is carried into the values built on the Laplacian, and p.bm adds another 1e-10 to
  // it; print_function_sum writes that total out as 2e-10.
  p.lap = trace3(s.hess) + 1e-10;
  p.gra = p.grad[0] * p.grad[0] + p.grad[1] * p.grad[1] + p.grad[2] * p.grad[2];
  p.normgrad = std::sqrt(p.gra);
  p.vwke = p.gra / (8.0 * rho);

  if (general.okwfn) {
    p.ke = s.kinetic;
    p.tw = p.gra / rho;
    // Gradient of the Pauli kinetic energy density G - |g|^2/(8 rho):
    // dG/da by central differences minus (2 rho (H g)_a - |g|^2 g_a) / (8 rho^2).
    vec3 dg{};
    for (int a = 0; a < 3; ++a) {
      // Row a of the Hessian times the gradient is half the derivative of |grad rho|^2 along a,
      // which is why it enters the next statement with a factor of 2.
      const double hg = s.hess[a][0] * p.grad[0] + s.hess[a][1] * p.grad[1] + s.hess[a][2] * p.grad[2];
      // The central difference is (plus - minus) / (2 h), so hr has to be the reciprocal of
      // descriptor_step, the step sample_point shifts by. Changing one without the other scales
      // the result wrongly.
      dg[a] = 0.5 * hr * (s.kinetic_plus[a] - s.kinetic_minus[a]) -
              0.125 * (2.0 * rho * hg - p.gra * p.grad[a]) / (rho * rho);
    }
    p.dgex = dg[0];
    p.dgey = dg[1];
    p.dgez = dg[2];
    p.mep = s.mesp;
    p.mesp_n = s.mesp_n;
    p.mesp_e = s.mesp_e;
  } else {
    // Without a wavefunction G is not sampled, so the gradient expansion stands in for it, and the
    // Pauli force and the potential parts are not set.
    p.ke = kirzhnits(rho, p.gra, p.lap);
  }

  // The local virial theorem, Laplacian / 4 = 2 G + V, solved for V. With a Laplacian of -0.8 and
  // G = 0.1, V is -0.2 - 0.2 = -0.4 and H on the next line is -0.3.
  p.ve = p.lap / 4.0 - 2.0 * p.ke;
  p.h = p.ve + p.ke;
  p.shapef = rho / (s.n_electrons + 1e-10);
  // Distances here are measured from the origin of the coordinates, not from an atom, so the
  // radial distribution and the dipole terms change when the molecule is shifted.
  const double r2 = xp * xp + yp * yp + zp * zp;
  p.radiald = four_pi * rho * r2;
  p.rdg = reduced_density_gradient(p.normgrad, rho);
  // The Pauli part is G less the von Weizsacker term, and approximate_elf needs it on the next
  // line.
  p.tkep = p.ke - p.vwke;
  if (general.okrho) p.aelf = approximate_elf(p.tkep, rho);
  p.lf = -p.lap;
  p.bm = rho / (p.lap + 1e-10);
  // Natural logarithm: the value is positive for densities below 1, zero at 1 and negative above.
  p.sed = -rho * std::log(rho);
  // The minus sign is the charge of the electrons; the norm p.nedp below uses |r| and stays
  // positive.
  p.edp = {-rho * xp, -rho * yp, -rho * zp};
  p.nedp = rho * std::sqrt(r2);
  // From G = (3/2) rho T: G = 0.3 and rho = 0.2 give 0.6 / 0.6 = 1.
  p.lt = 2.0 * p.ke / (3.0 * rho);

  if (elf_known(general)) {
    p.elf = s.elf;
    p.ke_elf = elf_kinetic(rho, p.gra, s.elf);
  }
  if (general.okwfn) {
    double lapv = 0.0;
    for (int a = 0; a < 3; ++a) {
      p.gmep[a] = 0.5 * hr * (s.mep_plus[a] - s.mep_minus[a]);
      // Sums the second differences plus + minus - 2 centre over the three axes; the factor hr *
      // hr after the loop turns the sum into the Laplacian. p.mep must already be set, as it is in
      // the wavefunction branch above.
      lapv += s.mep_plus[a] + s.mep_minus[a] - 2.0 * p.mep;
    }
    p.normgmep = norm3(p.gmep);
    p.meptrace = hr * hr * lapv;
    p.alep = p.mep / rho;
    p.mef = p.normgmep;
    // Away from the nuclei the Laplacian of the molecular potential is 4 pi rho, so this comes out
    // close to -rho, apart from the error of the differences.
    p.ec = -p.meptrace * one_over_four_pi;
  }
  return p;
}

namespace {

// Report lines of the density table and the screen selection of point-value runs (the screen
// text only when `screen_lines` is set, the Laplacian and Fukui lines only on a verbose screen).
struct descriptor_text {
  // The two texts are collected apart while the blocks run, so that print_function_cube can send
  // each to its destination in one call.
  std::string report, screen;
};

// The density block: value, shape, gradient, Hessian eigenvalues, Fukui values.
void density_lines(const general_record& general, const point_descriptors& p, bool val, bool verbose,
                   descriptor_text& t) {
  std::string& out = t.report;
  out += format("('Electron Density             ',f20.8)", {p.rh});
  out += format("('Shape Function (rho/N)       ',f20.8)", {p.shapef});
  out += format("('Radial distrib (4 PI r*r*rho)',f20.8)", {p.radiald});
  out += format("('GrRhox                       ',f20.8)", {p.grad[0]});
  out += format("('GrRhoy                       ',f20.8)", {p.grad[1]});
  out += format("('GrRhoz                       ',f20.8)", {p.grad[2]});
  out += format("('|GrRho|                      ',f20.8)", {p.normgrad});
  out += format("('Reduced Dens. gradient       ',f20.8)", {p.rdg});
  out += format("('First  Rho Hessian EigenValue',f20.8)", {p.eigen[0]});
  out += format("('Second Rho Hessian EigenValue',f20.8)", {p.eigen[1]});
  out += format("('Third  Rho Hessian EigenValue',f20.8)", {p.eigen[2]});
  if (general.okfukui) {
    if (fukui_dd(general)) out += format("('Dual Descriptor:             ',f20.8)", {p.fuk});
    if (fukui_minus(general)) out += format("('Fukui f-:                    ',f20.8)", {p.fuk});
    if (fukui_plus(general)) out += format("('Fukui f+:                    ',f20.8)", {p.fuk});
  }
  // These screen lines need both switches, while the report lines around them do not depend on
  // either.
  if (val && verbose) {
    t.screen += format("('Electron Dens.:               ',f20.8)", {p.rh});
    t.screen += format("('Laplacian(rho):               ',f20.8)", {p.lap});
    if (general.okfukui) {
      if (fukui_dd(general)) t.screen += format("('Dual Descriptor:             ',f20.8)", {p.fuk});
      if (fukui_minus(general)) t.screen += format("('Fukui Function f-:           ',f20.8)", {p.fuk});
      if (fukui_plus(general)) t.screen += format("('Fukui Function f+:           ',f20.8)", {p.fuk});
    }
  }
  out += format("('Von Weisacker KE             ',f20.8)", {p.vwke});
  // Printed under the switch that makes local_compute_descriptors fill p.aelf; the two conditions
  // must stay alike.
  if (general.okrho) out += format("('Approximate ELF              ',f20.8)", {p.aelf});
  out += format("('Laplacian(rho)               ',f20.8)", {p.lap});
  out += format("('L function                   ',f20.8)", {-p.lap});
  out += format("('Ellipticity                  ',f20.8)", {p.ellipticity});
  out += format("('Bond metallicity             ',f20.8)", {p.bm});
  out += format("('Shannon Entropy Density      ',f20.8)", {p.sed});
  out += format("('X component  dipole moment   ',f20.8)", {p.edp[0]});
  out += format("('Y component dipole moment    ',f20.8)", {p.edp[1]});
  out += format("('Z component dipole moment    ',f20.8)", {p.edp[2]});
  out += format("('Norm of dipole moment        ',f20.8)", {p.nedp});
  out += format("('Bare   Potential             ',f20.8)", {potential_item(p.at_nucleus, p.mpn)});
}

// The potential block of wavefunction runs.
void potential_lines(const point_descriptors& p, bool val, descriptor_text& t) {
  std::string& out = t.report;
  // Replaces a value by the undefined mark when the point lies within one step of a nucleus.
  const auto pot = [&p](double v) { return potential_item(p.at_nucleus, v); };
  const double kcal = p.mep * kcal_density_table;
  out += format("('Tot. Electr. Potential       ',f20.8)", {pot(p.mep)});
  out += format("('Tot. Electr. Potential       ',e20.2,\" kcal/mol\")", {pot(kcal)});
  if (val) {
    t.screen += format("('Tot. Electr. Pot:            ',2f20.8)", {pot(p.mep)});
    t.screen += format("('Tot. Electr. Pot:            ',e20.2,\" kcal/mol\")", {pot(kcal)});
  }
  // The electronic part is printed without the nucleus test, because the potential of a smooth
  // density stays finite there.
  out += format("('Electr. Pot. from Elec.      ',f20.8)", {p.mesp_e});
  out += format("('Electr. Pot. from Nuclei     ',f20.8)", {pot(p.mesp_n)});
  out += format("('GrMEPx                       ',f20.8)", {pot(p.gmep[0])});
  out += format("('GrMEPy                       ',f20.8)", {pot(p.gmep[1])});
  out += format("('GrMEPz                       ',f20.8)", {pot(p.gmep[2])});
  out += format("('|GrMEP|                      ',f20.8)", {pot(p.normgmep)});
  out += format("('MEP Hessian Trace            ',f20.8)", {pot(p.meptrace)});
  out += format("('Average local Elec. Pot.     ',2f20.8)", {pot(p.alep)});
  out += format("('Magnitude of electro. force  ',2f20.8)", {pot(p.mef)});
  out += format("('Electrostatic charge         ',2f20.8)", {pot(p.ec)});
  out += "\n";
}

// The kinetic and energy densities, away from the nuclei.
void energy_lines(const general_record& general, const point_descriptors& p, bool val, bool verbose,
                  descriptor_text& t) {
  std::string& out = t.report;
  if (general.okwfn) {
    out += format("('Kinetic energy G             ',f20.8)", {p.ke});
    if (val) t.screen += format("('Kinetic energy G:            ',f20.8)", {p.ke});
    out += format("('Pauli Kinetic energy         ',f20.8)", {p.tkep});
    // The gradient components are set in wavefunction runs alone, which is why this line stands in
    // that branch.
    out += format("('Magnitude of Pauli force     ',2f20.8)", {norm3({p.dgex, p.dgey, p.dgez})});
  } else {
    out += format("('Kinetic ener G Kirzhnits     ',f20.8)", {p.ke});
    // The approximate G reaches the screen on a verbose run only, unlike the wavefunction value
    // above.
    if (val && verbose) t.screen += format("('KED G Kirzhnits:',f20.8)", {p.ke});
  }
  if (elf_known(general)) out += format("('KE From ELF                  ',f20.8)", {p.ke_elf});
  // K = G - Laplacian / 4 equals -H: with a Laplacian of -0.8 and G = 0.1, K is 0.3 and H is -0.3.
  const double k = p.ke - p.lap / 4.0;
  out += format("('Kinetic energy K             ',f20.8)", {k});
  if (val) t.screen += format("('Kinetic energy K:',f21.5)", {k});
  out += format("('Virial V                     ',f20.8)", {p.ve});
  out += format("('Total energy H = G + V       ',f20.8)", {p.h});
  if (val) t.screen += format("('Total H = G + V:             ',f20.8)", {p.h});
  out += format("('Total energy per elec.       ',f20.8)", {p.h / p.rh});
  // A negative Laplacian makes this ratio exceed 2, and H = 0 makes it 1. With V = -0.4 and G =
  // 0.1 it is 4, and the next line gives 2.
  out += format("('     |V|/G                   ',f20.8)", {std::fabs(p.ve) / p.ke});
  out += format("('     |V|/(2G)                ',f20.8)", {std::fabs(p.ve) / (2.0 * p.ke)});
  if (val) {
    t.screen += format("('|V|/G:                       ',f20.8)", {std::fabs(p.ve) / p.ke});
    t.screen += format("('|V|/(2G):                    ',f20.8)", {std::fabs(p.ve) / (2.0 * p.ke)});
  }
  out += format("('Local Temp. ((2/3)*G/rho)    ',f20.8)", {p.lt});
}

// Value, gradient and Hessian of the analysed field (ELF, ELFx or MEP) at the point, and its
// screen line in point-value runs.
void field_lines(const general_record& general, const point_samples& s, bool val, descriptor_text& t) {
  std::string& out = t.report;
  vec3 d;
  mat3 v;
  symmetric_eigen3(s.field_hess, d, v);
  // The sum of the eigenvalues equals the trace of the symmetric matrix, so the diagonal is not
  // read again.
  const double trace = d[0] + d[1] + d[2];
  const double gnorm = norm3(s.field_grad);
  const std::string closing =
      format("('==============================================================================')", {});
  // The chain prints one block in the same order of precedence that sample_point uses for s.field,
  // so the label matches the value sampled.
  if (general.okelf) {
    out += format("('ELF                          ',f20.8)", {s.field});
    if (val) t.screen += format("('ELF:              ',f21.5)", {s.field});
    out += format("('GrELFx                       ',f20.8)", {s.field_grad[0]});
    out += format("('GrELFy                       ',f20.8)", {s.field_grad[1]});
    out += format("('GrELFz                       ',f20.8)", {s.field_grad[2]});
    out += format("('|GrELF|                      ',f20.8)", {gnorm});
    out += format("('ELF Hessian EigenValues      ',3f20.8)", {d[0], d[1], d[2]});
    out += format("('ELF Hessian Trace            ',f20.8)", {trace});
    out += closing;
  } else if (general.okelfx) {
    out += labelled("ELFx", s.field);
    if (val) t.screen += format("('ELFx:             ',f20.8)", {s.field});
    out += labelled("GrELFx_x", s.field_grad[0]);
    out += labelled("GrELFX_y", s.field_grad[1]);
    out += labelled("GrELFx_z", s.field_grad[2]);
    out += labelled("|GrELFx|", gnorm);
    out += fmt_a(pad_field("ELFx Hessian EigenValues", 29)) + fmt_f(d[0], 20, 8) + fmt_f(d[1], 20, 8) +
           fmt_f(d[2], 20, 8) + "\n";
    out += labelled("ELFx Hessian Trace", trace);
    out += closing;
  } else if (general.okmep) {
    const double vp = s.field;
    // The potential's report block is written where the Hessian trace is positive; the screen line
    // after it does not depend on that test.
    if (trace > 0.0) {
      out += format("(' Tot. Electr. Potential ',2e20.5,\" kcal/mol\")", {vp, vp * kcal_mep_block});
      out += format("('Gradient_MEP_x ',e20.5)", {s.field_grad[0]});
      out += format("('Gradient_MEP_y ',e20.5)", {s.field_grad[1]});
      out += format("('Gradient_MEP_z ',e20.5)", {s.field_grad[2]});
      out += format("('|Gradient_MEP| ',e20.5)", {gnorm});
      out += format("('Hessian EigenValues ',3e15.5)", {d[0], d[1], d[2]});
      out += format("('Hessian Trace       ',f20.5)", {trace});
      out += format("('EigenVectors       ')", {});
      out += format("(t8,3(a3,12x))", {std::string_view("V1."), std::string_view("V2."), std::string_view("V3.")});
      // Row i holds component i of the three vectors, so each eigenvector reads downwards under
      // its heading.
      for (int i = 0; i < 3; ++i) out += format("(3(e15.5))", {v[i][0], v[i][1], v[i][2]});
      out += free_line("==");
    }
    if (val) t.screen += format("('Tot. Electr. Potential:      ',2f20.8,\" kcal/mol\")", {vp, vp * kcal_mep_block});
  }
}

}  // namespace

void print_function_cube(const general_record& general, report_file& report, console& screen, double xp, double yp,
                         double zp, const std::string& message, int longmess, const point_samples& s) {
  const bool val = general.okval;
  descriptor_text t;
  // The clamp keeps the cut within the message: a negative longmess gives an empty line, one
  // beyond the end gives the whole text.
  t.report += free_line(std::string_view(message).substr(
      0, static_cast<std::size_t>(std::clamp<long>(longmess, 0, static_cast<long>(message.size())))));
  t.report += format("('  xp,yp,zp : ',3f15.6)", {xp, yp, zp});

  if (general.okrho || general.okrho2) {
    const point_descriptors p = local_compute_descriptors(general, xp, yp, zp, s);
    // Built once, as the same rule opens and closes the density table.
    const std::string rule = format("('=====================================================================')", {});
    t.report += rule;
    density_lines(general, p, val, screen.verbose(), t);
    if (elf_known(general)) {
      t.report += format("('ELF                          ',f20.8)", {p.elf});
      if (val) t.screen += format("('Elec. Local. Fun.:           ',f20.8)", {p.elf});
    }
    if (general.okwfn) potential_lines(p, val, t);
    // Near an atom the kinetic and energy densities are left out of both the report and the
    // screen.
    if (s.near_atom == 0) energy_lines(general, p, val, screen.verbose(), t);
    t.report += rule;
    // The analysed field, where the density table does not hold its value: ELFx, and the
    // potential of a cube run (the table's potential comes from the wavefunction).
    if (general.okelfx || (general.okmep && !general.okwfn)) field_lines(general, s, val, t);
  } else {
    field_lines(general, s, val, t);
  }
  // Report and screen are written after the blocks are complete. A run without point values has
  // collected no screen text, so nothing is sent there.
  report.write(t.report);
  if (!t.screen.empty()) screen.always(t.screen);
}

// Returns the short form of the table as text and leaves the writing to the caller. It works its
// values out from the samples on its own rather than through local_compute_descriptors, so a
// changed formula has to be changed in both places; the small helper functions are shared.
std::string print_function_sum(const general_record& general, double xp, double yp, double zp,
                               const point_samples& s) {
  std::string out;
  const bool density = general.okrho || general.okrho2;
  // Declared outside the density block because the potential block divides by it; without a
  // density it stays 0 and AMEP is printed as 0.
  double rho = 0.0;
  if (density) {
    rho = s.rho;
    const vec3& g = s.grad;
    const double gra = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    const double ng = std::sqrt(gra);
    const double lap = trace3(s.hess) + 1e-10;
    const vec3 eigen = ordered_eigen(s.hess);
    const double ellipticity = eigen[0] / (eigen[1] + 1e-10) - 1.0;
    const double mpn = bare_potential(general, rho, xp, yp, zp);
    const double ke_elf = general.okelf ? elf_kinetic(rho, gra, s.elf) : 0.0;
    // G comes from the ELF when that is the analysed field and from the gradient expansion
    // otherwise. The table takes the sampled G in a wavefunction run, so the two outputs can
    // differ there.
    const double gk = general.okelf ? ke_elf : kirzhnits(rho, gra, lap);
    const double v = lap / 4.0 - 2.0 * gk;
    const double r2 = xp * xp + yp * yp + zp * zp;
    out += format("(' RHO',f25.8)", {rho});
    out += format("(' SHAPE',f25.8)", {rho / (s.n_electrons + 1e-10)});
    out += format("(' RAD_DIST',f25.8)", {four_pi * r2 * rho});
    out += format("(' GRHOX GRHOY GROZ',3f25.8)", {g[0], g[1], g[2]});
    out += format("(' GRHO',f25.8)", {ng});
    out += format("(' RHO_RED',f25.8)", {reduced_density_gradient(ng, rho)});
    out += format("(' EIGEN1 EIGEN2 EIGEN3',3f25.8)", {eigen[0], eigen[1], eigen[2]});
    out += format("(' LAP',f25.8)", {lap});
    out += format("(' ELLIPCITY',f25.8)", {ellipticity});
    // The 2e-10 matches the table, where p.lap already holds 1e-10 and p.bm adds the same again.
    out += format("(' BOND_METAL',f25.8)", {rho / (trace3(s.hess) + 2e-10)});
    out += format("(' SHANNON',f25.8)", {-rho * std::log(rho)});
    out += format("(' XRHO YRHO ZRHO',3f25.8)", {-rho * xp, -rho * yp, -rho * zp});
    out += format("(' ELEC_DIPOLE',f25.8)", {rho * std::sqrt(r2)});
    out += format("(' CHARGE_POT',f25.8)", {potential_value(general, xp, yp, zp, mpn)});
    // Here the density carries a small offset that p.vwke in the table does not have.
    out += format("(' VW_KE',f25.8)", {gra / (8.0 * (rho + 1e-10))});
    if (general.okfukui) {
      if (general.okdd) out += format("(' DD ',f25.4)", {s.fuk});
      if (fukui_minus(general)) out += format("(' f- ',f25.4)", {s.fuk});
      if (fukui_plus(general)) out += format("(' f+ ',f25.4)", {s.fuk});
    }
    // The second term removes the von Weizsacker part from G, which leaves the Pauli part that
    // approximate_elf expects.
    if (general.okrho) out += format("(' APPROX_ELF ',f25.4)", {approximate_elf(gk - gra / (8.0 * rho), rho)});
    // The same nucleus test as in the table, so both outputs leave out the energies at the same
    // points.
    if (s.near_atom == 0) {
      out += format("(' G_ KIR',f25.4)", {gk});
      if (general.okrho2) out += format("(' KE_ELF',f25.4)", {ke_elf});
      out += format("(' K',f25.4)", {gk - lap / 4.0});
      out += format("(' V',f25.4)", {v});
      out += format("(' H',f25.4)", {v + gk});
      out += format("(' HPE',f25.4)", {(v + gk) / rho});
      out += format("(' VG',f25.4)", {std::fabs(v) / gk});
      out += format("(' V2G',f25.4)", {std::fabs(v) / (2.0 * gk)});
      out += format("(' LOC_T',f15.4)", {2.0 * gk / (3.0 * rho)});
    }
  }
  if (general.okelf || general.okelfx || general.okmep) {
    vec3 d;
    mat3 vec;
    // One diagonalisation serves the three blocks below, which share the eigenvalues, the trace
    // and the gradient norm.
    symmetric_eigen3(s.field_hess, d, vec);
    const double trace = d[0] + d[1] + d[2];
    const double gnorm = norm3(s.field_grad);
    if (general.okelf) {
      out += format("('ELF',f15.4)", {s.field});
      out += format("('GELFX                  ',f19.7)", {s.field_grad[0]});
      out += format("('GELFY                  ',f19.7)", {s.field_grad[1]});
      out += format("('GELFZ                  ',f19.7)", {s.field_grad[2]});
      out += format("('GELF                 ',f15.4)", {gnorm});
      out += format("('ELF_EIGEN',3f15.4)", {d[0], d[1], d[2]});
      out += format("('ELF_HESSIAN',f15.4)", {trace});
    }
    if (general.okelfx) {
      out += format("('ELFX',f15.4)", {s.field});
      out += format("('GELFX_X',f19.7)", {s.field_grad[0]});
      out += format("('GELFX_Y',f19.7)", {s.field_grad[1]});
      out += format("('GELFX_Z',f19.7)", {s.field_grad[2]});
      out += format("('GELFX',f15.4)", {gnorm});
      out += format("('ELFX_EIGEN',3f15.4)", {d[0], d[1], d[2]});
      out += format("('ELFX_HESSIAN',f15.4)", {trace});
    }
    if (general.okmep) {
      out += format("('MEP',f25.4)", {s.field});
      out += format("('GMEPX',f19.7)", {s.field_grad[0]});
      out += format("('GMEPY',f19.7)", {s.field_grad[1]});
      out += format("('GMEPZ',f19.7)", {s.field_grad[2]});
      out += format("('GMEP',f15.4)", {gnorm});
      out += format("('MEP_EIGEN',3f15.4)", {d[0], d[1], d[2]});
      out += format("('MEP HESSIAN',f15.4)", {trace});
      // Potential per electron: only defined where the run has a density.
      out += format("('AMEP',f25.4)", {density ? s.field / rho : 0.0});
      // The force on a unit charge is minus the gradient of the potential, so its magnitude is the
      // gradient norm printed above as GMEP.
      out += format("('MEF',f25.4)", {gnorm});
      out += format("('EC',f25.4)", {-trace * one_over_four_pi});
    }
  }
  return out;
}

}  // namespace quorvin
