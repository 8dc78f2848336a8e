// The grid-field driver and the density grid.
#include "fieldgrid/field_grid.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/grid_fill.hpp"
#include "fieldgrid/lap_dd_grid.hpp"
#include "fieldgrid/mep_grid.hpp"
#include "fieldgrid/nci_grid.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid/screening.hpp"
#include "grid/memory_log.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/cube_writer.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

void banners(const general_record& g, console& screen) {
  {
    // The flags are tested independently, so a run with several switches on shows several lines,
    // in table order.
    const std::pair<bool, const char*> lines[] = {
        {g.okrho, " ELECTRON DENSITY GRID. PLEASE WAIT..\n"},
        {g.okelf, " ELECTRON LOCALIZATION FUNCTION GRID. PLEASE WAIT..\n"},
        {g.okelft, " ELECTRON LOCALIZATION FUNCTION GRID ORBITAL FREE APPROXIMATION. PLEASE WAIT..\n"},
        {g.okmep, " ELECTROSTATIC POTENTIAL GRID. PLEASE WAIT..\n"},
        {g.okelfx, " ELFx GRID. PLEASE WAIT..\n"},
        {g.okdd, " DUAL DESCRIPTOR GRID. PLEASE WAIT..\n"},
        {g.okelfexc, " ELF - DUAL DESCRIPTOR COUPLING GRID. PLEASE WAIT..\n"},
        {g.okfp, " FUKUI+ GRID. PLEASE WAIT..\n"},
        {g.okfm, " FUKUI- GRID. PLEASE WAIT..\n"},
        {g.oknci, " REDUCED DENSITY GRADIENT GRID. PLEASE WAIT..\n"},
        {g.okanci, " COUPLING ELF AND REDUCED DENSITY GRADIENT GRID. PLEASE WAIT..\n"},
    };
    for (const auto& [flag, text] : lines) {
      if (flag) screen.say(text);
    }
  }
  // The orbital banner is shown in quiet runs too.
  if (g.okmo) {
    screen.always("MO:" + fmt_i(g.mo_number, 4) + " GRID. PLEASE WAIT..");
    screen.flush();
  }
}


}  // namespace

void make_function(general_record& g, wfn_record& w, mgrid_record& m, const qct_record& qct, report_file& report,
                   console& screen, memory_log& memory, const field_grid_services& services) {
  // 1. Banners.
  banners(g, screen);

  // 2. Threads (each parallel region takes them) and screening.
  const int nthreads = std::max(1, g.nbproc);
  // The radii and lists have to exist before prepare_kernels below, which takes its list source
  // from the same okkeepngto switch.
  init_needed_gto(g, w, m, screen);
  if (g.okkeepngto) allocate_init_grid(g, w, m, screen, memory);
  if (g.okkeepngto) screen.say(" FIRST INIT GTO. DONE.\n");
  // Leaving here keeps grf, cond and oendgrid as they were, so values that came with an input cube
  // are not overwritten.
  if (g.okcube) return;

  // A grid that already has the right size is reused, and no second allocation is logged for it.
  if (static_cast<std::int64_t>(m.grf.size()) != m.npxyz) {
    allocate_logged(memory, m.grf, m.npxyz, "grf", 4);
  }
  // One set of kernels serves all the blocks below, so it is prepared for the highest derivative
  // order that a selected field needs: okelf alone gives 1, okelf with oklap gives 2, a plain
  // density 0.
  const int order = (g.okelft || g.oknci || g.okanci || g.oklap) ? 2 : ((g.okelf || g.okelfx) ? 1 : 0);
  const grid_kernels k =
      prepare_kernels(g, w, m, g.okkeepngto ? list_source::kept : list_source::on_the_fly, order);
  float* grf = m.grf.data();
  const int npz = m.npz;
  // Each line writes just the nodes n0 .. n0 + npz - 1, which is why the threads can store without
  // locking. Values are narrowed to float here.
  auto store_field = [&](std::int64_t n0, int, int, const double* v) {
    for (int kk = 0; kk < npz; ++kk) grf[n0 + kk] = static_cast<float>(v[kk]);
  };

  // 3. Field blocks, in their fixed order.
  if (g.okmep) make_mep_grid(g, w, m, screen, memory);
  // The blocks are not exclusive. When two that store into grf are on, such as okrho and okelf,
  // the values of the later one remain.
  if (g.okrho) {
    const bool core = g.ncore != 0;
    fill_lines(k, nthreads, {node_field::rho}, [&](std::int64_t n0, int i, int j, const double* v) {
      for (int kk = 0; kk < npz; ++kk) {
        float value = static_cast<float>(v[kk]);
        // Both parts are rounded to float before they are added. The field sum further down rounds
        // the core part in the same way when it takes it off again.
        if (core) value = value + static_cast<float>(rho_edf_g(w, i, j, kk));
        grf[n0 + kk] = value;
      }
    });
    if (g.okhomo && g.oklumo) {
      // The dual descriptor needs a second pass over the lines and its own double-precision grid,
      // since grf already holds the density it will colour.
      if (static_cast<std::int64_t>(m.glambda.size()) != m.npxyz) m.glambda.assign(static_cast<std::size_t>(m.npxyz), 0.0);
      double* gl = m.glambda.data();
      fill_lines(k, nthreads, {node_field::dd}, [&](std::int64_t n0, int, int, const double* v) {
        std::copy(v, v + npz, gl + n0);
      });
    }
  }
  if (g.oknci) nci_block(g, m, memory, k, nthreads);
  if (g.okanci) anci_block(g, m, k, nthreads);
  if (g.okelf) fill_lines(k, nthreads, {w.oktd ? node_field::elftd : node_field::elf}, store_field);
  if (g.okelft) fill_lines(k, nthreads, {node_field::elft}, store_field);
  if (g.okelfx) {
    // The frontier fraction is computed just when grex has already been sized for this grid; the
    // ELFx field itself does not depend on it.
    if (static_cast<std::int64_t>(m.grex.size()) == m.npxyz) {
      field_request x{node_field::frontier_fraction};
      x.flag = g.okhomo;
      // The range runs up to and including the HOMO, or from the orbital after it to the last.
      // With homo = 4 and nmol = 10 that is 0 .. 4 or 5 .. 9.
      x.begin = g.okhomo ? 0 : w.homo + 1;
      x.fin = g.okhomo ? w.homo : w.nmol - 1;
      double* gx = m.grex.data();
      fill_lines(k, nthreads, x, [&](std::int64_t n0, int, int, const double* v) { std::copy(v, v + npz, gx + n0); });
    }
    fill_lines(k, nthreads, {node_field::elfx}, store_field);
  }
  if (g.okdd || g.okfp || g.okfm) fukui_block(m, k, nthreads);
  if (g.oklap) lap_block(m, k, nthreads);
  if (g.okmo) mo_block(g, m, k, nthreads);

  // 4. End of the grid phase; the field sum (valence part of a density with core functions).
  g.oendgrid = omp_get_wtime();
  const bool minus_core = g.okrho && g.ncore > 0;
  // The sum reads the stored floats, so it must come after the field blocks and describes the grid
  // as it will be written.
  g.cond = ordered_sum(m, nthreads, [&](std::int64_t n) {
    double value = static_cast<double>(grf[n]);
    if (minus_core) {
      // The core density is evaluated again at the node, because grf keeps only the total. The
      // difference equals the valence part up to float rounding of that total.
      value -= static_cast<double>(static_cast<float>(rho_edf_g(w, m.ix[n], m.iy[n], m.iz[n])));
    }
    return value;
  });

  // 5. Field cube.
  const std::string filecube(trim(g.filecube));
  // The name is trimmed first, so one made of blanks counts as empty and no cube is written.
  if (!filecube.empty()) writecube(g, m, report, screen, filecube, std::span<const float>(m.grf));

  // 6. Side files of the density coloured by the dual descriptor.
  if (g.okrho && g.okhomo && g.oklumo) {
    g.okvmd = true;
    m.filesyntype[0] = rho_dd_script_base(g);
    m.filesyntype[1] = g.filecube;
    m.filesyntype[2] = dd_cube_name(g);
    m.filesyntype[3] = std::string(rtrim(g.in_name_file));
    // glambda was filled in the density block under the same three switches, so it holds the dual
    // descriptor of this run.
    writecube(g, m, report, screen, m.filesyntype[2], std::span<const double>(m.glambda));
  }
  // Side files of the dual descriptor, aNCI and NCI grids (named after the field cube).
  if (!filecube.empty()) {
    if (g.okdd) dd_side_files(g, m, qct, services.vmd_lobes);
    if (g.okanci) anci_side_files(g, m, report, screen);
    if (g.oknci) nci_side_files(g, m, report, screen);
  }
}

