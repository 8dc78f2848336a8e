// Kinds of input files.
#include "numerics/file_check.hpp"

#include <filesystem>
#include <system_error>

#include "numerics/text.hpp"

namespace quorvin {

input_kind input_file_kind(std::string_view name) {
  const std::string_view n = rtrim(name);
  if (n.empty() || n.find('\0') != std::string_view::npos) return input_kind::missing;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(std::filesystem::path(std::string(n)), ec);
  if (ec || !std::filesystem::exists(st)) return input_kind::missing;
  return std::filesystem::is_regular_file(st) ? input_kind::regular : input_kind::not_regular;
}

std::string not_regular_file_text(std::string_view name) {
  return " ERROR: " + std::string(rtrim(name)) + " is not a regular file\n";
}

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  std::error_code ea, eb;
  if (fs::exists(a, ea) && fs::exists(b, eb)) return fs::equivalent(a, b, ea) && !ea;
  const fs::path pa = fs::weakly_canonical(a, ea), pb = fs::weakly_canonical(b, eb);
  return !ea && !eb && pa == pb;
}

}  // namespace quorvin
