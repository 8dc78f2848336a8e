#pragma once
// The `qct` record of a run.

namespace quorvin {

struct qct_record {
};

}  // namespace quorvin
