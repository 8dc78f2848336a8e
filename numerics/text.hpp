#pragma once
// Small text helpers shared by the whole program: trimmed length, splitting at a
// one-character delimiter, case conversion, numeric test, word splitting, file copy.
//
// Texts are std::string holding their values; only the blank (code 32) counts as
// padding: NUL, tab and every other byte are text.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// Length of txt without its trailing blanks (0 for an empty or all-blank text).
int longstr(std::string_view txt);

// txt without its trailing blanks.
std::string_view rtrim(std::string_view txt);
// txt without its leading blanks.
std::string_view ltrim(std::string_view txt);
// txt without leading and trailing blanks.
std::string_view trim(std::string_view txt);
// True when txt holds nothing but blanks.
bool is_blank(std::string_view txt);
// txt without leading and trailing white space: blanks, tabs, carriage returns and line feeds
// (items of input lines).
std::string_view trim_space(std::string_view txt);

// A blank-padded fixed-length text field: `s` followed by blanks up to `width` characters (a
// longer text is kept whole).
std::string pad_field(std::string_view s, std::size_t width = 80);
// Exactly `width` characters: the first `width` of the blank-padded field of `s` (Fortran aN
// applied to a fixed-length text field).
std::string field_head(std::string_view s, std::size_t width);
// The field `s` with its leading blanks moved to its end (same width): a right-justified number
// or label shown left-justified.
std::string left_justify(std::string_view s);

// True for a control character: codes 0 to 31 (line ends, tabs, escapes) and 127.
bool is_control_character(char c);
// True when `s` holds a control character.
bool has_control_character(std::string_view s);
// Appends the byte `c` as a backslash and three octal digits ("\012" for a line feed).
void append_octal_escape(std::string& out, char c);
// `s` with every control character written as its octal escape, for messages that show a name
// on one line.
std::string with_octal_escapes(std::string_view s);

// The items of a line separated by blanks, tabs and carriage returns (views into `s`).
std::vector<std::string_view> split_blanks(std::string_view s);

// Cuts text at `delimiter` into the table `items` (resized to n_items, every item
// emptied first). Only text up to its last non-blank character is examined; every
// field, empty or not, takes the next item; an empty or all-blank field leaves its
// item empty; a non-empty field is stored unchanged (leading blanks kept, trailing
// blanks dropped), cut to item_len characters when item_len is not npos.
// Fields beyond the table are never stored: the result is the number of non-blank
// fields that did not fit (0 when everything fitted).
std::size_t split(std::string_view text, char delimiter, std::vector<std::string>& items,
                  std::size_t n_items, std::size_t item_len = std::string::npos);

// Letters a-z to A-Z (to_upper) or A-Z to a-z (to_lower); digits and every other
// byte unchanged.
std::string to_upper(std::string_view str);
std::string to_lower(std::string_view str);

// True when the first list-directed item of `text` (ended by a blank, comma or
// slash) reads as a real number; false for a blank text.
bool is_numeric(std::string_view text);

// Blank-separated words of `chaine`: the first 20 words, each cut to 10 characters,
// go into `mots` (20 items, unused ones empty); the result is the number of words,
// which may exceed 20.
int extraire_mots(std::string_view chaine, std::vector<std::string>& mots);

// Copies file_name into file_name_new line by line, each line written with one
// leading blank and without its trailing blanks (a missing source gives an empty
// copy), and prints the "results are written" notice, with the target name in a
// 100-column field, on `out`.
void copy_file(const std::string& file_name, const std::string& file_name_new, std::ostream& out);

}  // namespace quorvin
