#pragma once
// The non-covalent-interaction fields on the grid of a wavefunction run.
//
// NCI: the reduced density gradient s = 0.16162 |grad rho| rho^(-1.3333) inside the density
// window minthresh_nci < rho < maxthresh_nci (both strict; 100.0 = defaultnci outside it), and
// the signed density sign(lambda2) rho, lambda2 the middle eigenvalue of the density Hessian
// (lambda2 = 0 counting as negative). rho is the node's stored single-precision density.
// aNCI: ELF at the node, replaced inside the window by 1/(1 + s^2) where ELF < 0.5; the signed
// density beside it.
//
// The blocks fill grho with the density, grf with the field and glambda with the signed density;
// every node is written by the one thread that computes it, and the window bound is raised once
// before the loop, so the values do not depend on the thread count.

#include "fieldgrid/node_derivatives.hpp"
#include "grid/memory_log.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Raises general.maxthresh_nci to the larger of |nci_min| and |nci_max| when it is below either.
void raise_nci_bound(general_record& g);

// NCI kernel at node kk of the line prepared by begin_line (level hessian for the nodes inside
// the window): s, and the signed density in `lambda` (0 outside the window or with an empty list).
double nci_node(const grid_kernels& k, derivative_scratch& s, int kk, double rho0, double& lambda);

// aNCI kernel at node kk (level gradient, hessian where the node lies inside the window): the
// aNCI value in [0, 1] (0 for an empty list or rho0 <= 1e-6), the signed density in `lambda`.
double anci_node(const grid_kernels& k, derivative_scratch& s, int kk, double rho0, double& lambda);

// NCI block: raises the window bound; grho = density, grf = s, glambda = the signed density where
// it lies in [nci_min, nci_max] (0 elsewhere). `k` prepared with order 2.
void nci_block(general_record& general, mgrid_record& mgrid, memory_log& memory, const grid_kernels& k, int nthreads);

// aNCI block: grho = density, grf = aNCI value, glambda = signed density at every node.
void anci_block(const general_record& general, mgrid_record& mgrid, const grid_kernels& k, int nthreads);

// Side files of the NCI grid, after the field cube: the signed-density cube base + "_lambda.cube"
// (names in filesyntype 0..2 for the NCI visualisation script), the scatter data plotfile1d
// (field cube name with "gplot" in place of its last four characters: one "(2f15.8)" line,
// signed density and s, for every other node, starting with the first, whose s is below 2) with
// the notice " 1D Plot written in file: " (also in quiet runs), and its gnuplot script gnufile1d.
void nci_side_files(general_record& general, mgrid_record& mgrid, report_file& report, console& screen);

// Side files of the aNCI grid: the signed-density cube base + "_lambda.cube" (filesyntype 2);
// then okelf is set, so the later phases treat the grid as an ELF-type field.
void anci_side_files(general_record& general, mgrid_record& mgrid, report_file& report, console& screen);

}  // namespace quorvin
