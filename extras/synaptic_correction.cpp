// Synaptic-order correction of ELF basins.
#include "extras/synaptic_correction.hpp"

#include <algorithm>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "numerics/text.hpp"
#include "report/cube_writer.hpp"
#include "visual/vmd_scripts.hpp"

namespace quorvin {

namespace {

// Relabels ELF basins by how many atoms contribute more than the threshold to each, then renews
// the output that depends on the labels. correction_synaptic_order is the entry point:
// revise_synaptic_orders edits codes and names in place, and only if something changed are the
// cubes written again from the edited record.
constexpr double contributor_threshold = 0.15;  // electrons
constexpr int monosynaptic = 1, protonated_disynaptic = 2, disynaptic = 3, core = 5;

// Symbol and number of atom j (1-based): "C1", "O14" (a number beyond three digits is written
// whole; the basin name keeps its first 16 characters).
std::string atom_tag(const general_record& g, int j) {
  return std::string(trim(g.atoms[static_cast<std::size_t>(j - 1)].name)) + fmt_i(j, 0);
}

std::string basin_name(std::string text) {
  if (text.size() > 16) text.resize(16);
  return text;
}

}  // namespace

bool revise_synaptic_orders(const general_record& g, int nbas, qct_record& q) {
  const int natoms = std::clamp(g.natoms, 0, static_cast<int>(g.atoms.size()));
  // Basins count from 1 and entry 0 is skipped, so the last usable index is one less than the
  // shorter array's size.
  nbas = std::clamp(nbas, 0, std::max(0, std::min(static_cast<int>(q.bas.size()), static_cast<int>(q.attractor.size())) - 1));
  bool changed = false;
  std::vector<int> contributors;
  contributors.reserve(static_cast<std::size_t>(natoms));
  for (int i = 1; i <= nbas; ++i) {
    contributors.clear();
    // A basin without a row counts as having no contributors.
    const std::vector<double>* row =
        static_cast<std::size_t>(i) < q.atom_contrib.size() ? &q.atom_contrib[static_cast<std::size_t>(i)] : nullptr;
    for (int j = 1; j <= natoms; ++j)
      if (row && static_cast<std::size_t>(j) < row->size() && (*row)[static_cast<std::size_t>(j)] > contributor_threshold)
        contributors.push_back(j);
    int& code = q.attractor[static_cast<std::size_t>(i)].synaptic;
    std::string& name = q.bas[static_cast<std::size_t>(i)].name;
    const std::size_t k = contributors.size();
    // With three or more contributors the name still shows two, those with the lowest atom
    // numbers, not the largest shares.
    if (code == monosynaptic && k >= 2) {
      code = disynaptic;
      name = basin_name("V(" + atom_tag(g, contributors[0]) + "," + atom_tag(g, contributors[1]) + ")");
      changed = true;
    } else if ((code == protonated_disynaptic || code == disynaptic) && k <= 1) {
      // With no contributor the code changes but the old name stays. A single hydrogen ends with
      // the code `core`, though its name is still of the V(...) form.
      code = monosynaptic;
      if (k == 1) {
        if (g.atoms[static_cast<std::size_t>(contributors[0] - 1)].z == 1) code = core;
        name = basin_name("V(" + atom_tag(g, contributors[0]) + ")");
      }
      changed = true;
    }
  }
  return changed;
}

void correction_synaptic_order(general_record& g, const mgrid_record& m, qct_record& q, report_file& report,
                               console& screen) {
  // Cleared first so that the early return leaves no old result behind.
  g.correction_synaptic = false;
  if (m.nbas < 1) return;
  g.correction_synaptic = revise_synaptic_orders(g, m.nbas, q);
  if (!g.correction_synaptic) return;

  const std::string notice = " Synaptic Order Corrected From QTAIM Contributions.\n";
  screen.always(notice);
  report << notice;
  writecube_syn(g, m, q, report, m.filesyn);
  if (!(g.okelf || (g.okelft && g.okvmd))) return;

  // The per-type cubes the basin stage wrote (entries 1..5 of the name table), one per thread.
  std::vector<int> types;
  for (int t = 1; t <= 5; ++t)
    if (!is_blank(m.filesyntype[static_cast<std::size_t>(t)])) types.push_back(t);
  parallel_failure failure;
  const int n = static_cast<int>(types.size());
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic, 1)
  for (int s = 0; s < n; ++s) {
    // An exception must not leave an OpenMP loop body, so each pass runs through `failure`, and
    // rethrow() follows after the loop.
    failure.run([&] {
      const int t = types[static_cast<std::size_t>(s)];
      writecube_bas_vmd(g, m, q, m.filesyntype[static_cast<std::size_t>(t)], t);
    });
  }
  failure.rethrow();
  vmd(m.filesyntype, g.filevmd, screen);
}

}  // namespace quorvin
