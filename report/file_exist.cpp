// File-existence test with the missing-file notice.
#include "report/file_exist.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "numerics/text.hpp"

namespace quorvin {

bool error_file_exist(std::string_view namefile, std::ostream& out) {
  const std::string_view name = rtrim(namefile);
  bool exists = false;
  if (!name.empty() && name.find('\0') == std::string_view::npos) {
    std::error_code ec;
    exists = std::filesystem::exists(std::filesystem::path(std::string(name)), ec) && !ec;
  }
  if (exists) return false;
  out << error_file_exist_text(namefile);
  return true;
}

std::string error_file_exist_text(std::string_view namefile) {
  // The name in a 40-column field: its first 40 characters, blank-padded when shorter.
  std::string field(rtrim(namefile).substr(0, 40));
  field.resize(40, ' ');
  return " ERROR: requested file does not exist:" + field + "\n";
}

}  // namespace quorvin
