// Text helpers of the wavefunction readers.
#include "wavefunction/reader_text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "numerics/elements.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

// Holds a text as line views and turns its fields into numbers, giving nullopt on bad input so
// that the caller chooses the message. read_real_field tries the fixed-column reading first and
// falls back on read_real_item, which retries with a missing exponent letter put in. The remaining
// functions look up elements and zero orbital coefficients by primitive type.
text_lines::text_lines(std::string contents) : data_(std::move(contents)) {
  // The split runs on the member, since the parameter has been moved from and the views must
  // outlive the constructor.
  for_each_line(data_, [this](std::string_view line) { lines_.push_back(line); });
}

bool read_whole_file(const std::string& name, std::string& out) {
  out.clear();
  input_file f(name);
  switch (f.kind()) {
    case input_kind::missing: return false;
    case input_kind::not_regular: fail_input(not_regular_file_text(name), name);
    case input_kind::regular: break;
  }
  if (!f.is_open()) fail_input(cannot_open_file_text(name), name);
  return f.read_all(out);
}

std::optional<double> read_real_item(std::string_view s) {
  s = trim_space(s);
  if (s.empty()) return std::nullopt;
  std::optional<double> v = parse_real(s);
  if (!v) {
    // Fortran writes exponents above 99 without their letter: 0.1234-100, 0.5+120.
    std::size_t k = s.find_last_of("+-");
    // A sign at position 0 belongs to the mantissa, so there is no exponent to repair.
    if (k == std::string_view::npos || k == 0) return std::nullopt;
    const char before = s[k - 1];
    if (!(std::isdigit(static_cast<unsigned char>(before)) || before == '.')) return std::nullopt;
    // 0.1234-100 becomes 0.1234E-100.
    std::string t(s.substr(0, k));
    t += 'E';
    t += s.substr(k);
    v = parse_real(t);
  }
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<long long> read_int_item(std::string_view s) {
  s = trim_space(s);
  if (s.empty()) return std::nullopt;
  return parse_int(s);
}

std::optional<double> read_real_field(std::string_view field, int d) {
  std::optional<double> v = read_fixed_real(field, d);
  if (!v) {
    std::string t;
    for (char c : field)
      if (c != ' ') t += c;
    // Without a written point the implied decimals count: 12345 with d = 2 means 123.45, which the
    // free-form reading would take as 12345.
    if (t.find('.') == std::string::npos) return std::nullopt;
    v = read_real_item(t);
  }
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

int atomic_number_of(std::string_view symbol) { return element_number(symbol).value_or(0); }

std::string element_symbol(int z) { return std::string(nuclear_name(z)); }

double element_mass(int z) { return static_cast<double>(massatom(z)); }

void restrict_coefficients(mo& orbital, const std::vector<cgto>& gtos, bool sigma, bool pi) {
  if (!sigma && !pi) return;
  const std::size_t n = std::min({gtos.size(), orbital.cre.size(), orbital.cim.size()});
  for (std::size_t k = 0; k < n; ++k) {
    const int t = gtos[k].itype;
    const bool sigma_type = t == 1 || t == 4 || t == 7 || t == 9 || t == 10;
    // With sigma set, type 2 is zeroed and type 4 kept; with pi alone it is the reverse.
    if (sigma ? !sigma_type : sigma_type) {
      // creim is not updated here, so it must be formed from cre and cim afterwards, as
      // wfn_reader::read does.
      orbital.cre[k] = 0.0;
      orbital.cim[k] = 0.0;
    }
  }
}


}  // namespace quorvin
