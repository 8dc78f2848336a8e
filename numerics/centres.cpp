// Centres of charge and mass, electron count and grid dipole.
#include "numerics/centres.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quorvin {

namespace {

// Atoms [first, last) that exist both in the count and in the array.
int atom_count(const general_record& general) {
  // Limits the count to the atoms actually stored, and a negative natoms becomes 0, so loops up to
  // this value stay inside the array.
  return std::clamp(general.natoms, 0, static_cast<int>(general.atoms.size()));
}

template <class Weight>
std::array<double, 3> weighted_centre(const general_record& general, int first, int last,
                                      Weight weight) {
  // One pass collects the weight sum and the weighted coordinates over [first, last). Masses 1 at
  // x = 0 and 3 at x = 4 give 12 / 4, so x = 3 apart from the tiny guard term. An empty range
  // gives 0 / 1e-10 = 0.
  double sw = 0.0;
  std::array<double, 3> c{};
  for (int i = first; i < last; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    const double w = weight(a);
    sw += w;
    c[0] += w * a.xat;
    c[1] += w * a.yat;
    c[2] += w * a.zat;
  }
  for (double& x : c) x /= sw + 1e-10;
  return c;
}

}  // namespace

void cdc(general_record& general) {
  const int n = atom_count(general);
  // The charge sum is an integer sum of atomic numbers.
  long long zsum = 0;
  // Written out instead of using weighted_centre, so that the divisor is summed in integers and
  // carries no rounding.
  std::array<double, 3> c{};
  for (int i = 0; i < n; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    zsum += a.z;
    c[0] += a.z * a.xat;
    c[1] += a.z * a.yat;
    c[2] += a.z * a.zat;
  }
  for (double& x : c) x /= static_cast<double>(zsum) + 1e-10;
  general.center_charge = c;
}

void cdm(general_record& general) {
  general.center_mass = weighted_centre(general, 0, atom_count(general),
                                        [](const atom& a) { return a.mass; });
}

void cdm_ab(const general_record& general, supermolecule_record& supermolecule) {
  const int n = atom_count(general);
  // The split point is limited to the atoms present, so both ranges are valid. With five atoms and
  // ma = 3, A takes indices 0 to 2 and B takes 3 and 4; ma = 0 leaves A empty and ma = 5 leaves B
  // empty.
  const int ma = std::clamp(supermolecule.ma, 0, n);
  auto mass = [](const atom& a) { return a.mass; };
  const auto ca = weighted_centre(general, 0, ma, mass);
  const auto cb = weighted_centre(general, ma, n, mass);
  supermolecule.cdmax = ca[0];
  supermolecule.cdmay = ca[1];
  supermolecule.cdmaz = ca[2];
  supermolecule.cdmbx = cb[0];
  supermolecule.cdmby = cb[1];
  supermolecule.cdmbz = cb[2];
}

double numerical_charge(const general_record& general, const mgrid_record& mgrid) {
  // A stored positive value wins over the atom list; zero or a negative value falls through to the
  // sum.
  if (general.total_charge > 0.0) return general.total_charge;
  long long zsum = 0;
  for (int i = 0; i < atom_count(general); ++i) zsum += general.atoms[static_cast<std::size_t>(i)].z;
  return static_cast<double>(zsum) + general.cond * mgrid.dv;
}

std::array<double, 4> numerical_dipole(const general_record& general, const mgrid_record& mgrid) {
  double mux = 0.0, muy = 0.0, muz = 0.0;
  // The first factor is widened before multiplying, so the node count of a large grid does not
  // overflow int. Taking the smaller of count and array size keeps the loops within grf when fewer
  // values are stored.
  const std::int64_t nodes =
      std::min<std::int64_t>(static_cast<std::int64_t>(mgrid.npx) * mgrid.npy * mgrid.npz,
                             static_cast<std::int64_t>(mgrid.grf.size()));
  // Node n = (i*npy + j)*npz + k lies at origin + i sx + j sy + k sz, taken in single precision
  // exactly as the grid's node coordinates grx, gry, grz form it: (k sz + origin) + (i sx + j sy).
  const float origin[3] = {static_cast<float>(general.xorigin), static_cast<float>(general.yorigin),
                           static_cast<float>(general.zorigin)};
  float sx[3], sy[3], sz[3];
  for (int c = 0; c < 3; ++c) {
    sx[c] = static_cast<float>(mgrid.sx[c]);
    sy[c] = static_cast<float>(mgrid.sy[c]);
    sz[c] = static_cast<float>(mgrid.sz[c]);
  }
  // n advances with k, the fastest index, and so follows the storage order. With npy = 3 and npz =
  // 4, node i = 1, j = 2, k = 3 is (1 * 3 + 2) * 4 + 3 = 23.
  std::int64_t n = 0;
  for (int i = 0; i < mgrid.npx && n < nodes; ++i)
    for (int j = 0; j < mgrid.npy && n < nodes; ++j)
      for (int k = 0; k < mgrid.npz && n < nodes; ++k, ++n) {
        const float fi = static_cast<float>(i), fj = static_cast<float>(j), fk = static_cast<float>(k);
        float p[3];
        // The grouping is part of the result: single-precision addition rounds at each step, so
        // reordering the terms can shift a coordinate in its last digits. Only the sums below are
        // in double precision.
        for (int c = 0; c < 3; ++c) p[c] = (fk * sz[c] + origin[c]) + (fi * sx[c] + fj * sy[c]);
        const double f = mgrid.grf[static_cast<std::size_t>(n)];
        mux += f * static_cast<double>(p[0]);
        muy += f * static_cast<double>(p[1]);
        muz += f * static_cast<double>(p[2]);
      }
  double nx = 0.0, ny = 0.0, nz = 0.0;
  for (int a = 0; a < atom_count(general); ++a) {
    const atom& at = general.atoms[static_cast<std::size_t>(a)];
    nx += at.charge * at.xat;
    ny += at.charge * at.yat;
    nz += at.charge * at.zat;
  }
  // The volume element is applied once to the whole sum. Electrons carry negative charge, hence
  // the subtraction from the nuclear part.
  mux = nx - mgrid.dv * mux;
  muy = ny - mgrid.dv * muy;
  muz = nz - mgrid.dv * muz;
  return {mux, muy, muz, std::sqrt(mux * mux + muy * muy + muz * muz)};
}

// The search does not stop at the first hit and does not look for the nearest nucleus: if atoms 2
// and 5 are both in range, 5 is returned. A distance equal to atom_distance counts as a hit.
int search_atom(const general_record& general, double x, double y, double z) {
  int found = 0;
  for (int i = 0; i < general.natoms && static_cast<std::size_t>(i) < general.atoms.size(); ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    const double d = std::sqrt((x - a.xat) * (x - a.xat) + (y - a.yat) * (y - a.yat) + (z - a.zat) * (z - a.zat));
    if (d <= general.atom_distance) found = i + 1;
  }
  return found;
}

}  // namespace quorvin
