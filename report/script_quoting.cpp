// String constants of gnuplot scripts and Mathematica notebooks.
#include "report/script_quoting.hpp"

#include "numerics/text.hpp"

namespace quorvin {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `text` in double quotes with backslash and double quote escaped, control characters (and the
// backquote, when `octal_backquote`: gnuplot runs a shell command between backquotes inside
// double-quoted strings) as octal escapes.
std::string backslash_quoted(std::string_view text, bool octal_backquote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if ((octal_backquote && c == '`') || is_control_character(c)) {
      append_octal_escape(out, c);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string gnuplot_double_quoted(std::string_view text) { return backslash_quoted(text, true); }

std::string gnuplot_single_quoted(std::string_view text) {
  for (const char c : text)
    if (is_control_character(c)) return gnuplot_double_quoted(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string gnuplot_file_name(std::string_view name) {
  if (!name.empty() && (is_ascii_alnum(name[0]) || name[0] == '.' || name[0] == '_' || name[0] == '/'))
    return std::string(name);
  return "./" + std::string(name);
}

std::string mathematica_string(std::string_view text) { return backslash_quoted(text, false); }

}  // namespace quorvin
