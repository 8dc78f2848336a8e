// Energies of a Gaussian output log: last SCF energy and the EV/EJ/EK components.
#include "extras/gaussian_log.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"

namespace quorvin {

namespace {

// The first list-directed item of `text` (after optional blanks; ended by a blank,
// comma or slash) read as a real number with an E or D exponent.
std::optional<double> first_real(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  std::size_t e = p;
  while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != ',' && text[e] != '/') ++e;
  if (e == p) return std::nullopt;
  const std::optional<double> x = parse_real(text.substr(p, e - p));
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

// Value after the first occurrence of `key` in the line, when it reads as a number.
void after_key(std::string_view line, std::string_view key, double& running) {
  const std::size_t k = line.find(key);
  if (k == std::string_view::npos) return;
  if (const std::optional<double> x = first_real(line.substr(k + key.size()))) running = *x;
}


}  // namespace

void read_energy_values(const std::string& filename, general_record& g) {
  std::error_code ec;
  const std::filesystem::path path(filename);
  if (filename.empty() || filename.find('\0') != std::string::npos) return;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return;
  std::ifstream in(path);
  if (!in) return;

  double ev = 0.0, ej = 0.0, ek = 0.0, total = 0.0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    after_key(line, "EV=", ev);
    after_key(line, "EJ=", ej);
    after_key(line, "EK=", ek);
    if (line.find("SCF Done:") != std::string::npos) {
      // Words separated by blanks: "SCF", "Done:", the method label, "=", the energy.
      const std::vector<std::string_view> words = split_blanks(line);
      if (words.size() >= 5) {
        if (const std::optional<double> x = first_real(words[4])) total = *x;
      }
    }
  }
  g.evt = ev;
  g.ejt = ej;
  g.ekt = ek;
  g.ett = total;
}

}  // namespace quorvin
