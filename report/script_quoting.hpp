#pragma once
// Texts written into the scripts and notebooks that other programs run (gnuplot, Mathematica):
// a name is always written as one string constant of that language, so that no character of a
// file name (quotes, backquotes, line ends, semicolons, '#', '@', '$', '<') can end the string
// and add a command. Names made of ordinary characters are written exactly as they stand.

#include <string>
#include <string_view>

namespace quorvin {

// `text` as a double-quoted gnuplot string constant, quotes included. Backslash and double
// quote are escaped with a backslash; the backquote (gnuplot runs the command between two
// backquotes even inside double quotes) and every control character are written as octal
// escapes ("\140", "\012"), so the line holds neither a backquote nor a line end.
std::string gnuplot_double_quoted(std::string_view text);

// `text` as a single-quoted gnuplot string constant (no escapes and no substitution there; a
// quote is doubled). A text holding a control character, which a single-quoted string cannot
// hold on one line, is written in the double-quoted form instead.
std::string gnuplot_single_quoted(std::string_view text);

// A data-file name as gnuplot must read it to open that very file: a relative name that does
// not begin with a letter, a digit, '.', '_' or '/' gets "./" in front, since gnuplot reads a
// leading '<' as a shell command to run, '$' as a data block, '~' as the home folder and '-' or
// '+' as its special files.
std::string gnuplot_file_name(std::string_view name);

// `text` as a Mathematica string constant, quotes included: backslash and double quote escaped
// with a backslash, control characters as octal escapes ("\012").
std::string mathematica_string(std::string_view text);

}  // namespace quorvin
