#pragma once
// The algorithms of the basin assignment: attractor list, merging of ring attractors, the
// sorted steepest-ascent sweep (off-grid gradient paths), the near-grid and mixed walks, the
// nearest-attractor passes and the refinements. The basin phase (topology/basins.hpp) chains
// them; tests call them on grids of their own.
//
// Codes: mgrid.gr[n].code, 0 = not assigned, 1..nbas = the basin of attractor b (qct.attractor
// and qct.bas are indexed by code, entry 0 unused). Node indices and numbers are 0-based.
//
// Determinism: every pass gives the same codes on any number of threads. A parallel pass either
// writes only the node it handles from data no worker changes during the pass (attractor
// positions, the field), or computes its results from the codes as they stood when the pass
// began and writes them all once every worker has finished (a snapshot). The sorted sweep runs
// its list in fixed batches of positions in that way; the near-grid walks are resolved as a
// graph of node-to-node steps, which gives every node the basin its own walk reaches.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"
#include "topology/basin_grid.hpp"

namespace quorvin {

// Attractors merged into one basin (merge_circular), until the assignment joins them: the basin of
// every attractor the assignment runs with (index = its code, entry 0 unused) and the attractor
// that represents each basin (index = basin code, entry 0 unused). Empty when nothing merged.
struct merged_attractors {
  std::vector<int> basin_of;
  std::vector<int> representative;
  bool empty() const { return basin_of.empty(); }
  int basins() const { return static_cast<int>(representative.size()) - 1; }
  // Whether the attractors of codes u and v (>= 1) are merged into one basin.
  bool joins(int u, int v) const {
    const auto n = static_cast<int>(basin_of.size());
    return u < n && v < n && basin_of[static_cast<std::size_t>(u)] == basin_of[static_cast<std::size_t>(v)];
  }
};

// What one assignment works on. `fields` evaluates the analysed field at points (its general
// record may be a copy with the wavefunction switched off for numerical gradients); `general`
// is the run's record, which receives the indicative density total and the phase clocks.
struct assignment {
  assignment(general_record& g, mgrid_record& m, qct_record& q, const field_context& f, report_file& r,
             console& s, int threads)
      : general(g), mgrid(m), qct(q), fields(f), report(r), screen(s), grid(g, m), near6(offsets_by_length(grid, 6)),
        nthreads(threads < 1 ? 1 : threads) {}
  general_record& general;
  mgrid_record& mgrid;
  qct_record& qct;
  const field_context& fields;
  report_file& report;
  console& screen;
  basin_grid grid;
  std::vector<node_offset> near6;  // the 13x13x13 search cube of `reassign`, nearest first
  int nthreads;
  merged_attractors merged;
  // Cells of nodes that the growth of the basins reached from two or more basins at once, split
  // evenly between them (node order); added to mgrid.shares after the boundary shares.
  std::vector<node_share> tie_shares;
  // Called with the node count of the sorted list before the list is allocated (the run's memory
  // plan of the basin stage and after it); nothing when empty.
  std::function<void(std::int64_t)> check_plan;
};

// ---- attractors ----

// Reads the critical-point list mgrid.filecp into qct.attractor (entries 1..nbas, bohr), drops
// entries whose |f| is at most qct.th_spurious (none with a time-dependent wavefunction `oktd`
// or a pseudopotential list) and entries labelled "GH", labels every attractor from its two
// nearest nuclei with its synaptic code, applies a ".syn" file of the working directory and sets
// mgrid.nbas. Refuses a missing or malformed list, a negative count, attractors outside the grid
// box and a ".syn" file naming more basins than the list holds; a list or ".syn" that is not a
// regular file is refused with the readers' message for it (a FIFO is never waited for).
void read_attractor(const general_record& general, bool oktd, mgrid_record& mgrid, qct_record& qct,
                    report_file& report, console& screen);

// Label and synaptic code of an attractor at p from the nuclei (1 one-atom valence, 2 valence
// next to hydrogen, 3 two-atom valence, 5 core).
struct attractor_label {
  std::string name;
  int synaptic = 0;
};
attractor_label label_attractor(const general_record& general, const std::array<double, 3>& p);

// Merges the attractors of one degenerate maximum into one basin and prints the final list (at
// most 20 entries). A merged basin is the union of the basins its attractors have without
// merging: the assignment runs with every attractor, and join_merged_basins then gives their
// nodes the merged basin's code, so no node moves between a merged group and any other basin.
// merge_circular only decides the groups (a.merged), closes the list up over attractors that
// leave it, and prints.
// ELF-type fields (ELF, ELFt, the ELF of one frontier orbital): two attractors at most
// degenerate_reach apart, where the field exceeds qct.th_spurious, lie on one maximum (a ring, a
// flat top, a plateau) when the field along the ridge that joins them (ridge_between) stays within
// degenerate_dip of the higher one; groups are closed over such links. Each group is represented
// by its first attractor, the basins keep the list order of their representatives; the line "<n>
// attractors on degenerate maxima (rings, plateaus) merged into <g>: <nbas> basins in all." goes
// to the screen and the report when anything merged.
// Other fields: ring attractors (sym = 1), when there are at least as many as nuclei: the other
// attractors first, then one representative per ring (same nearest nucleus, Hessian traces within
// 0.01); flat attractors farther than 100 bohr from every nucleus leave the list.
void merge_circular(assignment& a);
// Gives the nodes of every merged attractor its basin's code and replaces the attractor list and
// the basin table (qct.attractor, qct.bas, mgrid.nbas) by those of the merged basins: each basin
// takes its representative's entries, and `merged` of its table entry lists the positions of the
// other attractors of its group. Nothing when nothing merged; runs once (a.merged is emptied).
void join_merged_basins(assignment& a);

// ---- node-level steps (read the codes, write nothing) ----

// Code of the nearest assigned node within six nodes along each axis (interior nodes only, or
// wrapped in a periodic cell; the node itself included, first in scan order on equal
// distances), 0 when none.
int reassign(const assignment& a, int i, int j, int k);
// Basin whose attractor (qct.bas) is nearest to node (i, j, k), among those closer than
// sqrt(1000) bohr (lowest code on equal distances); 0 when none.
int reassign_full(const assignment& a, int i, int j, int k);

// ---- whole-grid passes ----

// Sorted steepest ascent (default "offgrid" algorithm): candidates are the nodes whose listed
// value reaches thresh_assign (interior ones unless periodic); counts qct.bas[b].npt; with the
// gradient paths, splits the boundary cells between the basins (mgrid.shares, gradient_paths.hpp).
void path_vantor(assignment& a);
// Mixed scheme of coarse and periodic grids: the same sorted list, neighbour agreement or a
// near-grid walk per node, run in list order on one thread.
void path_mix_vantor(assignment& a);
// Near-grid (correction on) or on-grid walks from every unassigned node. A walk that ends on a top
// of the grid field without meeting a code (the grid's many maxima along a ring or a plateau, or a
// stall) takes the code across that top's highest pass (grid_walk.hpp), so that every node above
// the threshold gets a code, merged attractors or not.
void near_grid_sweep(assignment& a);
// Every node still unassigned takes the nearest attractor (the Voronoi route).
void nearest_attractor_pass(assignment& a);
// The full refinement (`refine:` f): every unassigned interior node first walks uphill on the field
// grid from node to node (the neighbour of steepest rise) to the first node that carries a code,
// and takes it: the tail of the field below the assignment threshold follows the field into the
// basins it belongs to (the nearest attractor would give water's hydrogens most of the density
// tail that lies beyond them, 0.003 e each); the nodes whose walk reaches no code then join the
// basins of their neighbours (grow_basins).
void full_refinement(assignment& a);
// The basins grow through the nodes left without a code, one layer of nodes per round: a node next
// to coded nodes joins the basin that most of its face neighbours carry (then edge, then corner
// neighbours), from the codes as they stood when the round began. A basin thus never reaches a
// node past another basin, and a node's distance to an attractor plays no part (the nearest
// attractor can be a core whose basin would grow a slab out to the box faces). A node that two or
// more basins reach with equal counts (a node on a mirror plane of the grid between mirror-image
// basins) takes the lowest of their codes, its cell is split evenly between them (a.tie_shares),
// and it passes on no code. Every node takes part but those of the three faces at the box minimum
// of a wavefunction grid: the grid runs from the box minimum to one step short of its maximum, so
// nodes i and npx - i (i >= 1) are mirror images about the box centre and the face layer i = 0 has
// none; handed out, it would give one of two mirror-image basins a whole layer more than the other
// (2 % of the volume of a hydrogen of water); it holds no density worth counting. Periodic cells:
// every node. The codes do not depend on the thread count.
void grow_basins(assignment& a);
// Adds the cells split by grow_basins (a.tie_shares, emptied) to mgrid.shares, in node order; a
// cell never gives away more than itself.
void add_tie_shares(assignment& a);

}  // namespace quorvin
