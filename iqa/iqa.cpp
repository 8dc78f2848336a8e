// IQA energy decomposition: placeholder until the IQA subsystem is built.
#include "iqa/iqa.hpp"

namespace quorvin {

void iqa(run_state&, report_file&) {}

}  // namespace quorvin
