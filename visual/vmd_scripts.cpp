// VMD state scripts: placeholders until the visualisation subsystem is built.
#include "visual/vmd_scripts.hpp"

namespace quorvin {

void vmd_qtaim(run_state&, const vmd_names&) {}
void vmd_mep(run_state&, const vmd_names&) {}
void vmd_nci(run_state&, const vmd_names&) {}
void f5_vmd(run_state&, const vmd_names&) {}

}  // namespace quorvin
