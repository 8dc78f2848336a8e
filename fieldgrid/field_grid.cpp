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
#include "state/errors.hpp"

namespace quorvin {

namespace {

void banners(const general_record& g, std::ostream& out) {
  if (g.noquiet) {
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
      if (flag) out << text;
    }
  }
  if (g.okmo) out << "MO:" << fmt_i(g.mo_number, 4) << " GRID. PLEASE WAIT.." << std::flush;
}

std::string base_name(const general_record& g) { return std::string(rtrim(g.in_name_file)); }

// The density cube of make_wfn_grid_rho: the cube layout of the run's writers (title line the
// blank-padded name, " Grid", origin and axes "(i5,3f12.6)", atoms "(i5,4f12.5)" with the atomic
// number in both the first and the second column, then the values six per line "(6(1pe13.5))").
// Only the file is written: this cube has no lines in the report and none in "print_results".
// A file that cannot be written is removed and ends the run.
void write_density_cube(const general_record& g, const mgrid_record& m, const std::string& name,
                        const std::vector<float>& f) {
  std::string h = free_line(pad_field(name));
  h += free_line("Grid");
  h += format("(i5,3f12.6)", {static_cast<long long>(g.natoms), g.xorigin, g.yorigin, g.zorigin});
  h += format("(i5,3f12.6)", {static_cast<long long>(m.npx), m.sx[0], m.sx[1], m.sx[2]});
  h += format("(i5,3f12.6)", {static_cast<long long>(m.npy), m.sy[0], m.sy[1], m.sy[2]});
  h += format("(i5,3f12.6)", {static_cast<long long>(m.npz), m.sz[0], m.sz[1], m.sz[2]});
  const std::size_t nat = std::min(static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size());
  for (std::size_t a = 0; a < nat; ++a) {
    const atom& at = g.atoms[a];
    h += format("(i5,4f12.5)", {static_cast<long long>(at.z), static_cast<double>(static_cast<float>(at.z)), at.xat,
                                at.yat, at.zat});
  }
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) fail(" ERROR: cannot create the cube file " + name + "\n", exit_input);
  const std::int64_t count = std::min<std::int64_t>(m.npxyz, static_cast<std::int64_t>(f.size()));
  bool ok = std::fwrite(h.data(), 1, h.size(), out) == h.size();
  ok = ok && write_cube_values(out, count, [&](std::int64_t n) { return static_cast<double>(f[static_cast<std::size_t>(n)]); },
                               std::max(1, g.nbproc));
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    std::remove(name.c_str());
    fail(" ERROR: cannot write the cube file " + name + "\n", exit_input);
  }
}


}  // namespace

