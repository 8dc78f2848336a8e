// Energies of a Gaussian output log: last SCF energy and the EV/EJ/EK components.
#include "extras/gaussian_log.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/input_limits.hpp"
#include "numerics/text.hpp"

namespace quorvin {

namespace {

// Characters of a line that are examined: a longer line (a log may hold lines of any length,
// or none at all) is cut there, and only that much of it is ever held.
constexpr std::size_t kept_line = 1024;

// The first list-directed item of `text` (after optional blanks; ended by a blank,
// comma or slash) read as a real number with an E or D exponent; an energy beyond
// max_energy is no energy.
std::optional<double> first_real(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  std::size_t e = p;
  while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != ',' && text[e] != '/') ++e;
  if (e == p) return std::nullopt;
  const std::optional<double> x = parse_real(text.substr(p, e - p));
  if (!x || !(std::fabs(*x) <= max_energy)) return std::nullopt;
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
  if (filename.empty() || filename.find('\0') != std::string::npos) return;
  // Regular files only (decided on the opened file, so a FIFO cannot block); anything else is
  // passed over like a missing log.
  input_file log(filename);
  std::FILE* f = log.release_stream();
  if (!f) return;

  double ev = 0.0, ej = 0.0, ek = 0.0, total = 0.0;
  std::string line;
  while (read_line_capped(f, line, kept_line)) {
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
  std::fclose(f);
  g.evt = ev;
  g.ejt = ej;
  g.ekt = ek;
  g.ett = total;
}

}  // namespace quorvin
