#pragma once
// The `general` record of a run.

namespace quorvin {

struct general_record {
};

}  // namespace quorvin
