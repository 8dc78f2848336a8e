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
  // The name in a 40-column field: its first 40 characters, blank-padded when shorter.
  std::string field(name.substr(0, 40));
  field.resize(40, ' ');
  out << " ERROR: requested file does not exist:" << field << '\n';
  return true;
}

}  // namespace quorvin
