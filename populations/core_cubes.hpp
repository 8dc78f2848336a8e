#pragma once
// Core cubes of the basin populations: around each basin's attractor node, a cube of nodes as
// large as the basin's core (beta) radius asks for, integrated exactly with the other exact
// voxels and marked in qct.gr_beta for the IQA stage.
//
// A cube of half-width k around the node (i, j, k0) is the (2k + 1)^3 nodes within k steps on
// every axis; its voxels fill one box. The half-width is the smallest k >= 0 whose corner node
// lies at or beyond the core radius (k = 0 for a radius of 0), then reduced so that the cube
// stays inside the grid and every node it covers carries the basin's own code: a core cube never
// reaches past the grid nor over a node of another basin (so two cubes never overlap). A basin
// whose attractor node carries another code gets no cube.
//
// Index bases: node indices 0-based, basin codes 1..nbas (0 = unassigned, no cube).

#include <array>
#include <vector>

#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The attractor node of a basin: its indices (i, j, k) set by the basin phase when they lie in
// the grid, otherwise the node nearest to its position (xbas, ybas, zbas), clamped into the grid.
std::array<int, 3> attractor_node(const general_record& g, const mgrid_record& m, const basin& b);

// Smallest half-width whose corner node lies at or beyond `radius` (bohr): 0 for radius <= 0,
// else the smallest k >= 1 with k (sx^2 + sy^2 + sz^2)^(1/2) >= radius.
int core_half_width(const mgrid_record& m, double radius);

// Largest half-width <= `wanted` around node c whose cube lies inside the grid and whose every
// node carries `code`; -1 when node c itself does not carry it.
int clipped_half_width(const mgrid_record& m, const std::array<int, 3>& c, int code, int wanted);

// One basin's core cube: centre node and half-width (-1: no cube).
struct core_cube {
  std::array<int, 3> centre{};
  int half = -1;
};

// Sizes and marks the core cubes of basins 1..nbas: sets bas[b].nbeta ((2k + 1)^3, 0 without a
// cube; 0 for basin 0), creates qct.gr_beta (all 0) when it does not cover the grid and sets it
// to 1 on every cube node. Returns the cubes indexed by basin code (entry 0 without cube).
std::vector<core_cube> mark_core_cubes(const general_record& g, const mgrid_record& m, qct_record& qct);

// Kinetic energy (hartree) of the electrons inside each core cube: one half of the box integral
// of sum over mu, nu of Re P(mu, nu) grad phi_mu . grad phi_nu (P = wfn.pmatrix), into
// iqa.kinetic_energy_core[b] (resized to nbas + 1 and zeroed; 0 for basins without a cube).
// Deterministic for any thread count.
void core_cube_kinetic(const general_record& g, const wfn_record& w, const mgrid_record& m,
                       const std::vector<core_cube>& cubes, iqa_qct_record& iqa);

}  // namespace quorvin
