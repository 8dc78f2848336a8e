#pragma once
// Operations of other subsystems that the summaries call: the one-electron energies and
// the electron count of the wavefunction, and the point evaluators behind the descriptor
// lines of "data.sum". The run
// driver fills this record once; a summary that needs an operation that is not set ends
// the run with an internal-error message instead of printing a made-up value.

#include <functional>
#include <string>

#include "report/point_descriptors.hpp"
#include "report/report_file.hpp"

namespace quorvin {

struct report_services {
  std::function<double()> charge;  // electron count trace(P S) of the wavefunction
  std::function<double()> ke;      // electronic kinetic energy (hartree)
  std::function<double()> pe;      // electron-nucleus attraction energy (hartree)
  std::function<double()> nn;      // nucleus-nucleus repulsion energy (hartree)
  std::function<point_samples(double, double, double)> sample_point;  // evaluators at a point
};

// Calls `f`, or ends the run when the operation `what` has not been provided.
double call_service(const std::function<double()>& f, const char* what);

}  // namespace quorvin
