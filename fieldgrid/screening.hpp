#pragma once
// Primitive screening radii and per-node primitive lists of the grid stage.
//
// Every primitive gets a screening radius around its nucleus (init_needed_gto); primitive mu
// belongs to the list of grid node n exactly when its radius is greater than the distance from
// its nucleus to the node (the node at its single-precision position grx, gry, grz, the distance
// in double precision). The node kernels sum over a node's list only.
//
// Storage. The primitives are put in screening order (wfn.keep_order): grouped by nucleus,
// larger radius first, and cut into blocks of at most 255 primitives of one nucleus. Within a
// block the members of a node's list are a prefix (every primitive whose radius exceeds the
// node's distance to the block's nucleus), so a node's list is one byte per block: the prefix
// length (wfn.keep_count). This takes natoms bytes per node where a table of primitive
// indices takes 4 to 8 bytes per list entry (gigabytes on ordinary molecules), and every
// node's list is a set of contiguous runs of the screening order.
//
// Lists off (general.okkeepngto false: option th_radius with a negative value, or storage beyond
// the memory budget): nothing is stored; the field loops find each node's list on the fly
// with the same rule, and every other reader takes the single list of all primitives.
// Index bases: atoms, primitives, blocks and nodes are 0-based.

#include <cstdint>
#include <vector>

#include "grid/memory_log.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Primitives of one screening block at most: a node's prefix length in the block fits a byte.
inline constexpr int screening_block_capacity = 255;

// Screening blocks of a nucleus that carries `primitives` primitives: their count divided by
// screening_block_capacity, rounded up.
inline int screening_block_count(int primitives) {
  return (primitives + screening_block_capacity - 1) / screening_block_capacity;
}

// Screening blocks of the whole wavefunction (the keep_nblock that init_needed_gto sets), from the
// primitives' nuclei alone.
int screening_blocks(const general_record& g, const wfn_record& w);

// The bytes the stored per-node lists may take: wfn.keep_memory_budget when it is set, otherwise a
// quarter of the physical memory (of 4 GB when the system does not tell).
long long keep_lists_budget(const wfn_record& w);

// Screening radius (bohr) of a primitive with exponent alfa and powers lx, ly, lz: the edge e of
// a cube centred on the nucleus grows from 0.3 bohr by steps of 0.01 bohr until the cube holds
// more than 99.999 % of the normalised |phi|^2 (N^2 Sx Sy Sz, S the integral of
// t^(2l) exp(-2 alfa t^2) over [-e/2, e/2]); the radius is e * 0.8660249710083008 (half the
// cube's diagonal). The growth stops once the radius exceeds max_radius, so a zero, negative or
// tiny exponent ends with a radius just above max_radius.
double screening_radius(double alfa, int lx, int ly, int lz, double max_radius);

// Smallest squared distance s whose square root reaches r (sqrt(s) >= r): a node at squared
// distance s holds a primitive of radius r exactly when s < reach_bound(r), the rule
// sqrt(s) < r without a square root per node (0 for r <= 0).
double reach_bound(double r);

// Sets gtos[mu].radius of every primitive (capped just beyond the farthest grid node, where a
// larger radius changes no list) and the screening order and blocks of wfn (keep_order,
// keep_block_begin, keep_block_atom, keep_nblock). Prints " OPTIMIZED THRESH GTO RADIUS." and
// " DONE." unless the run is quiet.
void init_needed_gto(const general_record& g, wfn_record& w, const mgrid_record& m, console& screen);

// Stores the per-node lists when general.okkeepngto is set: checks the storage (npxyz * keep_nblock
// bytes) against the memory budget (keep_lists_budget) and fills keep_count (logged in the memory log); sets wfn.ngto_max to the longest
// list. Beyond the budget, or when the storage cannot be obtained, it prints a notice, clears
// okkeepngto and sets ngto_max to ngto (the single list). Then prints " NGTO MAX GRID:" with
// ngto_max (i11) unless the run is quiet.
void allocate_init_grid(general_record& g, wfn_record& w, const mgrid_record& m, console& screen,
                        memory_log& memory);

// Releases the stored per-node lists (end of the run), logging the release.
void release_node_lists(wfn_record& w, memory_log& memory);

// Single-precision position of node (i, j, k), exactly as grx, gry, grz give it.
struct node_point {
  float x, y, z;
};
node_point node_position(const general_record& g, const mgrid_record& m, int i, int j, int k);

// Prefix lengths of every screening block for node (i, j, k) by the membership rule
// (keep_nblock bytes into `counts`), whatever the storage.
void node_counts(const general_record& g, const wfn_record& w, const mgrid_record& m, int i, int j, int k,
                 std::uint8_t* counts);

// Prefix lengths of the nodes (i, j, 0 .. npz-1) of one grid line: npz * keep_nblock bytes.
void line_counts(const general_record& g, const wfn_record& w, const mgrid_record& m, int i, int j,
                 std::uint8_t* counts);

// The primitives (0-based indices of wfn.gtos) of node n's list, in screening order, into `list`:
// the stored list when the per-node lists are kept, otherwise the single list of every primitive.
void keep_list(const general_record& g, const wfn_record& w, std::int64_t n, std::vector<int>& list);

// Node n's list built on the fly by the membership rule (the list a field loop uses when the
// per-node lists are off); returns its length.
int keep_function2(const general_record& g, const wfn_record& w, const mgrid_record& m, std::int64_t n,
                   std::vector<int>& list);

}  // namespace quorvin