// Fills its own array, grho, and leaves grf alone, so it can run beside make_function. The order
// matters: tables, then screening order, then kernels, then the line loop.
void make_wfn_grid_rho(general_record& g, wfn_record& w, mgrid_record& m, console& screen, memory_log& memory) {
  screen.say(" MAKE DENSITY GRID.\n");
  if (static_cast<std::int64_t>(m.grho.size()) != m.npxyz) allocate_logged(memory, m.grho, m.npxyz, "grho", 4);
  rho_derivative(g, w, m, memory);
  // Screening data left by an earlier call is reused when it covers every primitive and has
  // blocks; otherwise it is made here.
  if (static_cast<int>(w.keep_order.size()) != w.ngto || w.keep_nblock == 0) {
    // No screening yet: the order of the single list is all that is needed.
    std::ostringstream sink;
    // The screening messages go into a local string that is dropped, so this internal call adds
    // nothing to the screen.
    console silent(sink, true);
    init_needed_gto(g, w, m, silent);
  }
  const int nthreads = std::max(1, g.nbproc);

  // Derivative order 0 is enough, as both densities need orbital values alone.
  const grid_kernels k = prepare_kernels(g, w, m, g.okkeepngto ? list_source::kept : list_source::single, 0);
  float* grho = m.grho.data();
  const int npz = m.npz;
  field_request req{node_field::rho};
  // For ELFx the request is narrowed to one side of the frontier, with the same bounds as the
  // frontier fraction in make_function.
  if (g.okelfx) {
    req.kind = node_field::rhox;
    req.begin = g.okhomo ? 0 : w.homo + 1;
    req.fin = g.okhomo ? w.homo : w.nmol - 1;
  }
  // The partial density covers selected orbitals, so the core contribution is left out of it.
  const bool core = g.ncore != 0 && !g.okelfx;
  fill_lines(k, nthreads, req, [&](std::int64_t n0, int i, int j, const double* v) {
    for (int kk = 0; kk < npz; ++kk) {
      float value = static_cast<float>(v[kk]);
      if (core) value = value + static_cast<float>(rho_edf_g(w, i, j, kk));
      grho[n0 + kk] = value;
    }
  });
  // Stored floats are widened before adding, so condrho matches the grid contents and not the
  // unrounded line values.
  g.condrho = ordered_sum(m, nthreads, [&](std::int64_t n) { return static_cast<double>(grho[n]); });

  if (g.ok_do_density_cube) {
    const std::string name = density_cube_name(g);
    write_field_cube(g, m, name, std::span<const float>(m.grho));
    // Shown in quiet runs as well; nothing goes to the report.
    screen.always(" Written cube file: " + pad_field(name) + "\n");
  }
}

}  // namespace quorvin
