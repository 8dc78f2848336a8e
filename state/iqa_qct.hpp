#pragma once
// The `iqa_qct` record of a run.

namespace quorvin {

struct iqa_qct_record {
};

}  // namespace quorvin
