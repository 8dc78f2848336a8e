#pragma once
// The `wfn` record of a run.

namespace quorvin {

struct wfn_record {
};

}  // namespace quorvin
