// Program banners.
#include "report/banner.hpp"

#include "numerics/text.hpp"
#include "state/general.hpp"

namespace quorvin {

std::string banner_line(std::string_view program, std::string_view version_text) {
  return " " + std::string(program) + " " + std::string(version_text) + "\n";
}

// The version loses its padding and the year is joined on directly, so the blank between them has
// to come from year itself.
std::string banner_line() { return banner_line("Quorvin2", std::string(trim(version)) + year); }

std::string celvox_banner() { return banner_line("celvox", "v. 2021"); }

}  // namespace quorvin
