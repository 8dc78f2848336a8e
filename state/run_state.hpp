#pragma once
// Everything one run of quorvin2 keeps: the seven shared records. The program
// entry owns the one instance; phases take the records they touch by reference.

#include "state/cube.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

struct run_state {
  general_record general;
  wfn_record wfn;
  mgrid_record mgrid;
  qct_record qct;
  iqa_qct_record iqa_qct;
  cube_record cube;
  supermolecule_record supermolecule;
};

}  // namespace quorvin
