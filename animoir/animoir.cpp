// animoir's main routine: settings, runs of quorvin2 and the movie script.
#include "animoir/animoir.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "animoir/input.hpp"
#include "animoir/movie.hpp"
#include "animoir/vmdmovies.hpp"
#include "numerics/formatted_io.hpp"
#include "report/console.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

namespace fs = std::filesystem;

// Runs quorvin2 once for each listed structure, then writes one script of the structures that came
// through. animoir_run keeps the order: settings, the script's name, the program, the file list,
// the runs, the script. The movie_record made there is the shared state: the input passes fill it,
// each run sets its structure's shown flag, and vmdmovies reads those flags. Failures of single
// runs are only counted until the script is written, while errors before the runs end everything
// at once.
constexpr std::string_view program_name = "quorvin2";

// The regular-file test is needed beside access because a folder can carry the execute permission
// too. With the error code passed in, a path that cannot be examined gives false instead of an
// exception.
bool executable_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The words of `text` separated by blanks or tabs.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Trailing blanks leave i equal to start, so no empty word is added: " a  b " gives "a" and
    // "b". Quotes have no special meaning here and do not hold words together.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The wavefunction file of structure `s` as quorvin2 is given it.
std::string wavefunction_of(const movie_structure& s, const movie_settings& settings) {
  // The extension comes from the type word and not from the list line: mol.wfx listed under type
  // wfn is run as mol.wfn.
  return s.base + "." + settings.swfn;
}

// The word list of the run of structure `s`.
std::vector<std::string> run_words(const std::string& program, const movie_settings& settings,
                                   const movie_structure& s) {
  std::vector<std::string> argv = {program, "function:elf", settings.swfn + ":" + wavefunction_of(s, settings)};
  for (std::string& w : words_of(settings.quorvinfile)) argv.push_back(std::move(w));
  return argv;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// Runs quorvin2 on structure `s`; false (reported on the screen) when the run failed or left
// one of its cubes unwritten.
bool run_structure(const std::string& program, const movie_settings& settings, const movie_structure& s,
                   const launcher& launch, console& screen) {
  const std::vector<std::string> argv = run_words(program, settings, s);
  screen.always(joined(argv) + "\n");
  screen.flush();  // quorvin2 writes to the same screen
  const run_outcome outcome = launch(argv);
  const std::string what = " The run of quorvin2 on " + wavefunction_of(s, settings) + " ";
  const std::string left_out = ": its basins are left out of the movie.\n";
  if (!outcome.succeeded()) {
    screen.always(what + outcome_text(outcome) + left_out);
    return false;
  }
  // A zero exit status is not enough, since the script will name all five cubes. The first one
  // missing settles the matter, so a structure is reported at most once.
  for (const std::string& cube : s.cubes) {
    std::error_code ec;
    if (!fs::is_regular_file(cube, ec)) {
      screen.always(what + "left no file " + cube + left_out);
      return false;
    }
  }
  return true;
}

void animoir_run(const std::vector<std::string>& words, console& screen, const launcher& launch) {
  movie_record movie;
  const movie_settings settings = check_arguments(words, movie, screen);
  check_movie_script_name(movie.titrefichier);
  // Looked up once, before any run, so a missing program ends animoir early. With runs switched
  // off the lookup is skipped and no quorvin2 needs to be installed.
  const std::string program = movie.ok_quorvin ? quorvin_program(settings.path) : std::string();
  read_file_list(settings.lines, movie);
  const long long n = static_cast<long long>(movie.synfile.size());
  screen.always(" " + std::string(30, '=') + "\n Number Of Files:" + fmt_i(n, 8) + "\n");

  long long failed = 0;
  // Without runs each structure keeps its initial shown = true, so the script takes in the whole
  // list.
  if (movie.ok_quorvin) {
    for (movie_structure& s : movie.synfile) {
      s.shown = run_structure(program, settings, s, launch, screen);
      if (!s.shown) ++failed;
    }
  }
  // Comes before the failure count is reported, because fail does not return: with one failure in
  // three runs the script of two molecules is already written when the error ends animoir. If
  // every run failed, vmdmovies ends the run itself.
  vmdmovies(movie.titrefichier, movie, screen);
  if (failed > 0)
    fail(" " + fmt_i(failed, 0) + " of " + fmt_i(n, 0) + " runs of quorvin2 failed: the movie shows the others.\n");
}

}  // namespace

std::string quorvin_program(std::string_view location) {
  std::vector<std::string> places;
  // A given location is the only place tried; there is no falling back to the default places when
  // it holds no program.
  if (!location.empty()) {
    std::string path(location);
    std::error_code ec;
    if (fs::is_directory(path, ec)) path = (fs::path(path) / program_name).string();
    places.push_back(path);
  } else {
    std::error_code ec;
    // The link names the running program's own file, whatever the working directory or word 0 is.
    // If it cannot be read, only the working directory is tried.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) places.push_back((self.parent_path() / program_name).string());
    places.push_back((fs::path(".") / program_name).string());
  }
  std::string text;
  for (const std::string& path : places) {
    if (executable_file(path)) return path;
    std::error_code ec;
    text += " File:" + path + (fs::exists(path, ec) ? " is not an executable program.\n" : " not found.\n");
  }
  fail(text);
}

int animoir_main(const std::vector<std::string>& words, std::ostream& out, const launcher& launch) {
  console screen(out);
  return exit_status_of([&] { animoir_run(words, screen, launch); }, out);
}

}  // namespace quorvin
