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
// most 20 entries).
// ELF-type fields (ELF, ELFt, the ELF of one frontier orbital): two attractors at most
// degenerate_reach apart, where the field exceeds qct.th_spurious, lie on one maximum (a ring, a
// flat top, a plateau) when the field along the ridge that joins them (ridge_between) stays within
// degenerate_dip of the higher one; groups are closed over such links. Each group keeps its first
// attractor at its place, the list closes up, and the 3x3x3 node blocks around the dropped
// members and along the joining ridges take the kept attractor's code; the line "<n> attractors
// on degenerate maxima (rings, plateaus) merged into <g>: <nbas> basins in all." goes to the
// screen and the report when anything merged.
// Other fields: ring attractors (sym = 1), when there are at least as many as nuclei: the other
// attractors first, then one representative per ring (same nearest nucleus, Hessian traces within
// 0.01), and the 3x3x3 node blocks around the dropped members take the representative's code.
void merge_circular(assignment& a);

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
// Near-grid (correction on) or on-grid walks from every unassigned node.
void near_grid_sweep(assignment& a);
// Every node still unassigned takes the nearest attractor: every node of the grid in the Voronoi
// route and with cube input; in the full refinement (`refinement`) of a wavefunction run every
// node but those of the three faces at the box minimum (periodic cells: every node). The grid of a
// wavefunction runs from the box minimum to one step short of its maximum, so nodes i and npx - i
// (i >= 1) are mirror images about the box centre and the face layer i = 0 has none: handed out,
// it would give one of two mirror-image basins a whole layer more than the other (2 % of the
// volume of a hydrogen of water); it holds no density worth counting.
void nearest_attractor_pass(assignment& a, bool refinement = false);
// The full refinement (`refine:` f): every unassigned interior node first walks uphill on the field
// grid from node to node (the neighbour of steepest rise) to the first node that carries a code,
// and takes it: the tail of the field below the assignment threshold follows the field into the
// basins it belongs to (the nearest attractor would give water's hydrogens most of the density
// tail that lies beyond them, 0.003 e each); nodes whose walk reaches no code, and the faces,
// then take the nearest attractor (nearest_attractor_pass with `refinement`).
void full_refinement(assignment& a);

}  // namespace quorvin
