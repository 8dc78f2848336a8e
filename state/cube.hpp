#pragma once
// The `cube` record of a run.

namespace quorvin {

struct cube_record {
};

}  // namespace quorvin
