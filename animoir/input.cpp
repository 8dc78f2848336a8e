// animoir's command line, keyword passes and file list.
#include "animoir/input.hpp"

#include <cstdint>

#include "driver/naming.hpp"
#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"
#include "state/general.hpp"
#include "visual/vmd_scripts.hpp"

namespace quorvin {

namespace {

constexpr std::string_view input_prefix = "input:";
constexpr std::size_t max_words = 10;  // command-line words examined
// Largest input file read: keywords and a list of wavefunction names (4 MiB hold more than
// 100000 names); a larger file is no animoir input, and its lines are not loaded.
constexpr std::uint64_t max_input_bytes = std::uint64_t{4} << 20;
// Structures of one movie: each is one run of quorvin2 and one molecule of the script.
constexpr std::size_t max_structures = 100000;

// The input file named by the command line.
std::string input_file_of(const std::vector<std::string>& words) {
  if (words.size() < 2 || is_blank(words[1])) fail(" ERROR: missing arguments.\n" + std::string(animoir_usage));
  if (words.size() == 2 && (words[1] == "help" || words[1] == "h")) stop_run(std::string(animoir_usage));
  if (!words[1].starts_with(input_prefix)) fail(" Argument:" + std::string(rtrim(words[1])) + " does not exist\n");
  std::string name;
  for (std::size_t w = 1; w < words.size() && w <= max_words; ++w)
    if (words[w].starts_with(input_prefix)) name = words[w].substr(input_prefix.size());
  return name;
}

// The lines of the input file, a trailing CR dropped.
std::vector<std::string> input_lines(const std::string& name) {
  std::string text;
  switch (read_input_file(name, text, max_input_bytes)) {
    case read_status::ok: break;
    case read_status::missing: {
      // A name longer than the system allows names no file: told so, not as a missing one.
      const std::string too_long = input_name_length_fault(name, "input file");
      fail_input(too_long.empty() ? " Input File:" + name + " not found.\n" : too_long, name);
    }
    case read_status::not_regular: fail_input(not_regular_file_text(name), name);
    case read_status::too_large:
      fail_input(" ERROR: the input file " + name + " holds more than " + fmt_i(max_input_bytes, 0) + " bytes\n", name);
    case read_status::unreadable: fail_input(" Error : cannot open the inputfile.\n", name);
  }
  std::vector<std::string> lines;
  lines.reserve(count_lines(text));
  for_each_line(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

bool is_line(std::string_view line, std::string_view text) { return rtrim(line) == text; }

// The last value of `keyword` without trailing blanks; `fallback` when the keyword has none.
std::string last_text(const std::vector<std::string>& lines, std::string_view keyword, std::string fallback) {
  const std::vector<std::string_view> values = keyword_values(lines, keyword);
  return values.empty() ? fallback : std::string(rtrim(values.back()));
}

// Each value of `keyword` that reads as a number, in file order, sets `slot`.
void read_isovalue(const std::vector<std::string>& lines, std::string_view keyword, float& slot) {
  for (std::string_view value : keyword_values(lines, keyword))
    if (const auto v = read_fixed_real(column(value, 0, 20), 8)) slot = static_cast<float>(*v);
}

void check_isosurfaces(const movie_record& movie, console& screen) {
  for (const float v : movie.isosurface)
    if (!(v >= 0.0f && v <= 1.0f)) fail(fmt_list_line({"Bad value for isosurface: ", v}));
  const auto line = [&](std::string_view label, std::size_t slot) {
    return " " + std::string(label) + fmt_f(movie.isosurface[slot], 6, 3) + "\n";
  };
  screen.always(line("Isosurface Core:", slot_core) + line("Isosurface Bonding:", slot_bonding) +
                line("Isosurface Bonding Protonated:", slot_bonding_protonated) +
                line("Isosurface Non-Bonding:", slot_non_bonding));
}

// Index of the first line equal to `marker` at or after `from`; lines.size() when there is none.
std::size_t find_line(const std::vector<std::string>& lines, std::string_view marker, std::size_t from) {
  while (from < lines.size() && !is_line(lines[from], marker)) ++from;
  return from;
}

}  // namespace

std::vector<std::string_view> keyword_values(const std::vector<std::string>& lines, std::string_view keyword) {
  std::vector<std::string_view> values;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!is_line(lines[i], keyword)) continue;
    values.push_back(lines[i + 1]);
    ++i;  // the value line is no keyword line
  }
  return values;
}

movie_settings check_arguments(const std::vector<std::string>& words, movie_record& movie, console& screen) {
  movie.inputfile = input_file_of(words);
  movie_settings settings;
  settings.lines = input_lines(movie.inputfile);
  const std::vector<std::string>& lines = settings.lines;

  settings.quorvinfile = last_text(lines, "QUORVIN_COMMAND_LINE:", "");
  movie.titrefichier = last_text(lines, "TITLE:", movie.titrefichier);
  settings.swfn = std::string(trim(last_text(lines, "QUORVIN_TYPE:", "")));
  movie.representation = last_text(lines, "REPRESENTATION:", movie.representation);
  settings.path = std::string(trim(last_text(lines, "LOCATION:", "")));
  for (std::string_view run : keyword_values(lines, "RUN:"))
    if (is_line(run, "n") || is_line(run, "N")) movie.ok_quorvin = false;
  read_isovalue(lines, "CORE:", movie.isosurface[slot_core]);
  read_isovalue(lines, "NON_BONDING:", movie.isosurface[slot_non_bonding]);
  read_isovalue(lines, "BONDING:", movie.isosurface[slot_bonding]);
  read_isovalue(lines, "BONDING_PROTONATED:", movie.isosurface[slot_bonding_protonated]);
  check_isosurfaces(movie, screen);
  return settings;
}

void read_file_list(const std::vector<std::string>& lines, movie_record& movie) {
  const std::size_t begin = find_line(lines, "BEGIN_FILES_LIST", 0);
  if (begin == lines.size())
    fail_input(" ERROR: no line BEGIN_FILES_LIST in the input file " + movie.inputfile + "\n", movie.inputfile);
  const std::size_t end = find_line(lines, "END_FILES_LIST", begin + 1);
  if (end == lines.size())
    fail_input(" ERROR: no line END_FILES_LIST after BEGIN_FILES_LIST in the input file " + movie.inputfile + "\n",
               movie.inputfile);
  if (end - begin - 1 > max_structures)
    fail_input(" ERROR: the file list of " + movie.inputfile + " holds " +
                   fmt_i(static_cast<long long>(end - begin - 1), 0) + " structures; a movie has at most " +
                   fmt_i(static_cast<long long>(max_structures), 0) + "\n",
               movie.inputfile);
  movie.synfile.clear();
  movie.synfile.reserve(end - begin - 1);
  for (std::size_t i = begin + 1; i < end; ++i) {
    const std::string_view name = rtrim(lines[i]);
    movie_structure s;
    s.base = std::string(name.substr(0, name.size() > 4 ? name.size() - 4 : 0));
    const vmd_names names = elf_type_names(wavefunction_basin_file(s.base, field_elf));
    for (std::size_t k = 0; k < s.cubes.size(); ++k) s.cubes[k] = names[k + 1];
    movie.synfile.push_back(std::move(s));
  }
}

}  // namespace quorvin
