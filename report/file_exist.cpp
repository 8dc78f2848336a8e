// File-existence test with the missing-file notice.
#include "report/file_exist.hpp"

#include <string>

#include "numerics/file_check.hpp"
#include "numerics/text.hpp"
#include "report/output_names.hpp"

namespace quorvin {

bool error_file_exist(std::string_view namefile, std::ostream& out, std::string_view role) {
  switch (input_file_kind(namefile)) {
    case input_kind::regular: return false;
    case input_kind::not_regular: out << not_regular_file_text(namefile); return true;
    case input_kind::missing: break;
  }
  const std::string too_long = input_name_length_fault(namefile, role);
  out << (too_long.empty() ? error_file_exist_text(namefile) : too_long);
  return true;
}

std::string error_file_exist_text(std::string_view namefile) {
  // The name in a 40-column field: its first 40 characters, blank-padded when shorter.
  return " ERROR: requested file does not exist:" + field_head(rtrim(namefile), 40) + "\n";
}

}  // namespace quorvin
