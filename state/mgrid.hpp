#pragma once
// The `mgrid` record of a run.

namespace quorvin {

struct mgrid_record {
};

}  // namespace quorvin
