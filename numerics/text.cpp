// Small text helpers: trimmed length, split, case conversion, numeric test, words, copy.
#include "numerics/text.hpp"

#include <algorithm>
#include <fstream>
#include <ostream>

#include "numerics/formatted_io.hpp"

namespace quorvin {

// Scans back from the end, so blanks inside the text count: "ab c  " gives 4. Only code 32 is
// skipped; a trailing tab or line feed ends the scan and counts as text. rtrim, is_blank and
// map_letters all take their text length from here.
int longstr(std::string_view txt) {
  std::size_t n = txt.size();
  while (n > 0 && txt[n - 1] == ' ') --n;
  return static_cast<int>(n);
}

// The result is a view of the caller's characters, so it is valid only as long as they are.
std::string_view rtrim(std::string_view txt) { return txt.substr(0, static_cast<std::size_t>(longstr(txt))); }

std::string_view ltrim(std::string_view txt) {
  std::size_t p = 0;
  while (p < txt.size() && txt[p] == ' ') ++p;
  return txt.substr(p);
}

std::string_view trim(std::string_view txt) { return ltrim(rtrim(txt)); }

bool is_blank(std::string_view txt) { return longstr(txt) == 0; }

std::string_view trim_space(std::string_view txt) {
  const auto first = txt.find_first_not_of(" \t\r\n");
  // Text of nothing but white space has no first character to keep. Returning here also means that
  // the search for the last one below must succeed.
  if (first == std::string_view::npos) return {};
  const auto last = txt.find_last_not_of(" \t\r\n");
  // For " a b\n", first is 1 and last is 3, so three characters remain: "a b".
  return txt.substr(first, last - first + 1);
}

std::string pad_field(std::string_view s, std::size_t width) {
  std::string r(s);
  // The sizes are unsigned: without this test a text longer than width would make the subtraction
  // wrap to a huge count.
  if (r.size() < width) r.append(width - r.size(), ' ');
  return r;
}

std::string left_justify(std::string_view s) {
  // The search gives npos for an all-blank or empty text; the minimum turns that into the full
  // length, so the same number of blanks comes back.
  const std::size_t first = std::min(s.find_first_not_of(' '), s.size());
  return std::string(s.substr(first)) + std::string(first, ' ');
}

bool is_control_character(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20; as
  // unsigned values they count as ordinary text.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

bool has_control_character(std::string_view s) {
  for (const char c : s)
    if (is_control_character(c)) return true;
  return false;
}

void append_octal_escape(std::string& out, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  out += '\\';
  // The top digit holds only two bits, so it runs from 0 to 3: code 127 is written as \177.
  out += static_cast<char>('0' + ((u >> 6) & 7));
  out += static_cast<char>('0' + ((u >> 3) & 7));
  out += static_cast<char>('0' + (u & 7));
}

std::string with_octal_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (is_control_character(c))
      append_octal_escape(out, c);
    else
      out += c;
  }
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
    // Separators at the end of the line leave i at the end with nothing after them, so no empty
    // item is added.
    if (i > start) items.push_back(s.substr(start, i - start));
  }
  return items;
}

std::string field_head(std::string_view s, std::size_t width) {
  std::string r(s.substr(0, std::min(s.size(), width)));
  r.resize(width, ' ');
  return r;
}

std::size_t split(std::string_view text, char delimiter, std::vector<std::string>& items,
                  std::size_t n_items, std::size_t item_len) {
  items.assign(n_items, std::string());
  const std::string_view s = rtrim(text);
  if (s.empty()) return 0;
  std::size_t lost = 0;
  std::size_t p = 0;
  std::size_t k = 0;
  for (;;) {
    std::size_t d = s.find(delimiter, p);
    // The last field has no delimiter after it and runs to the end of the text.
    if (d == std::string_view::npos) d = s.size();
    const std::string_view field = rtrim(s.substr(p, d - p));
    // A blank field stores nothing, but k still advances below: "a,,b" fills items 0 and 2 and
    // leaves item 1 empty.
    if (!field.empty()) {
      if (k < n_items) {
        items[k] = std::string(field.substr(0, item_len));
      } else {
        ++lost;
      }
    }
    p = d + 1;
    // After the last field d is s.size(), so p is one past it and the loop ends.
    if (p > s.size()) break;
    if (p == s.size()) break;  // a delimiter after the last field adds nothing
    ++k;
  }
  return lost;
}

namespace {
std::string map_letters(std::string_view str, char from_a, char to_a) {
  std::string out(str);
  const std::size_t n = static_cast<std::size_t>(longstr(str));
  for (std::size_t i = 0; i < n; ++i) {
    const char c = out[i];
    // The sum is done in int before the cast: 'c' to upper case is 99 - 97 + 65 = 67, 'C'.
    if (c >= from_a && c <= static_cast<char>(from_a + 25)) out[i] = static_cast<char>(c - from_a + to_a);
  }
  return out;
}
}  // namespace

std::string to_upper(std::string_view str) { return map_letters(str, 'a', 'A'); }
std::string to_lower(std::string_view str) { return map_letters(str, 'A', 'a'); }

bool is_numeric(std::string_view text) {
  const std::string_view s = ltrim(text);
  std::size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != ',' && s[end] != '/') ++end;
  // A text that is blank, or starts with a comma or slash, has no item to read.
  if (end == 0) return false;
  return parse_real(s.substr(0, end)).has_value();
}

int extraire_mots(std::string_view chaine, std::vector<std::string>& mots) {
  mots.assign(20, std::string());
  const std::string_view s = rtrim(chaine);
  int count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    ++count;
    // Later words are still counted but not stored, so the caller can tell that some were left
    // out.
    if (count <= 20) mots[static_cast<std::size_t>(count - 1)] = std::string(s.substr(start, std::min<std::size_t>(i - start, 10)));
  }
  return count;
}

void copy_file(const std::string& file_name, const std::string& file_name_new, std::ostream& out) {
  std::ifstream in(file_name);
  std::ofstream dst(file_name_new, std::ios::trunc);
  std::string line;
  while (in && std::getline(in, line)) dst << ' ' << rtrim(line) << '\n';
  // Closing writes out the buffered lines before the notice names the file.
  dst.close();
  // The target name in its 100-column field (blank-padded; a longer name is shown whole).
  out << " \033[93m ==== Results are written in the sum file: \033[0m" << pad_field(file_name_new, 100) << '\n';
}

}  // namespace quorvin
