// Calls into other subsystems on behalf of the summaries.
#include "report/services.hpp"

#include "state/errors.hpp"

namespace quorvin {

double call_service(const std::function<double()>& f, const char* what) {
  if (!f) fail(std::string(" ERROR: internal: the operation ") + what + " is not available\n");
  return f();
}

}  // namespace quorvin
