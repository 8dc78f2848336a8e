#pragma once
// Laplacian of the density, Fukui functions and dual descriptor, and one molecular orbital on the
// grid of a wavefunction run.
//
//   Laplacian  sum_q 2 occ_q sum_a (|d_a psi_q|^2 + Re(conj(psi_q) d_a d_a psi_q)), summed over the
//              node's screened primitive list like the density, rounded to single precision,
//              plus 1e-10;
//   f+, f-, dual descriptor  the orbital-weighted frontier densities of the node kernels
//              (node_field::dd): f+ with general.oklumo, f- with okhomo, f+ - f- with both;
//   orbital    Re psi_m, m = general.mo_number (1-based), over the node's list.
// An empty list gives 1e-10. Each node is written once by the thread that computes it.

#include <ostream>

#include "fieldgrid/node_derivatives.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Laplacian kernel at node kk of the line prepared by begin_line (level laplacian).
double lap_node(const grid_kernels& k, derivative_scratch& s, int kk);

// Orbital kernel: Re psi_m (m 0-based) at node kk of the line prepared by begin_line (level value);
// 1e-10 for an empty list or an orbital outside the wavefunction.
double mo_node(const grid_kernels& k, derivative_scratch& s, int kk, int m);

// grf = the Laplacian (`k` prepared with order 2).
void lap_block(run_state& rs, const grid_kernels& k, int nthreads);

// grf = f+, f- or the dual descriptor (from the orbital weights w of the frontier analysis).
void fukui_block(run_state& rs, const grid_kernels& k, int nthreads);

// grf = orbital general.mo_number.
void mo_block(run_state& rs, const grid_kernels& k, int nthreads);

// Side files of the dual-descriptor field (okdd), after the field cube: the negative-part and
// positive-part cubes, filecube without ".cube" followed by "_1.cube" and "_2.cube"
// (filesyntype 0..2), and their two-isosurface script (announced on `out`, quiet runs too).
void dd_side_files(run_state& rs, std::ostream& out);

}  // namespace quorvin
