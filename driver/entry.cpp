// Process entry of quorvin2.
#include "driver/entry.hpp"


#include "driver/error_table.hpp"
#include "driver/run_driver.hpp"
#include "numerics/text.hpp"
#include "report/help.hpp"
#include "state/errors.hpp"

namespace quorvin {

// Turns the command line into a run: quorvin2_main gives entry a fresh state, and entry settles
// help and bad counts before it stores the words and calls the driver. Control leaves entry only
// by exception, which exit_status_of turns into the status. Both count limits apply before repeats
// are dropped, so the driver can see fewer words.
void remove_duplicates(std::vector<std::string>& arguments, int& n_args) {
  int n = n_args;
  for (int i = 0; i < n; ++i) {
    int j = i + 1;
    while (j < n) {
      if (arguments[static_cast<std::size_t>(j)] == arguments[static_cast<std::size_t>(i)]) {
        arguments.erase(arguments.begin() + j);
        // j stays put because the erase moved the next word into its place: a, a, a, b becomes a,
        // b.
        --n;
      } else {
        ++j;
      }
    }
  }
  arguments.resize(static_cast<std::size_t>(n));
  n_args = n;
}

void store_arguments(const std::vector<std::string>& words, general_record& general) {
  general.sourcequorvin = words.empty() ? std::string() : words[0];
  // Without any words, begin() + 1 would pass the end, so the range is then empty.
  general.arguments.assign(words.size() > 1 ? words.begin() + 1 : words.end(), words.end());
  general.nbarg = static_cast<int>(general.arguments.size());
  remove_duplicates(general.arguments, general.nbarg);
}

namespace {

// Entry steps up to the run driver; every end of the run leaves by an exception.
[[noreturn]] void entry(const std::vector<std::string>& words, run_state& rs, std::ostream& out) {
  general_record& g = rs.general;
  g.os = "linux";
  g.nbarg = words.empty() ? 0 : static_cast<int>(words.size()) - 1;
  out << banner_line();
  out << " Operating System:" << rtrim(g.os) << '\n';

  if (g.nbarg < 2) {
    const std::string_view first = g.nbarg >= 1 ? trim(words[1]) : std::string_view();
    if (first == "help" || first == "h") {
      help(out);
      stop_run();
    }
    fail(banner_line() + " ERROR: missing arguments. Read help: quorvin2 help\n");
  }
  if (g.nbarg > max_args) fail(" ERROR: Two many arguments.\n");

  store_arguments(words, g);
  main_program(rs, out);
  // A driver that returns has succeeded; this throws the normal end.
  error_code(normal_end);
}

}  // namespace

int quorvin2_main(const std::vector<std::string>& words, std::ostream& out) {
  return exit_status_of(
      [&] {
        run_state rs;
        entry(words, rs, out);
      },
      out);
}

}  // namespace quorvin
