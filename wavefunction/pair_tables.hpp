#pragma once
// Primitive-pair tables of the Gaussian product theorem: for primitives mu (exponent a,
// centre A) and nu (b, B) the product is a Gaussian of exponent a + b centred on
// P = (a A + b B) / (a + b), scaled by exp(-ab/(a+b) |A - B|^2). The tables hold these
// quantities for every ordered pair (with their 1e-10 guard terms), the largest Cartesian
// power, the list of unordered pairs and the screened list of the potential integrals.

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Fills ap, au, eab, ab, kau, xxp, pa, pb, pprimi, the unordered pair list keepmu/keepnu
// and the screened list keepmuc/keepnuc (from pmatrix as it stands) for the current
// primitives, on general.nbproc threads. The tables follow ngto: they are resized when the
// primitive count changes.
void gto_product_parameters(const general_record& general, wfn_record& wfn);

// Rebuilds only the screened pair list: pairs mu <= nu (mu outer) with
// |Re pmatrix(mu, nu)| > 1e-7 and kau(x) kau(y) kau(z) > 1e-4. Call it again whenever the
// density matrix changes after the tables were built (an empty or missing density matrix
// gives an empty list).
void screen_coulomb_pairs(wfn_record& wfn);

}  // namespace quorvin