void make_function(run_state& rs, report_file& report, const field_grid_services& services, std::ostream& out) {
  general_record& g = rs.general;
  wfn_record& w = rs.wfn;
  mgrid_record& m = rs.mgrid;

  // 1. Banners.
  banners(g, out);

  // 2. Threads and screening.
  const int nthreads = std::max(1, g.nbproc);
  omp_set_num_threads(nthreads);
  init_needed_gto(g, w, m, out);
  if (g.okkeepngto) allocate_init_grid(g, w, m, out);
  if (g.okkeepngto && g.noquiet) out << " FIRST INIT GTO. DONE.\n";
  if (g.okcube) return;

  if (static_cast<std::int64_t>(m.grf.size()) != m.npxyz) {
    allocate_logged(g, m.grf, m.npxyz, "grf", 4);
  }
  const int order = (g.okelft || g.oknci || g.okanci || g.oklap) ? 2 : ((g.okelf || g.okelfx) ? 1 : 0);
  const grid_kernels k =
      prepare_kernels(g, w, m, g.okkeepngto ? list_source::kept : list_source::on_the_fly, order);
  float* grf = m.grf.data();
  const int npz = m.npz;
  auto store_field = [&](std::int64_t n0, int, int, const double* v) {
    for (int kk = 0; kk < npz; ++kk) grf[n0 + kk] = static_cast<float>(v[kk]);
  };

  // 3. Field blocks, in their fixed order.
  if (g.okmep) make_mep_grid(rs, report, out);
  if (g.okrho) {
    const bool core = g.ncore != 0;
    fill_lines(k, nthreads, {node_field::rho}, [&](std::int64_t n0, int i, int j, const double* v) {
      for (int kk = 0; kk < npz; ++kk) {
        float value = static_cast<float>(v[kk]);
        if (core) value = value + static_cast<float>(rho_edf_g(w, i, j, kk));
        grf[n0 + kk] = value;
      }
    });
    if (g.okhomo && g.oklumo) {
      if (static_cast<std::int64_t>(m.glambda.size()) != m.npxyz) m.glambda.assign(static_cast<std::size_t>(m.npxyz), 0.0);
      double* gl = m.glambda.data();
      fill_lines(k, nthreads, {node_field::dd}, [&](std::int64_t n0, int, int, const double* v) {
        std::copy(v, v + npz, gl + n0);
      });
    }
  }
  if (g.oknci) nci_block(rs, k, nthreads);
  if (g.okanci) anci_block(rs, k, nthreads);
  if (g.okelf) fill_lines(k, nthreads, {w.oktd ? node_field::elftd : node_field::elf}, store_field);
  if (g.okelft) fill_lines(k, nthreads, {node_field::elft}, store_field);
  if (g.okelfx) {
    if (static_cast<std::int64_t>(m.grex.size()) == m.npxyz) {
      field_request x{node_field::frontier_fraction};
      x.flag = g.okhomo;
      x.begin = g.okhomo ? 0 : w.homo + 1;
      x.fin = g.okhomo ? w.homo : w.nmol - 1;
      double* gx = m.grex.data();
      fill_lines(k, nthreads, x, [&](std::int64_t n0, int, int, const double* v) { std::copy(v, v + npz, gx + n0); });
    }
    fill_lines(k, nthreads, {node_field::elfx}, store_field);
  }
  if (g.okdd || g.okfp || g.okfm) fukui_block(rs, k, nthreads);
  if (g.oklap) lap_block(rs, k, nthreads);
  if (g.okmo) mo_block(rs, k, nthreads);

  // 4. End of the grid phase; the field sum (valence part of a density with core functions).
  g.oendgrid = omp_get_wtime();
  const bool minus_core = g.okrho && g.ncore > 0;
  g.cond = ordered_sum(m, nthreads, [&](std::int64_t n) {
    double value = static_cast<double>(grf[n]);
    if (minus_core) {
      value -= static_cast<double>(static_cast<float>(rho_edf_g(w, m.ix[n], m.iy[n], m.iz[n])));
    }
    return value;
  });

  // 5. Field cube.
  const std::string filecube(trim(g.filecube));
  if (!filecube.empty()) writecube(g, m, report, filecube, std::span<const float>(m.grf));

  // 6. Side files of the density coloured by the dual descriptor.
  if (g.okrho && g.okhomo && g.oklumo) {
    g.okvmd = true;
    const std::string base = base_name(g);
    m.filesyntype[0] = base + "_rho_dd";
    m.filesyntype[1] = g.filecube;
    m.filesyntype[2] = base + "_dd.cube";
    m.filesyntype[3] = base;
    writecube(g, m, report, m.filesyntype[2], std::span<const double>(m.glambda));
    if (services.vmd_rho_dd) services.vmd_rho_dd(rs);
  }
  // Side files of the dual descriptor, aNCI and NCI grids (named after the field cube).
  if (!filecube.empty()) {
    if (g.okdd) dd_side_files(rs, out);
    if (g.okanci) anci_side_files(rs, report);
    if (g.oknci) nci_side_files(rs, report, out);
  }
}

void make_wfn_grid_rho(run_state& rs, report_file& /*report: the density grid writes nothing there*/,
                       std::ostream& out) {
  general_record& g = rs.general;
  wfn_record& w = rs.wfn;
  mgrid_record& m = rs.mgrid;
  if (g.noquiet) out << " MAKE DENSITY GRID.\n";
  if (static_cast<std::int64_t>(m.grho.size()) != m.npxyz) allocate_logged(g, m.grho, m.npxyz, "grho", 4);
  rho_derivative(g, w, m);
  if (static_cast<int>(w.keep_order.size()) != w.ngto || w.keep_nblock == 0) {
    // No screening yet: the order of the single list is all that is needed.
    std::ostringstream quiet;
    init_needed_gto(g, w, m, quiet);
  }
  const int nthreads = std::max(1, g.nbproc);
  omp_set_num_threads(nthreads);

  const grid_kernels k = prepare_kernels(g, w, m, g.okkeepngto ? list_source::kept : list_source::single, 0);
  float* grho = m.grho.data();
  const int npz = m.npz;
  field_request req{node_field::rho};
  if (g.okelfx) {
    req.kind = node_field::rhox;
    req.begin = g.okhomo ? 0 : w.homo + 1;
    req.fin = g.okhomo ? w.homo : w.nmol - 1;
  }
  const bool core = g.ncore != 0 && !g.okelfx;
  fill_lines(k, nthreads, req, [&](std::int64_t n0, int i, int j, const double* v) {
    for (int kk = 0; kk < npz; ++kk) {
      float value = static_cast<float>(v[kk]);
      if (core) value = value + static_cast<float>(rho_edf_g(w, i, j, kk));
      grho[n0 + kk] = value;
    }
  });
  g.condrho = ordered_sum(m, nthreads, [&](std::int64_t n) { return static_cast<double>(grho[n]); });

  if (g.ok_do_density_cube) {
    std::string suffix = "_rho.cube";
    if (g.okelfx && g.okhomo) suffix = "_rho_elh.cube";
    if (g.okelfx && g.oklumo) suffix = "_rho_elu.cube";
    std::string name = base_name(g) + suffix;
    if (name.size() > 80) name.resize(80);
    write_density_cube(g, m, name, m.grho);
    // Shown in quiet runs as well; nothing goes to the report.
    out << " Written cube file: " << pad_field(name) << "\n";
  }
}

}  // namespace quorvin
