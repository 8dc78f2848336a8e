#pragma once
// The `supermolecule` record of a run.

namespace quorvin {

struct supermolecule_record {
};

}  // namespace quorvin
