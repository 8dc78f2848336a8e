#pragma once
// Hybrid basin integration of a wavefunction run: every grid voxel of a basin is counted once,
//   - by a sub-voxel Gauss-Legendre mean when its node lies within ro_limit of the basin's
//     attractor with a density at or above step_int, outside the core cubes;
//   - otherwise exactly, primitive pair by primitive pair, by separable slab integrals ("exact"
//     voxels: the core cubes, the dense voxels away from the attractor and every voxel of low
//     density, whose node values would undercount the density tails by about h^2 k^2 / 24 of
//     their electrons, k the decay constant of the density: 1 % at h = 0.25 bohr).
//
// Exact part. For one primitive pair the integral over a voxel is the product of three slab
// integrals X(i) Y(j) Z(k) (a Cartesian Gaussian product is separable), so the integral over the
// exact voxels of a class is sum over the grid lines (i, j) of X(i) Y(j) times the sum of Z over
// the line's runs of that class: with prefix sums of Z each run costs one subtraction. The slab
// integrals are formed only where the pair's product Gaussian reaches (p (x - P)^2 <= 70), and
// are 0 beyond. Per pair the sums are formed by one thread in a fixed order, and the pairs are
// weighted by the density matrices in pair-list order: the results do not depend on the thread
// count.
//
// Classes. A node's class is its basin code (0 = unassigned), or, when atomic contributions are
// asked, code * (natoms + 1) + its atomic code `coder` (0..natoms), so that every (basin, atom)
// share is integrated on the same partition as the populations.
//
// Channels. One integration yields several per-class sums at once: the density of the
// populations, the spin density (open shells) and, on request, the density of every orbital
// (occupation times |phi|^2).
//
// Index bases: nodes, lines, primitives and orbitals 0-based; classes as above.

#include <cstdint>
#include <vector>

#include "fields/point_context.hpp"
#include "populations/subvoxel.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// How the voxel of one node enters the integration.
enum class voxel_kind : std::uint8_t {
  exact = 0,      // exact slab integrals
  sub_voxel = 1,  // Gauss-Legendre mean times dv
  excluded = 2,   // basin not kept (or code outside 0..nbas): counts nowhere
};

// Nodes k0 .. k1-1 of one grid line, all exact and of one class.
struct voxel_run {
  int k0 = 0, k1 = 0;
  int cls = 0;
};

// A boundary voxel split between basins (mgrid.shares): the share `weight` of the integrals of the
// voxel at node k of its line moves from class `from` to class `to` (-1: a class that is not
// integrated, or a voxel that is not exact).
struct voxel_share {
  int k = 0;
  int from = -1, to = -1;
  double weight = 0.0;
};

struct hybrid_partition {
  int nbas = 0;
  int atom_columns = 0;                // natoms + 1 with atomic classes, 1 without
  int nclass = 0;                      // (nbas + 1) * atom_columns
  std::vector<voxel_kind> kind;        // per node
  std::vector<int> cls;                // per node (0 for excluded nodes)
  std::vector<std::int64_t> run_begin; // line l = i*npy + j owns runs[run_begin[l] .. run_begin[l + 1])
  std::vector<voxel_run> runs;
  std::vector<std::int64_t> share_begin;  // line l owns shares[share_begin[l] .. share_begin[l + 1])
  std::vector<voxel_share> shares;        // split exact voxels
  std::vector<char> kept;              // per code 0..nbas: the basin is integrated
  std::int64_t count[3] = {0, 0, 0};  // nodes of each kind
};

struct partition_settings {
  double step_int = 0.0;   // density floor (electrons/bohr^3)
  double ro_limit = 1.0;   // radius of the sub-voxel region (bohr); 0: every voxel exact
  bool atoms = false;      // classes by (basin, atom)
  int nthreads = 1;
};

// Classifies every node (core-cube marks qct.gr_beta, density grho when it covers the grid,
// otherwise grf) and lists the runs of exact voxels, with the split boundary voxels of
// mgrid.shares (those of sub-voxel nodes are split by grid_part).
hybrid_partition partition_nodes(const general_record& g, const mgrid_record& m, const qct_record& qct,
                                 const partition_settings& s);

// The quantities integrated at once.
struct pop_channels {
  const square_matrix<cplx>* density = nullptr;  // density matrix of the populations (required)
  const square_matrix<cplx>* spin = nullptr;     // spin density matrix, or null
  bool orbitals = false;                          // one channel per orbital
  int nmol = 0;
  int width() const { return 1 + (spin ? 1 : 0) + (orbitals ? nmol : 0); }
  int spin_channel() const { return 1; }
  int orbital_channel(int q) const { return 1 + (spin ? 1 : 0) + q; }
};

// Per-class sums of the channels: value(channel, class) = v[channel * nclass + class].
struct channel_sums {
  int nclass = 0;
  std::vector<double> v;
  double operator()(int channel, int cls) const {
    return v[static_cast<std::size_t>(channel) * static_cast<std::size_t>(nclass) + static_cast<std::size_t>(cls)];
  }
};

// Grid coordinates of the voxel centres along the three axes, and the voxel edges.
struct voxel_axes {
  std::vector<double> x, y, z;
  double hx = 0.0, hy = 0.0, hz = 0.0;
};
voxel_axes make_voxel_axes(const general_record& g, const mgrid_record& m);

// Integral of phi_mu phi_nu (the unordered pair counted once) over the exact voxels of every
// class, added to s[cls] (nclass entries). `work` holds 3 (n + 1) doubles, n the largest node
// count of an axis.
void pair_class_integrals(const wfn_record& w, const voxel_axes& ax, const mgrid_record& m, const hybrid_partition& part,
                          int mu, int nu, std::vector<double>& work, double* s);

struct primitive_blocks;

// Exact part of every channel over the pair list wfn.keepmu/keepnu. With `blocks`, also the
// integral of every primitive product over the exact voxels of every basin code (the classes of
// one code summed), both halves of each symmetric block written (basin_overlaps.hpp).
channel_sums exact_part(const general_record& g, const wfn_record& w, const mgrid_record& m, const hybrid_partition& part,
                        const pop_channels& ch, primitive_blocks* blocks = nullptr);

// Sub-voxel part of every channel by the product rule `rule` on the cell rules of `cells`: the
// density of the rhov weights of the sampler's context (whose weights define the integrated
// density; values <= 0 taken as 0), the spin density and the orbital densities from the orbital
// values at the same points.
channel_sums grid_part(const cell_sampler& cells, const hybrid_partition& part, const pop_channels& ch, const gl_rule& rule,
                       int nthreads);

}  // namespace quorvin
